// Both engines on the same bytes: libpng and the fast plug-in beside this binary. The first byte
// picks parameters-only and the native layout; the rest is the file. Whatever the file, the fast
// engine must end as libpng does, with the same record, the same rows kept (bitmap and alpha
// plane) and the same outcome. Crashes, hangs and memory are libFuzzer's and the sanitizers' to
// catch.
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
    const std::string difference = differential::Difference(reference, fast);
    if (!difference.empty()) {
        std::fprintf(stderr, "the engines differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
