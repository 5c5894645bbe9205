// Our external imaging library: speaks the call contract of png/extlib_abi.h and forwards every
// decompressor method to libpng. Built in variants (see CMakeLists.txt):
//   EXTLIB_FILE_VERSION     four comma-separated numbers for the ".fileversion" section, or absent
//   EXTLIB_REPORTED_VERSION the text GetInformation(1)->GetVersion reports
//   EXTLIB_NO_EXPORT        leaves out extlib_create
//   EXTLIB_CREATE_FAILS     extlib_create fails (and leaves a stray value in its output)
//   EXTLIB_CREATE_NOTHING   extlib_create succeeds but hands back no library
//   EXTLIB_STRICT           libpng's benign errors become errors
//   EXTLIB_PLAIN_MESSAGES   error texts without libpng's "<chunk>: " prefix
// No exception ever leaves this library and none crosses libpng: the host's callbacks may raise,
// so every call to them is wrapped, and a failure inside libpng returns through a setjmp boundary
// per method, which turns it into a negative result code.
#include <png.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extlib/plugin_objects.h"
#include "png/extlib_abi.h"
#include "png/libpng_boundary.h"
#include "png/libpng_limits.h"

#ifndef EXTLIB_REPORTED_VERSION
#error "EXTLIB_REPORTED_VERSION must be given by the build"
#endif

#ifdef EXTLIB_FILE_VERSION
// Read by the host from the file itself, before any of this code runs. The section must be exactly
// these 8 bytes, so clang's AddressSanitizer (the fuzz build) may not pad it with a red zone.
#if defined(__clang__)
__attribute__((no_sanitize("address")))
#endif
__attribute__((section(".fileversion"), used)) static const uint16_t kFileVersion[4] = {EXTLIB_FILE_VERSION};
#endif

namespace {

using namespace extlib;
using namespace extlib_plugin;

#ifdef EXTLIB_STRICT
constexpr bool kStrict = true;
#else
constexpr bool kStrict = false;
#endif
#ifdef EXTLIB_PLAIN_MESSAGES
constexpr bool kPlainMessages = true;
#else
constexpr bool kPlainMessages = false;
#endif

using pngboundary::CallInsideJumpBoundary;

// libpng words chunk errors "IDAT: <text>"; the plain variant reports "<text>" as older releases did.
png_const_charp Reported(png_const_charp message) {
    if (!kPlainMessages || message == nullptr) return message;
    const size_t length = std::strlen(message);
    if (length > 6 && message[4] == ':' && message[5] == ' ') return message + 6;
    return message;
}

class TDecompressor final : public TObject<TDecompressor, TExtLibPNGDecompressor> {
public:
    TDecompressor(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn)
        : FErrorPtr(errorPtr), FErrorFn(errorFn), FWarningFn(warningFn) {
        Registry().Add(this);
        // The host's bounds on what libpng may hold, applied to our own libpng as well.
        FPng = pnglimits::CreateBudgetedReadStruct(FBudget, this, ErrorTrampoline, WarningTrampoline);
        if (FPng == nullptr) return;
        png_structp png = FPng;
        png_infop info = nullptr;
        auto setUp = [png, &info] {
            pnglimits::ApplyUserLimits(png);
            info = png_create_info_struct(png);
            if (kStrict) png_set_benign_errors(png, 0);
        };
        if (CallInsideJumpBoundary(png, setUp)) FInfo = info;
    }
    ~TDecompressor() {
        if (FPng != nullptr) png_destroy_read_struct(&FPng, FInfo != nullptr ? &FInfo : nullptr, nullptr);
        Registry().Remove(this);
    }

    png_structp Handle() { return reinterpret_cast<png_structp>(this); }
    void* Source() const { return FSource; }
    void* ErrorPtr() const { return FErrorPtr; }
    static int32_t CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count) {
        return png_sig_cmp(bytes, start, count);
    }

