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

}  // namespace differential
