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

// Header rules that both engines apply (the built-in reader's checks and the plug-in's IHDR
// handler), kept here once and free of anything but the standard library so the plug-in can use
// them too.
constexpr bool IsPngBitDepth(int32_t bitDepth) {
    return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
}
// 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA.
constexpr bool IsPngColorType(int32_t colorType) {
    return colorType == 0 || colorType == 2 || colorType == 3 || colorType == 4 || colorType == 6;
}
// A bit depth PNG allows for the colour type: any for grey, up to 8 for palette, 8 or 16 otherwise.
constexpr bool ValidDepthForColorType(int32_t colorType, int32_t bitDepth) {
    if (!IsPngColorType(colorType) || !IsPngBitDepth(bitDepth)) return false;
    if (colorType == 3) return bitDepth <= 8;
    if (colorType != 0) return bitDepth >= 8;
    return true;
}
// Samples per pixel as the file stores them: 1 for grey and palette, 2, 3 or 4 for the others.
constexpr int32_t SamplesPerPixelOf(int32_t colorType) {
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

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
