#include "png_format.h"

#include <cstdint>
#include <memory>

#include "platform/imaging/file_formats.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/wic_reader.h"
#include "png/ext_png_reader.h"
#include "png/external_library.h"
#include "png/native_png_reader.h"
#include "png/png_reader.h"

namespace {

constexpr int64_t kSignatureReadSize = 8;
// Only the first four bytes decide: a file may be "mine" here and still fail in the reader.
constexpr uint32_t kSignatureCompareCount = 4;

// Moves the stream back over the bytes a probe read, also when the comparison raises.
class TRewind {
public:
    TRewind(TStream& stream, int64_t count) : FStream(stream), FCount(count) {}
    ~TRewind() {
        if (FCount > 0) FStream.Seek(-FCount, TSeekOrigin::Current);
    }
    TRewind(const TRewind&) = delete;
    TRewind& operator=(const TRewind&) = delete;

private:
    TStream& FStream;
    int64_t FCount;
};

bool ProbePng(TStream& Stream, int32_t) {
    return IsPngStream(Stream);
}

}  // namespace

bool IsPngStream(TStream& Stream) {
    std::unique_ptr<TIVGenericPngR> decoder;
    switch (IVGlobalSettings().ResolvePngDecoder()) {
    case kPngDecoderLibpng: decoder = std::make_unique<TIVNativePngR>(); break;
    case kPngDecoderExternal: decoder = std::make_unique<TIVExtPngR>(); break;
    default: return TIVWICReader(Stream).IsPngStream();  // engine 3: the imaging component's own answer
    }
    uint8_t buffer[kSignatureReadSize] = {};
    const int64_t got = Stream.Read(buffer, kSignatureReadSize);
    // Moving back by what was actually read keeps a short stream's position right.
    TRewind rewind(Stream, got);
    return decoder->CompareSignature(buffer, 0, kSignatureCompareCount) == 0;
}

void RegisterPngSupport() {
    InstallFormatHandlers(kFileTypePNG, &DecodePngStream, &ProbePng);
    InstallExternalLibraryCheck();
}
