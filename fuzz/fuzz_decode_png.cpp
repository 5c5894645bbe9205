// DecodePngStream on arbitrary bytes. The first byte picks the engine (libpng or the external
// plug-in beside this binary), parameters-only and the native pixel layout; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/imaging/global_settings.h"
#include "png/png_format.h"
#include "tests/support/memory_decode.h"

namespace {
bool gExternalReady = false;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterPngSupport();
    // Pictures of a few megapixels exercise every path; larger ones only make runs slower.
    IVGlobalSettings().Limits.MaxPictureBytes = 64 << 20;
    // Below that limit, so that pictures the data cannot fill meet the image-data check too.
    IVGlobalSettings().Limits.DataBoundFloorBytes = 4 << 20;
    // Automatic mode looks beside the executable, where the build puts the accepted plug-in.
    gExternalReady = IVGlobalSettings().ResolvePngDecoder() == kPngDecoderExternal;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    IVGlobalSettings().ResolvedPngDecoder =
        (mode & 1) && gExternalReady ? kPngDecoderExternal : kPngDecoderLibpng;
    const bool parametersOnly = (mode & 2) != 0;

    fixture::TMemoryDecode read;
    read.Params.NativePixelFormat = (mode & 4) != 0;
    int lastPercent = -1;
    read.Progress.ProgressCallback = [&](TObject*, int32_t per) {
        // Percentages only ever climb within a pass and stay within 0..100.
        if (per < 0 || per > 100) std::abort();
        lastPercent = per;
    };
    read.Run(data + 1, size - 1, parametersOnly);
    TIVBitmap& bitmap = read.Bitmap;
    const TIOParams& params = read.Params;

    // Whatever the file held, the result is self-consistent.
    if (bitmap.Width() > 0 && bitmap.ScanLine(bitmap.Height() - 1) == nullptr) std::abort();
    if (bitmap.HasAlphaChannel()) {
        TIVBitmap* alpha = bitmap.AlphaChannel();
        if (alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height()) std::abort();
    }
    if (params.PngTextKeywords.size() != params.PngTextStrings.size()) std::abort();
    (void)lastPercent;
    return 0;
}