    int32_t IsValid(int32_t* valid) noexcept override {
        if (valid == nullptr) return kInvalidPointer;
        *valid = FPng != nullptr && FInfo != nullptr;
        return kOk;
    }
    int32_t SetReadFn(void* source, png_rw_ptr readFn) noexcept override {
        FSource = source;
        FReadFn = readFn;
        return Run([&] { png_set_read_fn(FPng, this, ReadTrampoline); });
    }
    int32_t ReadInfo() noexcept override {
        return Run([&] { png_read_info(FPng, FInfo); });
    }
    int32_t GetIHDR(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType, int32_t* interlaceMethod,
                    int32_t* compressionMethod, int32_t* filterMethod, int32_t* result) noexcept override {
        if (result == nullptr) return kInvalidPointer;
        pngboundary::THeader header;
        png_uint_32 filled = 0;
        const int32_t code = Run([&] { filled = pngboundary::ReadHeader(FPng, FInfo, header); });
        if (code < 0) return code;
        *result = static_cast<int32_t>(filled);
        if (filled == 0) return kOk;
        header.CopyTo(width, height, bitDepth, colorType, interlaceMethod, compressionMethod, filterMethod);
        return kOk;
    }
    int32_t GetText(TExtLibPNGText** first, int32_t* count) noexcept override {
        if (first == nullptr || count == nullptr) return kInvalidPointer;
        png_textp texts = nullptr;
        int total = 0;
        const int32_t code = Run([&] { total = png_get_text(FPng, FInfo, &texts, nullptr); });
        if (code < 0) return code;
        return HandOutTexts(first, count, [&](auto& entries) {
            for (int i = 0; texts != nullptr && i < total; ++i) {
                const png_text& t = texts[i];
                if (!pngboundary::IsInternationalText(t)) entries.emplace_back(t.key ? t.key : "", t.text ? t.text : "");
            }
        });
    }
    int32_t GetBKGD(TExtLibRGB defaultColor, TExtLibRGB* color) noexcept override {
        if (color == nullptr) return kInvalidPointer;
        png_color_16p background = nullptr;
        png_uint_32 present = 0;
        int bitDepth = 0;
        const int32_t code = Run([&] {
            present = png_get_bKGD(FPng, FInfo, &background);
            bitDepth = png_get_bit_depth(FPng, FInfo);
        });
        if (code < 0) return code;
        if (present == 0 || background == nullptr) {
            *color = defaultColor;
            return kOk;
        }
        auto component = [bitDepth](png_uint_16 v) { return pngboundary::BackgroundComponent(v, bitDepth); };
        *color = TExtLibRGB{component(background->blue), component(background->green), component(background->red)};
        return kOk;
    }
    int32_t SetExpand() noexcept override {
        return Run([&] { png_set_expand(FPng); });
    }
    int32_t SetStrip16() noexcept override {
        return Run([&] { png_set_strip_16(FPng); });
    }
    int32_t SetPacking() noexcept override {
        return Run([&] { png_set_packing(FPng); });
    }
    int32_t SetGrayToRGB() noexcept override {
        return Run([&] { png_set_gray_to_rgb(FPng); });
    }
    int32_t SetBGR() noexcept override {
        return Run([&] { png_set_bgr(FPng); });
    }
    int32_t SetSwap() noexcept override {
        return Run([&] { png_set_swap(FPng); });
    }
    int32_t SetTRNSToAlpha() noexcept override {
        return Run([&] { png_set_tRNS_to_alpha(FPng); });
    }
    int32_t SetInterlaceHandling(int32_t* passes) noexcept override {
        if (passes == nullptr) return kInvalidPointer;
        int value = 0;
        const int32_t code = Run([&] { value = png_set_interlace_handling(FPng); });
        if (code >= 0) *passes = value;
        return code;
    }
    int32_t ReadUpdateInfo() noexcept override {
        return Run([&] { png_read_update_info(FPng, FInfo); });
    }
    int32_t GetXPixelsPerMeter(uint32_t* value) noexcept override {
        if (value == nullptr) return kInvalidPointer;
        png_uint_32 v = 0;
        const int32_t code = Run([&] { v = png_get_x_pixels_per_meter(FPng, FInfo); });
        if (code >= 0) *value = v;
        return code;
    }
    int32_t GetYPixelsPerMeter(uint32_t* value) noexcept override {
        if (value == nullptr) return kInvalidPointer;
        png_uint_32 v = 0;
        const int32_t code = Run([&] { v = png_get_y_pixels_per_meter(FPng, FInfo); });
        if (code >= 0) *value = v;
        return code;
    }
    int32_t GetPLTE(uint8_t** palette, int32_t* count, int32_t* result) noexcept override {
        if (palette == nullptr || count == nullptr || result == nullptr) return kInvalidPointer;
        png_colorp entries = nullptr;
        int number = 0;
        png_uint_32 present = 0;
        const int32_t code = Run([&] { present = png_get_PLTE(FPng, FInfo, &entries, &number); });
        if (code < 0) return code;
        *result = static_cast<int32_t>(present);
        if (present != 0) {
            *palette = reinterpret_cast<uint8_t*>(entries);
            *count = number;
        }
        return kOk;
    }
    int32_t GetInterlaceType(int32_t* value) noexcept override {
        if (value == nullptr) return kInvalidPointer;
        png_byte v = 0;
        const int32_t code = Run([&] { v = png_get_interlace_type(FPng, FInfo); });
        if (code >= 0) *value = v;
        return code;
    }
    int32_t GetChannels(int32_t* value) noexcept override {
        if (value == nullptr) return kInvalidPointer;
        png_byte v = 0;
        const int32_t code = Run([&] { v = png_get_channels(FPng, FInfo); });
        if (code >= 0) *value = v;
        return code;
    }
    int32_t ReadRows(uint8_t** rows, uint8_t** displayRows, uint32_t count) noexcept override {
        return Run([&] { png_read_rows(FPng, rows, displayRows, count); });
    }
    int32_t ReadEnd() noexcept override {
        return Run([&] { png_read_end(FPng, FInfo); });
    }
    int32_t GetTRNS(uint8_t** table, int32_t* count, int32_t* result) noexcept override {
        if (table == nullptr || count == nullptr || result == nullptr) return kInvalidPointer;
        png_bytep alpha = nullptr;
        int number = 0;
        png_uint_32 present = 0;
        const int32_t code = Run([&] { present = png_get_tRNS(FPng, FInfo, &alpha, &number, nullptr); });
        if (code < 0) return code;
        *result = static_cast<int32_t>(present);
        if (present != 0) {
            *table = alpha;
            *count = number;
        }
        return kOk;
    }

private:
    template <class Call>
    int32_t Run(Call&& call) {
        if (FPng == nullptr || FInfo == nullptr) return kFailed;
        return CallInsideJumpBoundary(FPng, call) ? kOk : kAborted;
    }

