/*
 * Decodes a PNG held in memory by wrapping it in a read-only stream for DecodePngStream, which
 * fills Bitmap and Params.
 */
#include "tests/support/memory_decode.h"

#include "platform/framework/streams.h"
#include "png/png_reader.h"

namespace fixture {

TMemoryDecode::TMemoryDecode() {
    // The flag points into this object, hence no copying.
    Progress.AbortFlag = &Aborted;
}

void TMemoryDecode::Run(const uint8_t* data, size_t size, bool parametersOnly) {
    TReadOnlyMemoryStream stream(data, size);
    DecodePngStream(stream, Bitmap, Params, Progress, parametersOnly);
}

void TMemoryDecode::Run(const std::vector<uint8_t>& png, bool parametersOnly) {
    Run(png.data(), png.size(), parametersOnly);
}

}  // namespace fixture
