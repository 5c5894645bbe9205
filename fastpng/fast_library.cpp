// The fast PNG engine behind the external imaging library's call contract (png/extlib_abi.h):
// the library objects, reference counting, and the decompressor, whose methods turn every failure
// of the engine (TDecodeFailure, an exhausted allocator) into a negative result code. No exception
// leaves this file.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fastpng/host_callbacks.h"
#include "fastpng/png_stream_decoder.h"
#include "extlib/plugin_objects.h"
#include "png/extlib_abi.h"

// Read by the host from the file itself, before any of this code runs. The section must be exactly
// these 8 bytes, so clang's AddressSanitizer may not pad it with a red zone. (A Windows build
// carries a version resource instead.)
#ifndef _WIN32
#if defined(__clang__)
#define FASTPNG_UNPADDED __attribute__((no_sanitize("address")))
#else
#define FASTPNG_UNPADDED
#endif
// The `used` attribute keeps this array in the object file even though no code here reads it.
__attribute__((section(".fileversion"), used)) FASTPNG_UNPADDED static const uint16_t kFileVersion[4] = {5, 4, 0, 0};
#endif

namespace {

using namespace extlib;
using namespace extlib_plugin;

constexpr const char* kReportedVersion = "5.4.0.0";

// One object per decode on the host's side. Each interface method checks its out-pointers, reaches
// the engine directly or through Run, and answers only with a result code, so the host sees no
// exception.
class TDecompressor final : public TObject<TDecompressor, TExtLibPNGDecompressor> {
public:
    // The host's error and warning callbacks receive this object's address as their png_structp
    // handle. The engine is allocated without throwing; if that fails, FDecoder stays null,
    // IsValid reports false and every method that needs the decoder returns kFailed.
    TDecompressor(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn)
        : FHost(reinterpret_cast<png_structp>(this), errorPtr, errorFn, warningFn) {
        Registry().Add(this);
        FDecoder.reset(new (std::nothrow) fastpng::TPngStreamDecoder(FHost));
    }
    ~TDecompressor() { Registry().Remove(this); }

    void* Source() const { return FHost.Source(); }
    void* ErrorPtr() const { return FHost.ErrorPtr(); }
    // png_sig_cmp: bytes [start, start + count) of the signature, at most 8; 0 when they match.
    static int32_t CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count) {
        static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        if (count > 8) count = 8;
        else if (count < 1) return -1;
        if (start > 7) return -1;
        // Worked case: start 6 with count 4 passes both checks and is cut here to 2, so only bytes
        // 6 and 7 are compared. A count of 0 or a start of 8 returns -1 without touching the
        // bytes.
        if (start + count > 8) count = 8 - start;
        return std::memcmp(bytes + start, kSignature + start, count);
    }

