/*
 * Computes how many filtered bytes a PNG header implies, and whether the compressed data left
 * could inflate to that many, with each product checked for 64-bit overflow.
 */
#include "png/png_header.h"

#include "platform/framework/checked_size.h"

namespace {

// Rows of `width` pixels, each preceded by its filter byte.
std::optional<uint64_t> FilteredBytesOf(uint64_t width, uint64_t rows, int64_t bitsPerPixel) {
    // An empty side means no rows and no filter bytes; this happens to Adam7 passes of small
    // pictures, for example width 3 gives pass 2 (first column 4) no columns.
    if (width == 0 || rows == 0) return uint64_t{0};
    const auto bits = CheckedMul(static_cast<int64_t>(width), bitsPerPixel);
    if (!bits) return std::nullopt;
    // Each row is its bits rounded up to whole bytes plus one filter byte: width 5 at 12 bits per
    // pixel is 60 bits, 8 bytes, 9 per row.
    const auto bytes = CheckedMul(static_cast<int64_t>(rows), static_cast<int64_t>((*bits + 7) / 8 + 1));
    if (!bytes) return std::nullopt;
    return *bytes;
}

// Pixels of a pass along one side of `length`: those at start, start + step, ...
uint64_t CellsFrom(uint64_t length, int32_t start, int32_t step) {
    const auto from = static_cast<uint64_t>(start), by = static_cast<uint64_t>(step);
    // Ceiling of (length - start) / step: length 10, start 4, step 8 gives (10 - 4 + 7) / 8 = 1.
    return length > from ? (length - from + by - 1) / by : 0;
}

}  // namespace

std::optional<uint64_t> FilteredImageBytes(const TPngHeader& header, bool interlaced) {
    const uint64_t width = header.width, height = header.height;
    const int64_t bitsPerPixel = int64_t{SamplesPerPixelOf(header.colorType)} * header.bitDepth;
    if (!interlaced) return FilteredBytesOf(width, height, bitsPerPixel);
    uint64_t total = 0;
    for (const TPassGrid& pass : kAdam7) {
        const auto bytes = FilteredBytesOf(CellsFrom(width, pass.x0, pass.dx), CellsFrom(height, pass.y0, pass.dy),
                                           bitsPerPixel);
        // One pass, or the running total, passing 64 bits makes the whole answer nothing.
        if (!bytes || __builtin_add_overflow(total, *bytes, &total)) return std::nullopt;
    }
    return total;
}

bool CompressedDataCanFill(uint64_t filteredBytes, int64_t compressedBytes) {
    if (compressedBytes < 0) return false;
    const auto most = CheckedMul(compressedBytes, static_cast<int64_t>(kMaxDeflateExpansion));
    // When 1032 times the compressed size overflows, any filtered size fits; 100 compressed bytes
    // can fill at most 103200 filtered ones.
    return !most || filteredBytes <= *most;
}
