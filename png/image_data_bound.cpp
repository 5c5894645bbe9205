/*
 * Sizes a PNG's decompressed image data, one filter byte per row included, summing the seven Adam7
 * pass sub-images when interlaced, and checks whether a compressed length could inflate that far;
 * any overflow gives no value.
 */
#include "png/image_data_bound.h"

#include "platform/framework/checked_size.h"

namespace {

// RGB 3, grey with alpha 2, RGBA 4; grey and palette take the default 1.
int32_t SamplesPerPixel(int32_t colorType) {
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// Rows of `width` pixels, each preceded by its filter byte.
std::optional<uint64_t> FilteredBytesOf(uint64_t width, uint64_t rows, int64_t bitsPerPixel) {
    if (width == 0 || rows == 0) return uint64_t{0};
    const auto bits = CheckedMul(static_cast<int64_t>(width), bitsPerPixel);
    if (!bits) return std::nullopt;
    // 10 pixels at 4 bits: 40 bits round up to 5 bytes, plus the filter byte makes 6 per row.
    const auto bytes = CheckedMul(static_cast<int64_t>(rows), static_cast<int64_t>((*bits + 7) / 8 + 1));
    if (!bytes) return std::nullopt;
    return *bytes;
}

// Where each Adam7 pass starts and how far apart its pixels lie.
struct TPassGrid {
    uint64_t x0, dx, y0, dy;
};
constexpr TPassGrid kAdam7[] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

uint64_t CellsFrom(uint64_t length, uint64_t start, uint64_t step) {
    // Width 10, start 4, step 8: (10-4+7)/8 = 1 pixel; a start at or past the length gives 0, so
    // that pass adds nothing.
    return length > start ? (length - start + step - 1) / step : 0;
}

}  // namespace

std::optional<uint64_t> FilteredImageBytes(uint32_t width, uint32_t height, int32_t bitDepth, int32_t colorType,
                                           bool interlaced) {
    const int64_t bitsPerPixel = int64_t{SamplesPerPixel(colorType)} * bitDepth;
    if (!interlaced) return FilteredBytesOf(width, height, bitsPerPixel);
    uint64_t total = 0;
    for (const TPassGrid& pass : kAdam7) {
        const auto bytes = FilteredBytesOf(CellsFrom(width, pass.x0, pass.dx), CellsFrom(height, pass.y0, pass.dy),
                                           bitsPerPixel);
        if (!bytes || __builtin_add_overflow(total, *bytes, &total)) return std::nullopt;
    }
    return total;
}

bool CompressedDataCanFill(uint64_t filteredBytes, int64_t compressedBytes) {
    if (compressedBytes < 0) return false;
    const auto most = CheckedMul(compressedBytes, static_cast<int64_t>(kMaxDeflateExpansion));
    // An overflowing bound counts as fillable, since no filtered size could exceed it.
    return !most || filteredBytes <= *most;
}