    static TDecompressor* Self(png_structp png) { return static_cast<TDecompressor*>(png_get_error_ptr(png)); }

    // The host's callbacks may raise; the exception is caught here, in our own frames, and the
    // decision to leave libpng is taken outside the handler so that no jump leaves a catch block.
    static void ErrorTrampoline(png_structp png, png_const_charp message) {
        TDecompressor* self = Self(png);
        try {
            if (self->FErrorFn) self->FErrorFn(self->Handle(), Reported(message));
        } catch (...) {
        }
        png_longjmp(png, 1);
    }
    static void WarningTrampoline(png_structp png, png_const_charp message) {
        TDecompressor* self = Self(png);
        bool failed = false;
        try {
            if (self->FWarningFn) self->FWarningFn(self->Handle(), message);
        } catch (...) {
            failed = true;
        }
        if (failed) png_longjmp(png, 1);
    }
    static void ReadTrampoline(png_structp png, png_bytep data, size_t length) {
        auto* self = static_cast<TDecompressor*>(png_get_io_ptr(png));
        bool failed = self->FReadFn == nullptr;
        try {
            if (!failed) self->FReadFn(self->Handle(), data, length);
        } catch (...) {
            failed = true;
        }
        if (failed) png_longjmp(png, 1);
    }

    pnglimits::TMemoryBudget FBudget;  // outlives the structures: libpng frees them through it
    png_structp FPng = nullptr;
    png_infop FInfo = nullptr;
    void* FErrorPtr;
    png_error_ptr FErrorFn;
    png_error_ptr FWarningFn;
    void* FSource = nullptr;
    png_rw_ptr FReadFn = nullptr;
};

}  // namespace

#if defined(EXTLIB_CREATE_FAILS)
extern "C" __attribute__((visibility("default"))) int32_t extlib_create(extlib::TExtLib** library) noexcept {
    if (library != nullptr) *library = reinterpret_cast<extlib::TExtLib*>(uintptr_t{0x10});
    return extlib::kOutOfMemory;
}
#elif defined(EXTLIB_CREATE_NOTHING)
extern "C" __attribute__((visibility("default"))) int32_t extlib_create(extlib::TExtLib** library) noexcept {
    if (library != nullptr) *library = nullptr;
    return extlib::kOk;
}
#elif !defined(EXTLIB_NO_EXPORT)
extern "C" __attribute__((visibility("default"))) int32_t extlib_create(extlib::TExtLib** library) noexcept {
    return extlib_plugin::CreateLibrary<TDecompressor>(EXTLIB_REPORTED_VERSION, library);
}
#else
// A file that loads but lacks the creation export.
extern "C" __attribute__((visibility("default"))) int32_t extlib_version_only() noexcept { return 0; }
#endif
