// The call contract with the external imaging library, shared by the host (png/) and the plug-ins
// (extlib/, forwarding to libpng; fastpng/, the fast engine). It is the whole contract: a plug-in
// written from this file alone works with the viewer. Each section answers one question; where a
// slot's comment below says more, it is part of the contract too.
//
// HEADERS. This file includes <png.h> for libpng's types only (png_structp, png_error_ptr,
// png_rw_ptr) and libpng's return values: a plug-in that decodes without libpng still needs the
// libpng 1.6 headers (png.h, pngconf.h, pnglibconf.h) to compile, not its library.
//
// LAYOUT. Interfaces are abstract classes whose virtual methods sit in fixed slots: 0-2 reference
// counting, 3-5 TExtLibBase, then the interface's own, numbered beside each method. Calls use the
// C++ compiler's ordinary member-call convention of the platform (x86-64: System V on Linux, the
// Windows x64 convention there). No virtual destructor may be declared (it would take slots);
// objects free themselves in Release. Every method returns a 32-bit result code (below); a
// negative one raises EComError in the host, and the method's outputs are not used then.
//
// RESULT CODES. kOk (0) or a negative code; the host treats every negative code alike, but a
// plug-in uses them as ours do: kInvalidPointer for a null output pointer, kInvalidArgument for a
// kind or decoder handle it does not know, kNotImplemented for reserved slots, kNoInterface from
// QueryInterface, kOutOfMemory when an object to hand out could not be allocated, kAborted
// for a decode that stopped (an error reported through errorFn, or a host callback that raised),
// kFailed for a method called on a decompressor that is not valid or any other failure.
//
// EXCEPTIONS AND THE C++ RUNTIME. The host's callbacks (errorFn always, warningFn and readFn when
// they fail) raise C++ exceptions of the host's own types. A plug-in must catch them in its own
// frames (catch (...)) and let no exception at all leave a method or extlib_create. So a plug-in
// is C++ built with exceptions and unwind tables by the host's compiler family (GCC's C++ ABI;
// x86-64 Windows: mingw-w64 with SEH unwinding), and on Linux it links the shared C++ runtime
// (libstdc++.so.6 and libgcc_s.so.1, GCC's default; never -static-libstdc++), so that host and
// plug-in share one runtime. A plug-in that leaves a callback by longjmp (libpng's png_longjmp)
// must do so after its catch handler has ended, never from inside one.
//
// BUILDING A PLUG-IN. Export `extern "C" int32_t extlib_create(TExtLib** library)` (named by
// kCreateExportName, visible in the dynamic symbol table) and give the file its version:
// - Linux: an ELF section ".fileversion" of exactly 8 bytes, four little-endian 16-bit numbers,
//     __attribute__((section(".fileversion"), used)) static const uint16_t kFileVersion[4] = {5, 4, 0, 0};
//   "used" keeps the compiler from dropping the otherwise unreferenced array (a link with
//   --gc-sections needs __attribute__((retain)) as well); under clang's AddressSanitizer also add
//   __attribute__((no_sanitize("address"))) so that no red zone pads it.
//   A candidate beside the executable must be a complete ELF image of this machine (64-bit,
//   little-endian, this machine's type, the program header table and every loadable segment
//   inside the file); anything else is refused before it is loaded.
// - Windows: a version resource whose FILEVERSION is 5,4,0,0, and the export through a
//   module-definition file.
//
// LOADING AND VERSION RULE. The host tries, in order, libimgext-mp.so, libimgext.so,
// libimgext32.so, libextlib.so, libextlib32.so (Windows: imgext-mp.dll ... extlib32.dll): first
// beside its executable, then by bare name on the dynamic loader's path. The first file that loads
// and whose extlib_create hands back a library (kOk and a non-null object) is kept for the rest of
// the process; a file without the export, or whose creation fails, is unloaded and the next one is
// tried. The kept library is used only when (1) its file version, read from the file before it is
// loaded, is exactly 5.4.0.0 and (2) the library reports exactly kRequiredVersion through
// GetInformation(kInformationVersion) and TExtLibInformation::GetVersion; otherwise the host
// decodes with its built-in libpng. The environment variable PICVIEW_PLUGIN_LOG (any value but
// "" and "0") makes the host write every step and the reason for each refused file to stderr.
//
// REFERENCE COUNTING AND OBJECTS. Every object handed out (library, information, decompressor,
// text entry) comes with one reference that the receiver gives back with Release; GetNext hands
// out a new entry with its own reference. AddRef and Release return kOk and store the count after
// the call through `count` when it is not null; Release frees the object when the count reaches
// 0. The host never calls AddRef or QueryInterface. This contract defines no interface ids:
// QueryInterface answers every id with kNoInterface and a null object. Reserved slots (3-5 of
// every object, TExtLibInformation 6-11, TExtLib 6 and 8-19) are never called by the host; they
// set *out to null (when out is not null) and return kNotImplemented. GetInformation knows only
// kInformationVersion; any other kind gives a null object and kInvalidArgument. Memory handed in
// by the host (rows, the read source, the error pointer) stays the host's.
//
// THE DECODER HANDLE. CreatePNGDecompressor's decompressor passes a handle of the plug-in's own
// choosing (a png_structp in type only) as the first argument of every callback. The handle is
// opaque to the viewer: it only ever gives it back to GetPNGIOPtr and GetPNGErrorPtr, from inside
// a callback, and they answer the source given to SetReadFn and the error pointer given to
// CreatePNGDecompressor. A handle is known from the decompressor's creation until its last
// Release; for any other value (never made, or its decompressor freed) both return
// kInvalidArgument and leave the output alone, so they must look the handle up in a registry of
// live decompressors instead of following it.
//
// ORDER OF CALLS. For one picture the host calls, on one decompressor:
//   IsValid (first; on 0 the host releases the decompressor and calls nothing else), SetReadFn,
//   ReadInfo, GetIHDR, GetText (then GetKey, GetText, GetNext on the entries), GetBKGD,
//   GetTRNS (only for 1-bit grey pictures), any of SetExpand ... SetTRNSToAlpha,
//   SetInterlaceHandling, ReadUpdateInfo, GetXPixelsPerMeter, GetYPixelsPerMeter, GetPLTE (palette
//   pictures), GetInterlaceType; a read of the parameters only ends here. Then GetChannels,
//   GetTRNS (1-bit palette pictures), ReadRows with one row per call, height x passes times,
//   ReadEnd, GetTRNS (palette pictures kept as indexes), and Release.
// When a method fails the host stops and calls only Release, with one exception: when ReadRows
// failed after errorFn was told exactly "Extra compressed data", the host goes on with the
// remaining ReadRows calls, ReadEnd and GetTRNS, which must each decode or fail cleanly.
//
// THREADS. A decompressor and its text entries are used by one thread at a time. The library
// object may be used by several threads at once (CreatePNGDecompressor, GetPNGIOPtr,
// GetPNGErrorPtr, PNGSigCmp, GetInformation), so it, the handle registry and reference counts must
// be safe for that. Callbacks are called only from inside a method, on the thread that called it.
//
// CALLBACKS. errorFn, warningFn and readFn are the host's. errorFn never returns normally in the
// viewer; should one return, the plug-in stops all the same. After errorFn (raised or returned)
// the running method returns kAborted, and a raising warningFn or readFn ends it with kAborted as
// well (after a raising readFn without calling errorFn). readFn either fills the whole buffer or
// raises. No callback is called after the method has returned.
//
// MEMORY BUDGET AND LIMITS. A decompressor keeps libpng 1.6's limits as the built-in engine pins
// them: 1,000,000 x 1,000,000 pixels, 8,000,000 bytes for one ancillary chunk and for what one
// compressed text may inflate to, 1000 ancillary chunks kept. Everything it holds for the picture
// counts against 128 MiB, as libpng 1.6 would allocate it (its read and info structures, two row
// buffers of the widest row, each chunk's data, each text, the palette and transparency tables,
// zlib's state and window); the host's rows are not counted. An allocation past the budget fails
// as libpng's own allocation failure does: a text or other ancillary chunk is dropped with a
// warning and the decode goes on; anything the picture needs (structures, row buffers, critical
// chunks, image data) ends the method through errorFn ("Out of memory", "insufficient memory").
//
// BEHAVIOUR. Method for method as the libpng 1.6 function named beside each slot, in libpng's
// default configuration (benign errors are warnings, CRC errors in ancillary chunks drop the
// chunk with a warning, in critical chunks are errors). In particular:
// - Leftover data after the zlib stream in the image data is the warning "IDAT: Extra compressed
//   data" (libpng 1.6). A plug-in that reports it as an error must use exactly the text
//   "Extra compressed data" (no chunk prefix): the host tolerates that error in ReadRows, and only
//   with that text. A stream that ends before the picture is the error "Not enough image data".
// - ReadRows follows png_read_rows with SetInterlaceHandling in force: for an interlaced picture
//   the host reads every row of the picture once per pass (7 x height calls of one row), rows
//   outside the pass are left untouched, and a row of the pass gets only that pass's pixels (the
//   others keep what earlier passes wrote), so the picture fills in pass after pass. The host
//   passes null display rows.
// - GetIHDR fails before ReadInfo (libpng reports "Invalid IHDR data"); after ReadInfo it answers
//   the file's header with result 1; after ReadUpdateInfo the bit depth and colour type are those
//   of the transformed rows (width, height and the methods unchanged), as png_read_update_info
//   leaves libpng's information. GetChannels likewise. GetTRNS keeps its result (PNG_INFO_tRNS)
//   after ReadUpdateInfo, but once SetExpand or SetTRNSToAlpha is in force its count is 0, and a
//   palette picture's table pointer is null like a grey or colour picture's always is.
// - The transformation requests take effect as in libpng: SetGrayToRGB also expands low-depth
//   grey, SetTRNSToAlpha also expands palettes, SetSwap acts only on 16-bit pictures, SetPacking
//   only below 8 bits.
// - The colour triples of GetBKGD are TExtLibRGB (blue, green, red); GetPLTE's palette is libpng's
//   png_color array: red, green, blue, three bytes per entry, as png_get_PLTE hands it out.
#pragma once

