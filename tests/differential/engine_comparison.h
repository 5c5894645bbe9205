// Decoding the same bytes on two engines and telling what differs: the outcome (abort flag), the
// parameter record, the bitmap and its alpha plane. Shared by the differential test and the
// differential fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/io_params.h"

namespace differential {

struct TDecodeResult {
    bool Aborted = false;
    std::string Record;  // every field of the parameter record the reader fills, as text
    TIOParams Params;    // the record itself
    int32_t Format = 0, Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;  // the bitmap's rows, one after the other
    bool HasAlpha = false;
    bool AlphaFullyOpaque = true;
    std::vector<uint8_t> Alpha;
};

// DecodePngStream on `engine` (kPngDecoderLibpng, kPngDecoderExternal or kPngDecoderWIC) from memory.
TDecodeResult DecodeWith(uint8_t engine, const uint8_t* data, size_t size, bool nativeLayout, bool parametersOnly);

// "" when both results are the same in every respect, else the first difference in words.
std::string Difference(const TDecodeResult& reference, const TDecodeResult& candidate);
// The same for the picture alone: the bitmap's format, size and pixels and the alpha plane.
std::string PictureDifference(const TDecodeResult& reference, const TDecodeResult& candidate);

// What zlib says of the picture's IDAT data taken together: whether it is one complete zlib
// stream with a correct checksum, and whether its header asks for the full 32 KiB window.
struct TImageStreamVerdict {
    bool Complete = false;
    bool FullWindow = false;
};
TImageStreamVerdict JudgeImageStream(const uint8_t* data, size_t size);

}  // namespace differential
