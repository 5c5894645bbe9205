// Both engines on the same bytes: libpng and the fast plug-in beside this binary. The first byte
// picks parameters-only and the native layout; the rest is the file.
// - libpng reads the file: the fast engine must read it too, with the same record, bitmap and
//   alpha plane. One exception: the image data is not one clean zlib stream (damage after the
//   picture's last byte); libpng's verdict on that depends on where zlib stops and on its 8 KiB
//   read portions, so the fast engine may fail there (if it reads the file, the result must match).
// - libpng fails: the fast engine must fail too, unless the zlib header asks for a window under
//   32 KiB; zlib then refuses distances past it depending on how its output was portioned, while
//   ISA-L allows any distance within 32 KiB of decoded data.
// Crashes, hangs and memory are libFuzzer's and the sanitizers' to catch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/differential/engine_comparison.h"
#include "platform/imaging/global_settings.h"
#include "png/png_format.h"

namespace {
bool gFastReady = false;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterPngSupport();
    IVGlobalSettings().Limits.MaxPictureBytes = 64 << 20;
    // Below that limit, so that pictures the data cannot fill meet the image-data check too.
    IVGlobalSettings().Limits.DataBoundFloorBytes = 4 << 20;
    gFastReady = IVGlobalSettings().ResolvePngDecoder() == kPngDecoderExternal;
    if (!gFastReady) std::fprintf(stderr, "fast plug-in not found beside the target:\n%s\n", IVGlobalSettings().DiagnosticLog.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || !gFastReady) return 0;
    const uint8_t mode = data[0];
    const bool parametersOnly = (mode & 2) != 0, native = (mode & 4) != 0;
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;

    const auto reference = differential::DecodeWith(kPngDecoderLibpng, file, fileSize, native, parametersOnly);
    const auto fast = differential::DecodeWith(kPngDecoderExternal, file, fileSize, native, parametersOnly);
    const auto stream = differential::JudgeImageStream(file, fileSize);

    if (!reference.Aborted) {
        if (fast.Aborted && stream.Complete) {
            std::fprintf(stderr, "libpng reads the file, the fast engine fails\n");
            std::abort();
        }
        if (!fast.Aborted) {
            const std::string difference = differential::Difference(reference, fast);
            if (!difference.empty()) {
                std::fprintf(stderr, "results differ: %s\n", difference.c_str());
                std::abort();
            }
        }
    } else if (!fast.Aborted && stream.FullWindow) {
        std::fprintf(stderr, "libpng fails, the fast engine reads the file\n");
        std::abort();
    }
    return 0;
}