#include <png.h>

#include <cstdint>

namespace extlib {

// Result codes: negative means failure and the method's outputs are not to be used.
constexpr int32_t kOk = 0;
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);
constexpr int32_t kInvalidPointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t kAborted = static_cast<int32_t>(0x80004004u);
constexpr int32_t kFailed = static_cast<int32_t>(0x80004005u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);

// The version text both sides agree on; the host accepts nothing else.
constexpr const char* kRequiredVersion = "5.4.0.0";
// The kind value of TExtLib::GetInformation that yields the version information object.
constexpr int32_t kInformationVersion = 1;

// The colour triple of GetBKGD: blue, green, red. (GetPLTE's entries are red, green, blue.)
struct TExtLibRGB {
    uint8_t b;
    uint8_t g;
    uint8_t r;
};
static_assert(sizeof(TExtLibRGB) == 3);

class TExtLibUnknown {
public:
    // 0: *object = null, kNoInterface for every id (no ids are defined).
    virtual int32_t QueryInterface(const void* interfaceId, void** object) = 0;
    virtual int32_t AddRef(uint32_t* count) = 0;   // 1: count (may be null) receives the count after
    virtual int32_t Release(uint32_t* count) = 0;  // 2: likewise; at 0 the object frees itself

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

// One text entry of a picture (tEXt or zTXt; never iTXt). Key and text are zero-terminated and
// stay valid while the entry is held, even after its decompressor is released; the bytes are the
// chunk's (Latin-1), unconverted. The host reads them as C strings, so a text holding a NUL byte
// (a zTXt may inflate to one) ends there for it.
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
// transparency pointers stay valid until the decompressor is released. The `result` outputs are
// libpng's return values: GetIHDR 1, GetPLTE PNG_INFO_PLTE, GetTRNS PNG_INFO_tRNS, 0 when absent
// (the other outputs are then left alone).
// - IsValid: *valid nonzero when the decompressor was made completely and can decode (0, for
//   instance, when its own memory ran out while it was made). The host releases an invalid one
//   without calling anything else; should anything be called, it returns kFailed.
// - GetText: *count is the number of tEXt and zTXt entries read so far, *first the first of them
//   (null with a count of 0 when there are none): after ReadInfo those before the image data,
//   after ReadEnd also those after it, in file order. The host asks after ReadInfo.
// - GetBKGD: *color = defaultColor when the picture has no usable bKGD, that is none that libpng
//   1.6 keeps (it drops a chunk of the wrong length, out of place, naming an index past the
//   palette or a grey level past the bit depth, with a warning). Otherwise the 8-bit components:
//   a palette picture's entry, the grey sample in all three, or the three colour samples, each as
//   stored when the picture's bit depth (as it stands: the file's before ReadUpdateInfo) is 8 or
//   less (a 4-bit grey 15 gives 15, 15, 15), the high byte when it is 16.
// - GetPLTE: *palette points at *count (1 to 256) png_color entries: red, green, blue.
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
// to the callbacks in place of libpng's read structure (see THE DECODER HANDLE above).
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
    // 23: png_sig_cmp: bytes[start, start + count) against the same bytes of the 8-byte PNG
    // signature (count cut to 8 - start; start > 7 or count 0 answer -1); 0 when they match.
    virtual int32_t PNGSigCmp(const uint8_t* bytes, uint32_t start, uint32_t count, int32_t* result) = 0;

protected:
    ~TExtLib() = default;
};

// The export every library file provides: fills *library with a new reference (C linkage).
using TExtLibCreateFunction = int32_t (*)(TExtLib** library);
constexpr const char* kCreateExportName = "extlib_create";

}  // namespace extlib
