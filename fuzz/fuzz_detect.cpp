// Content recognition on arbitrary bytes: DetectStreamType and IsPngStream must never fail and must
// leave the stream where they found it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/framework/streams.h"
#include "platform/imaging/file_formats.h"
#include "platform/imaging/global_settings.h"
#include "png/png_format.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterPngSupport();
    IVGlobalSettings().ResolvedPngDecoder = kPngDecoderLibpng;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is a start offset, so detection also runs from the middle of a stream.
    const size_t start = size > 0 ? data[0] % (size) : 0;
    TReadOnlyMemoryStream stream(data, size);
    stream.SetPosition(static_cast<int64_t>(start));
    const int32_t type = DetectStreamType(stream);
    if (stream.Position() != static_cast<int64_t>(start)) std::abort();
    if (type < 0) std::abort();
    const bool png = IsPngStream(stream);
    if (stream.Position() != static_cast<int64_t>(start)) std::abort();
    // The PNG test looks at the first four signature bytes only.
    const bool head = size - start >= 4 && data[start] == 0x89 && data[start + 1] == 'P' &&
                      data[start + 2] == 'N' && data[start + 3] == 'G';
    if (png && !head) std::abort();
    if (!png && head && size - start >= 8) std::abort();
    return 0;
}
