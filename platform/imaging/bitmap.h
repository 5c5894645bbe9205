// The imaging bitmap: rows top-down, tightly packed, an optional 8-bit alpha plane beside it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/framework/zeroed_buffer.h"
#include "platform/imaging/color.h"

enum TIVPixelFormat : uint8_t {
    ivNone = 0,
    iv1g = 1,      // packed bits, most significant bit first
    iv8p = 2,      // one palette index per pixel, 256-entry palette
    iv8g = 3,      // one grey byte per pixel
    iv16gray = 4,  // one 16-bit grey sample per pixel, low byte first
    iv24RGB = 5,   // blue, green, red
};

int BitsPerPixel(TIVPixelFormat format);

// The longest side a bitmap may have; no picture file the viewer reads is wider or taller.
constexpr int64_t kMaxBitmapDimension = 1'000'000;

class TIVBitmap {
public:
    TIVBitmap();
    ~TIVBitmap();
    TIVBitmap(const TIVBitmap&) = delete;
    TIVBitmap& operator=(const TIVBitmap&) = delete;

    // (Re)creates the pixel storage, zero-filled. On failure (bad size, a side over
    // kMaxBitmapDimension, more bytes than the machine has, no memory) the bitmap is left empty
    // (0 x 0, ivNone) and false is returned; never throws.
    bool Allocate(int32_t width, int32_t height, TIVPixelFormat format);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    TIVPixelFormat PixelFormat() const { return FFormat; }
    size_t RowLen() const { return FRowLen; }
    // Address of row r (0 is the top row); nullptr outside the bitmap.
    uint8_t* ScanLine(int32_t row);
    const uint8_t* ScanLine(int32_t row) const;

    // Changes one dimension keeping the pixel format; the content becomes undefined (zeroed).
    bool SetWidth(int32_t width);
    bool SetHeight(int32_t height);
    // Fills every pixel with the colour (palette and grey formats take the nearest meaning).
    void Fill(TColor color);

    void SetPaletteEntry(int index, TRGB color);  // ignores an index outside the palette
    TRGB PaletteEntry(int index) const;
    int UsedPaletteSize() const { return FUsedPaletteSize; }
    void SetUsedPaletteSize(int size);

    // The alpha plane (iv8g, same size); created filled with 255 and FullyOpaque when missing.
    // nullptr when it cannot be allocated, or on a bitmap that is itself an alpha plane.
    TIVBitmap* AlphaChannel();
    bool HasAlphaChannel() const { return FAlpha != nullptr; }
    // Discards the alpha plane without blending; a bitmap that is itself an alpha plane keeps nothing to drop.
    void DropAlphaChannel();
    bool IsAlphaChannel() const { return FIsAlphaChannel; }

    bool FullyOpaque = true;  // meaningful on an alpha plane: it carries nothing
    bool Modified = false;

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TIVPixelFormat FFormat = ivNone;
    size_t FRowLen = 0;
    TZeroedBuffer FPixels;
    std::array<TRGB, 256> FPalette{};
    int FUsedPaletteSize = 256;
    std::unique_ptr<TIVBitmap> FAlpha;
    bool FIsAlphaChannel = false;
};
