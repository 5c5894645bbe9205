/*
 * Manages a bitmap's pixel storage. Allocate sizes zero-filled rows for a pixel format and keeps
 * an attached alpha channel the same size. ScanLine addresses rows, and Fill paints one colour in
 * each format's own encoding. The alpha channel is itself a bitmap, flagged so that it never gets
 * an alpha channel of its own.
 */
#include "bitmap.h"

#include <cstring>
#include <new>

#include "platform/framework/checked_size.h"
#include "platform/imaging/picture_limits.h"

int BitsPerPixel(TIVPixelFormat format) {
    switch (format) {
    case iv1g: return 1;
    case iv8p:
    case iv8g: return 8;
    case iv16gray: return 16;
    case iv24RGB: return 24;
    // Unknown formats, ivNone among them, give 0, which makes Allocate fail.
    default: return 0;
    }
}

TIVBitmap::TIVBitmap() = default;
TIVBitmap::~TIVBitmap() = default;

bool TIVBitmap::Allocate(int32_t width, int32_t height, TIVPixelFormat format) {
    const int bpp = BitsPerPixel(format);
    // Everything is reset first, so after any failure the bitmap is left empty with format ivNone.
    FPixels.Clear();
    FWidth = FHeight = 0;
    FRowLen = 0;
    FFormat = ivNone;
    if (bpp == 0 || width <= 0 || height <= 0 || width > kMaxBitmapDimension || height > kMaxBitmapDimension)
        return false;
    const auto bits = CheckedMul(width, bpp);
    if (!bits) return false;
    // Rows are whole bytes with no further padding: 10 pixels at 1 bit take 2 bytes, and 3 pixels
    // at 24 bits take 9.
    const size_t rowLen = (*bits + 7) / 8;
    const auto total = CheckedMul(static_cast<int64_t>(rowLen), height);
    // More than the machine holds could only be granted as overcommitted pages that end the
    // process once touched.
    if (!total || *total > static_cast<uint64_t>(MachineMemoryBytes())) return false;
    if (!FPixels.Assign(*total)) return false;
    FWidth = width;
    FHeight = height;
    FFormat = format;
    FRowLen = rowLen;
    // An existing alpha channel is resized with the pixels and made fully opaque. If that fails,
    // the alpha channel is dropped and the bitmap still succeeds.
    if (FAlpha && !FIsAlphaChannel) {
        if (!FAlpha->Allocate(width, height, iv8g)) FAlpha.reset();
        else {
            std::memset(FAlpha->FPixels.Data(), 255, FAlpha->FPixels.Size());
            FAlpha->FullyOpaque = true;
        }
    }
    return true;
}

uint8_t* TIVBitmap::ScanLine(int32_t row) {
    if (row < 0 || row >= FHeight) return nullptr;
    // Rows lie FRowLen bytes apart from the start of the block, so row 2 of a 9-byte row begins at
    // offset 18.
    return FPixels.Data() + static_cast<size_t>(row) * FRowLen;
}

const uint8_t* TIVBitmap::ScanLine(int32_t row) const {
    if (row < 0 || row >= FHeight) return nullptr;
    return FPixels.Data() + static_cast<size_t>(row) * FRowLen;
}

bool TIVBitmap::SetWidth(int32_t width) {
    // A bitmap without a format becomes 24-bit RGB, and a missing height becomes 1.
    return Allocate(width, FHeight > 0 ? FHeight : 1, FFormat == ivNone ? iv24RGB : FFormat);
}

bool TIVBitmap::SetHeight(int32_t height) {
    return Allocate(FWidth > 0 ? FWidth : 1, height, FFormat == ivNone ? iv24RGB : FFormat);
}

void TIVBitmap::Fill(TColor color) {
    const TRGB c = TColorToTRGB(color);
    // The weights sum to 256, so white stays 255 and black stays 0.
    const uint8_t grey = static_cast<uint8_t>((c.r * 77 + c.g * 150 + c.b * 29) >> 8);
    switch (FFormat) {
    case iv24RGB:
        for (int32_t y = 0; y < FHeight; ++y) {
            uint8_t* p = ScanLine(y);
            for (int32_t x = 0; x < FWidth; ++x, p += 3) {
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
            }
        }
        break;
    case iv8g: std::memset(FPixels.Data(), grey, FPixels.Size()); break;
    case iv16gray:
        for (size_t i = 0; i + 1 < FPixels.Size(); i += 2) {
            FPixels.Data()[i] = grey;
            FPixels.Data()[i + 1] = grey;
        }
        break;
    // The grey decision applies to every pixel at once: a grey of 128 or more sets every bit.
    case iv1g: std::memset(FPixels.Data(), grey >= 128 ? 0xFF : 0x00, FPixels.Size()); break;
    case iv8p: {
        // A palette image is filled by making entry 0 the colour and setting every pixel index to
        // 0.
        SetPaletteEntry(0, c);
        std::memset(FPixels.Data(), 0, FPixels.Size());
        break;
    }
    default: break;
    }
}

void TIVBitmap::SetPaletteEntry(int index, TRGB color) {
    if (index < 0 || index >= static_cast<int>(FPalette.size())) return;
    FPalette[static_cast<size_t>(index)] = color;
}

TRGB TIVBitmap::PaletteEntry(int index) const {
    if (index < 0 || index >= static_cast<int>(FPalette.size())) return TRGB{};
    return FPalette[static_cast<size_t>(index)];
}

void TIVBitmap::SetUsedPaletteSize(int size) {
    // Clamped to the range 0 to 256.
    FUsedPaletteSize = size < 0 ? 0 : size > 256 ? 256 : size;
}

TIVBitmap* TIVBitmap::AlphaChannel() {
    // An alpha channel has no alpha channel of its own.
    if (FIsAlphaChannel) return nullptr;
    if (!FAlpha) {
        auto alpha = std::make_unique<TIVBitmap>();
        alpha->FIsAlphaChannel = true;
        // For an empty bitmap the alpha channel stays unallocated but marked opaque. A later
        // Allocate of the bitmap then sizes it and fills it with 255.
        if (FWidth > 0 && FHeight > 0) {
            if (!alpha->Allocate(FWidth, FHeight, iv8g)) return nullptr;
            std::memset(alpha->FPixels.Data(), 255, alpha->FPixels.Size());
        }
        alpha->FullyOpaque = true;
        FAlpha = std::move(alpha);
    }
    return FAlpha.get();
}

void TIVBitmap::DropAlphaChannel() {
    if (FIsAlphaChannel) return;
    FAlpha.reset();
}
