// libpng's low-level API with exactly the transformations the reader asks for, one png_read_rows
// per row into a plain buffer: the benchmarks' measure of what decoding on libpng costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

// The decoded picture as libpng left it in the buffer.
struct TLibpngRows {
    const uint8_t* Pixels = nullptr;
    size_t RowBytes = 0;
    uint32_t Width = 0, Height = 0;
    int Channels = 0;        // after the transformations
    bool Transformed = false;  // false: 1-bit pixels as stored
};

// expandOneBitPalette: 1-bit palette pictures expanded to colours as well (the reader expands those
// itself, from the packed indexes). visit, when given, sees the buffer before it is freed;
// bufferBytes receives its size. False when libpng fails.
bool DecodeWithLibpngRows(const std::vector<uint8_t>& png, bool expandOneBitPalette,
                          const std::function<void(const TLibpngRows&)>& visit = nullptr,
                          size_t* bufferBytes = nullptr);

}  // namespace bench