    // Reports only whether the engine was allocated, so it may be called before any reader is set.
    int32_t IsValid(int32_t* valid) noexcept override {
        if (valid == nullptr) return kInvalidPointer;
        *valid = FDecoder != nullptr;
        return kOk;
    }
    int32_t SetReadFn(void* source, png_rw_ptr readFn) noexcept override {
        if (!FDecoder) return kFailed;
        FHost.SetReader(source, readFn);
        return kOk;
    }
    int32_t ReadInfo() noexcept override {
        return Run([&](fastpng::TPngStreamDecoder& d) { d.ReadInfo(); });
    }
    int32_t GetIHDR(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType, int32_t* interlaceMethod,
                    int32_t* compressionMethod, int32_t* filterMethod, int32_t* result) noexcept override {
        // Out-pointers other than result may be null and are then skipped. Nothing is written
        // unless Header() ran without failure, so a failed call leaves every output as the caller
        // had it.
        if (result == nullptr) return kInvalidPointer;
        fastpng::TPngHeaderInfo h;
        const int32_t code = Run([&](fastpng::TPngStreamDecoder& d) { h = d.Header(); });
        if (code < 0) return code;
        *result = 1;
        if (width) *width = h.Width;
        if (height) *height = h.Height;
        if (bitDepth) *bitDepth = h.BitDepth;
        if (colorType) *colorType = h.ColorType;
        if (interlaceMethod) *interlaceMethod = h.Interlace;
        if (compressionMethod) *compressionMethod = h.Compression;
        if (filterMethod) *filterMethod = h.Filter;
        return kOk;
    }
    int32_t GetText(TExtLibPNGText** first, int32_t* count) noexcept override {
        if (!FDecoder) return kFailed;
        // tEXt and zTXt only.
        return HandOutTexts(first, count, [&](auto& entries) {
            for (const auto& t : FDecoder->Texts())
                if (t.Compression <= 0) entries.emplace_back(t.Key, t.Text);
        });
    }
    int32_t GetBKGD(TExtLibRGB defaultColor, TExtLibRGB* color) noexcept override {
        if (color == nullptr) return kInvalidPointer;
        if (!FDecoder) return kFailed;
        uint16_t r, g, b;
        int depth;
        // Without a background the caller's default comes back with kOk. Otherwise each component
        // is cut to 8 bits: at depth 16 a red of 0xABCD becomes 0xAB, at other depths the low byte
        // is kept. The struct is filled blue first.
        if (!FDecoder->Background(r, g, b, depth)) {
            *color = defaultColor;
            return kOk;
        }
        // 8-bit values as they are; of 16-bit ones the high byte, as strip-16 does to pixels.
        auto component = [depth](uint16_t v) { return uint8_t(depth == 16 ? v >> 8 : v & 0xFF); };
        *color = TExtLibRGB{component(b), component(g), component(r)};
        return kOk;
    }
    int32_t SetExpand() noexcept override { return Run([](fastpng::TPngStreamDecoder& d) { d.SetExpand(); }); }
    int32_t SetStrip16() noexcept override { return Run([](fastpng::TPngStreamDecoder& d) { d.SetStrip16(); }); }
    int32_t SetPacking() noexcept override { return Run([](fastpng::TPngStreamDecoder& d) { d.SetPacking(); }); }
    int32_t SetGrayToRGB() noexcept override { return Run([](fastpng::TPngStreamDecoder& d) { d.SetGrayToRgb(); }); }
    int32_t SetBGR() noexcept override { return Run([](fastpng::TPngStreamDecoder& d) { d.SetBgr(); }); }
    int32_t SetSwap() noexcept override { return Run([](fastpng::TPngStreamDecoder& d) { d.SetSwap(); }); }
    int32_t SetTRNSToAlpha() noexcept override {
        return Run([](fastpng::TPngStreamDecoder& d) { d.SetTrnsToAlpha(); });
    }
    int32_t SetInterlaceHandling(int32_t* passes) noexcept override {
        if (passes == nullptr) return kInvalidPointer;
        // Starts at 1, and *passes is written only when the engine call succeeded.
        int value = 1;
        const int32_t code = Run([&](fastpng::TPngStreamDecoder& d) { value = d.SetInterlaceHandling(); });
        if (code >= 0) *passes = value;
        return code;
    }
    int32_t ReadUpdateInfo() noexcept override {
        return Run([](fastpng::TPngStreamDecoder& d) { d.ReadUpdateInfo(); });
    }
    int32_t GetXPixelsPerMeter(uint32_t* value) noexcept override {
        if (value == nullptr) return kInvalidPointer;
        if (!FDecoder) return kFailed;
        *value = FDecoder->XPixelsPerMeter();
        return kOk;
    }
    int32_t GetYPixelsPerMeter(uint32_t* value) noexcept override {
        if (value == nullptr) return kInvalidPointer;
        if (!FDecoder) return kFailed;
        *value = FDecoder->YPixelsPerMeter();
        return kOk;
    }
    int32_t GetPLTE(uint8_t** palette, int32_t* count, int32_t* result) noexcept override {
        if (palette == nullptr || count == nullptr || result == nullptr) return kInvalidPointer;
        if (!FDecoder) return kFailed;
        const uint8_t* entries = nullptr;
        int number = 0;
        // When no palette is present, *palette and *count keep whatever the caller put there. When
        // one is, the pointer handed out is the one Palette() returned.
        const bool present = FDecoder->Palette(entries, number);
        *result = present ? 0x8 : 0;  // libpng's PNG_INFO_PLTE
        if (present) {
            *palette = const_cast<uint8_t*>(entries);
            *count = number;
        }
        return kOk;
    }
    int32_t GetInterlaceType(int32_t* value) noexcept override {
        if (value == nullptr) return kInvalidPointer;
        if (!FDecoder) return kFailed;
        *value = FDecoder->InterlaceType();
        return kOk;
    }
    int32_t GetChannels(int32_t* value) noexcept override {
        if (value == nullptr) return kInvalidPointer;
        if (!FDecoder) return kFailed;
        *value = FDecoder->Channels();
        return kOk;
    }
    // Either array may be null. Reading stops after count rows or at the first slot where both
    // pointers are null. A failure part way leaves the earlier rows filled and returns the failure
    // code.
    int32_t ReadRows(uint8_t** rows, uint8_t** displayRows, uint32_t count) noexcept override {
        return Run([&](fastpng::TPngStreamDecoder& d) {
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t* row = rows != nullptr ? rows[i] : nullptr;
                uint8_t* display = displayRows != nullptr ? displayRows[i] : nullptr;
                if (row == nullptr && display == nullptr) break;
                d.ReadRow(row, display);
            }
        });
    }
    int32_t ReadEnd() noexcept override {
        return Run([](fastpng::TPngStreamDecoder& d) { d.ReadEnd(); });
    }
    int32_t GetTRNS(uint8_t** table, int32_t* count, int32_t* result) noexcept override {
        if (table == nullptr || count == nullptr || result == nullptr) return kInvalidPointer;
        if (!FDecoder) return kFailed;
        uint8_t* alpha = nullptr;
        int number = 0;
        // As with the palette, an absent table leaves *table and *count untouched, and the alpha
        // pointer is the one Transparency() filled in.
        const bool present = FDecoder->Transparency(alpha, number);
        *result = present ? 0x10 : 0;  // libpng's PNG_INFO_tRNS
        if (present) {
            *table = alpha;
            *count = number;
        }
        return kOk;
    }

