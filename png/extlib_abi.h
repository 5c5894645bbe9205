// The call contract with the external imaging library, shared by the host (png/) and our own
// plug-in (extlib/). Interfaces are abstract classes whose virtual methods sit in fixed slots:
// 0-2 reference counting, 3-5 TExtLibBase, then the interface's own. No virtual destructor may be
// declared (it would take slots); objects free themselves in Release.
#pragma once

#include <png.h>

#include <cstdint>

namespace extlib {

// Result codes: negative means failure and the method's outputs are not to be used.
constexpr int32_t kOk = 0;
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
constexpr int32_t kInvalidPointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t kAborted = static_cast<int32_t>(0x80004004u);
constexpr int32_t kFailed = static_cast<int32_t>(0x80004005u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

// The version text both sides agree on; the host accepts nothing else.
constexpr const char* kRequiredVersion = "5.4.0.0";
// The kind value of TExtLib::GetInformation that yields the version information object.
constexpr int32_t kInformationVersion = 1;

// The colour triple as it crosses the boundary: blue, green, red.
struct TExtLibRGB {
    uint8_t b;
    uint8_t g;
    uint8_t r;
};
static_assert(sizeof(TExtLibRGB) == 3);

class TExtLibUnknown {
public:
    virtual int32_t QueryInterface(const void* interfaceId, void** object) = 0;  // 0
    virtual int32_t AddRef(uint32_t* count) = 0;                                  // 1 (count may be null)
    virtual int32_t Release(uint32_t* count) = 0;                                 // 2 (count may be null)

protected:
    ~TExtLibUnknown() = default;
};

class TExtLibBase : public TExtLibUnknown {
public:
    virtual int32_t BaseReserved3(void** out) = 0;  // 3
    virtual int32_t BaseReserved4(void** out) = 0;  // 4
    virtual int32_t BaseReserved5(void** out) = 0;  // 5

protected:
    ~TExtLibBase() = default;
};

// What TExtLib::GetInformation hands out; only its version text is used.
class TExtLibInformation : public TExtLibBase {
public:
    virtual int32_t Reserved6(void** out) = 0;   // 6
    virtual int32_t Reserved7(void** out) = 0;   // 7
    virtual int32_t Reserved8(void** out) = 0;   // 8
    virtual int32_t Reserved9(void** out) = 0;   // 9
    virtual int32_t Reserved10(void** out) = 0;  // 10
    virtual int32_t Reserved11(void** out) = 0;  // 11
    virtual int32_t GetVersion(const char** version) = 0;  // 12: zero-terminated, valid while held

protected:
    ~TExtLibInformation() = default;
};

// One text entry of a picture; texts stay valid while the entry is held.
class TExtLibPNGText : public TExtLibBase {
public:
    virtual int32_t GetKey(const char** key) = 0;             // 6
    virtual int32_t GetText(const char** text) = 0;           // 7
    virtual int32_t GetNext(TExtLibPNGText** next) = 0;       // 8: null after the last entry

protected:
    ~TExtLibPNGText() = default;
};

// One PNG decode, method for method the read side of libpng. Palette, transparency and text
// pointers stay valid until the decompressor is released.
class TExtLibPNGDecompressor : public TExtLibBase {
public:
    virtual int32_t IsValid(int32_t* valid) = 0;                                                // 6
    virtual int32_t SetReadFn(void* source, png_rw_ptr readFn) = 0;                             // 7
    virtual int32_t ReadInfo() = 0;                                                             // 8
    virtual int32_t GetIHDR(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType,
                            int32_t* interlaceMethod, int32_t* compressionMethod, int32_t* filterMethod,
                            int32_t* result) = 0;                                               // 9
    virtual int32_t GetText(TExtLibPNGText** first, int32_t* count) = 0;                        // 10
    virtual int32_t GetBKGD(TExtLibRGB defaultColor, TExtLibRGB* color) = 0;                    // 11
    virtual int32_t SetExpand() = 0;                                                            // 12
    virtual int32_t SetStrip16() = 0;                                                           // 13
    virtual int32_t SetPacking() = 0;                                                           // 14
    virtual int32_t SetGrayToRGB() = 0;                                                         // 15
    virtual int32_t SetBGR() = 0;                                                               // 16
    virtual int32_t SetSwap() = 0;                                                              // 17
    virtual int32_t SetTRNSToAlpha() = 0;                                                       // 18
    virtual int32_t SetInterlaceHandling(int32_t* passes) = 0;                                  // 19
    virtual int32_t ReadUpdateInfo() = 0;                                                       // 20
    virtual int32_t GetXPixelsPerMeter(uint32_t* value) = 0;                                    // 21
    virtual int32_t GetYPixelsPerMeter(uint32_t* value) = 0;                                    // 22
    virtual int32_t GetPLTE(uint8_t** palette, int32_t* count, int32_t* result) = 0;            // 23
    virtual int32_t GetInterlaceType(int32_t* value) = 0;                                       // 24
    virtual int32_t GetChannels(int32_t* value) = 0;                                            // 25
    virtual int32_t ReadRows(uint8_t** rows, uint8_t** displayRows, uint32_t count) = 0;        // 26
    virtual int32_t ReadEnd() = 0;                                                              // 27
    virtual int32_t GetTRNS(uint8_t** table, int32_t* count, int32_t* result) = 0;              // 28

protected:
    ~TExtLibPNGDecompressor() = default;
};

// The library's main interface. The decoder handle of slots 21 and 22 is what the library passes
// to the callbacks in place of libpng's read structure.
class TExtLib : public TExtLibBase {
public:
    virtual int32_t Reserved6(void** out) = 0;                                                  // 6
    virtual int32_t GetInformation(int32_t kind, TExtLibInformation** information) = 0;         // 7
    virtual int32_t Reserved8(void** out) = 0;                                                  // 8
    virtual int32_t Reserved9(void** out) = 0;                                                  // 9
    virtual int32_t Reserved10(void** out) = 0;                                                 // 10
    virtual int32_t Reserved11(void** out) = 0;                                                 // 11
    virtual int32_t Reserved12(void** out) = 0;                                                 // 12
    virtual int32_t Reserved13(void** out) = 0;                                                 // 13
    virtual int32_t Reserved14(void** out) = 0;                                                 // 14
    virtual int32_t Reserved15(void** out) = 0;                                                 // 15
    virtual int32_t Reserved16(void** out) = 0;                                                 // 16
    virtual int32_t Reserved17(void** out) = 0;                                                 // 17
    virtual int32_t Reserved18(void** out) = 0;                                                 // 18
    virtual int32_t Reserved19(void** out) = 0;                                                 // 19
    virtual int32_t CreatePNGDecompressor(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn,
                                          TExtLibPNGDecompressor** decompressor) = 0;        // 20
    virtual int32_t GetPNGIOPtr(png_structp handle, void** source) = 0;                         // 21
    virtual int32_t GetPNGErrorPtr(png_structp handle, void** errorPtr) = 0;                    // 22
    virtual int32_t PNGSigCmp(const uint8_t* bytes, uint32_t start, uint32_t count, int32_t* result) = 0;  // 23

protected:
    ~TExtLib() = default;
};

// The export every library file provides: fills *library with a new reference (C linkage).
using TExtLibCreateFunction = int32_t (*)(TExtLib** library);
constexpr const char* kCreateExportName = "extlib_create";

}  // namespace extlib
