// The call contract with the external imaging library, shared by the host (png/) and the plug-ins
// (extlib/, forwarding to libpng; fastpng/, the fast engine). It is the whole contract: a plug-in
// written from this file alone works with the viewer.
//
// Layout. Interfaces are abstract classes whose virtual methods sit in fixed slots: 0-2 reference
// counting, 3-5 TExtLibBase, then the interface's own. No virtual destructor may be declared (it
// would take slots); objects free themselves in Release. Every method returns a 32-bit result
// code (below); a negative one raises EComError in the host, and the method's outputs are not used.
// Methods must not let any exception out.
//
// Loading and version rule. The host tries, in order, libimgext-mp.so, libimgext.so,
// libimgext32.so, libextlib.so, libextlib32.so: first beside its executable, then by bare name on
// the dynamic loader's path. A file is taken only when (1) it holds an ELF section ".fileversion"
// of exactly 8 bytes, four little-endian 16-bit numbers, equal to 5.4.0.0 (read from the file
// before it is loaded), (2) it exports kCreateExportName with C linkage, and (3) the library it
// creates reports exactly kRequiredVersion through GetInformation(kInformationVersion) and
// TExtLibInformation::GetVersion. Anything else and the next candidate is tried.
//
// Ownership. Every object handed out (library, information, decompressor, text entry) comes with
// one reference that the receiver releases with Release; GetNext hands out a new entry with its
// own reference. The decompressor's palette and transparency tables stay valid until it is
// released; text pointers stay valid while their entry is held (even after the decompressor is
// released). Memory handed in by the host (rows, the read source) stays the host's.
//
// The decoder handle. CreatePNGDecompressor's decompressor passes a handle of the plug-in's own
// choosing (a png_structp in type only) as the first argument of every callback. The handle is
// opaque to the viewer: it only ever gives it back to GetPNGIOPtr and GetPNGErrorPtr, which answer
// the source given to SetReadFn and the error pointer given to CreatePNGDecompressor, and must
// refuse (kInvalidArgument) any handle they did not make.
//
// Callbacks. errorFn, warningFn and readFn are the host's; each may raise a C++ exception, which
// the plug-in must catch in its own frames. errorFn never returns normally: after it, the running
// method fails (a negative result). A raising warningFn fails the running method too. readFn either
// fills the whole buffer or raises (the plug-in then fails the method without calling errorFn).
//
// Behaviour a plug-in must keep, method for method as the libpng 1.6 function named beside each
// slot, in libpng's default configuration (benign errors are warnings, CRC errors in ancillary
// chunks drop the chunk with a warning, in critical chunks are errors), under the same limits as
// the built-in engine (png/libpng_limits.h: 1,000,000 x 1,000,000 pixels, 8,000,000 bytes per
// chunk, 1000 cached ancillary chunks, 128 MiB per decoder). In particular:
// - GetText lists the tEXt and zTXt entries only, in file order; iTXt entries are left out.
// - Leftover data after the zlib stream in the image data is the warning "IDAT: Extra compressed
//   data" (libpng 1.6). A plug-in that reports it as an error must use exactly the text
//   "Extra compressed data" (no chunk prefix): the host tolerates that error in ReadRows, and only
//   with that text. A stream that ends before the picture is the error "Not enough image data".
// - ReadRows follows png_read_rows with SetInterlaceHandling in force: for an interlaced picture
//   the host reads every row of the picture once per pass (7 x height calls of one row), rows
//   outside the pass are left untouched, and a row of the pass gets only that pass's pixels (the
//   others keep what earlier passes wrote), so the picture fills in pass after pass.
// - GetIHDR, GetChannels and GetTRNS answer for the picture as ReadUpdateInfo leaves it
//   (transformed depth, colour type and channels).
// - The transformation requests take effect as in libpng: SetGrayToRGB also expands low-depth
//   grey, SetTRNSToAlpha also expands palettes, SetSwap acts only on 16-bit pictures, SetPacking
//   only below 8 bits.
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

// One PNG decode, method for method the read side of libpng (png_set_read_fn, png_read_info,
// png_get_IHDR, png_get_text, png_get_bKGD, png_set_expand, png_set_strip_16, png_set_packing,
// png_set_gray_to_rgb, png_set_bgr, png_set_swap, png_set_tRNS_to_alpha,
// png_set_interlace_handling, png_read_update_info, png_get_x/y_pixels_per_meter, png_get_PLTE,
// png_get_interlace_type, png_get_channels, png_read_rows, png_read_end, png_get_tRNS). Palette and
// transparency pointers stay valid until the decompressor is released. GetBKGD answers the
// default colour when the picture has no usable bKGD, else its 8-bit components (of a 16-bit
// picture, the high bytes). The `result` outputs are libpng's return values (0: absent).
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