private:
    // Every engine call that can fail passes through here. TDecodeFailure maps to kAborted, since
    // the host has already been told or stopped the decode itself. A std::bad_alloc is reported to
    // the host before aborting, and any other exception yields kFailed.
    template <class Call>
    int32_t Run(Call&& call) noexcept {
        if (!FDecoder) return kFailed;
        try {
            call(*FDecoder);
            return kOk;
        } catch (const fastpng::TDecodeFailure&) {
            return kAborted;
        } catch (const std::bad_alloc&) {
            // As libpng's own "Out of memory": the host is told, then the call fails.
            try {
                // Error never returns: after calling the host's callback it always throws
                // TDecodeFailure. The empty catch below is what lets this path reach its return.
                FHost.Error("Out of memory");
            } catch (...) {
            }
            return kAborted;
        } catch (...) {
            return kFailed;
        }
    }

    fastpng::THostCallbacks FHost;
    // Null only when the constructor's allocation failed. Each method that touches the engine
    // tests it first.
    std::unique_ptr<fastpng::TPngStreamDecoder> FDecoder;
};

}  // namespace

// The one exported C entry point. It hands the decompressor type and kReportedVersion to
// CreateLibrary and returns that call's result code.
extern "C" __attribute__((visibility("default"))) int32_t extlib_create(extlib::TExtLib** library) noexcept {
    return extlib_plugin::CreateLibrary<TDecompressor>(kReportedVersion, library);
}
