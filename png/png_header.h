// The PNG header's values and what follows from them alone: whether they describe a picture, its
// samples per pixel, and how much image data the file must carry for it.
#pragma once

#include <cstdint>
#include <optional>

struct TPngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bitDepth = 0;
    int32_t colorType = 0;
};

// A bit depth PNG allows for the colour type (0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA).
bool ValidDepthForColorType(int32_t colorType, int32_t bitDepth);
// Samples per pixel as the file stores them: 1 for grey and palette, 2, 3 or 4 for the others.
int32_t SamplesPerPixelOf(int32_t colorType);

// Where each of the seven Adam7 passes puts its pixels: first column and row, and the steps between.
struct TPassGrid {
    int32_t x0, dx, y0, dy;
};
constexpr int32_t kAdam7PassCount = 7;
inline constexpr TPassGrid kAdam7[kAdam7PassCount] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                                      {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// Deflate turns one byte into at most 1032: a 258-byte match coded in two bits.
constexpr uint64_t kMaxDeflateExpansion = 1032;

// Bytes of filtered image data (each row's filter byte and its packed samples, over all seven
// passes when interlaced) that the header calls for; nothing when it passes 64 bits.
std::optional<uint64_t> FilteredImageBytes(const TPngHeader& header, bool interlaced);

// True when `compressedBytes` bytes of deflate data could inflate to `filteredBytes`.
bool CompressedDataCanFill(uint64_t filteredBytes, int64_t compressedBytes);
