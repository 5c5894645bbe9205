// The image-parameter record: what a reader learned about the picture besides its pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/color.h"

using TStringList = std::vector<std::string>;

class TIOParams {
public:
    // Read by readers.
    bool NativePixelFormat = false;
    int32_t FrameIndex = 0;

    // PNG metadata.
    TStringList PngTextKeywords;
    TStringList PngTextStrings;
    TRGB PngBackgroundColor{};
    bool PngIsInterlaced = false;

    int32_t Width = 0;
    int32_t Height = 0;
    int32_t SourceWidth = 0;
    int32_t SourceHeight = 0;
    int32_t BitsPerSample = 0;
    int32_t SamplesPerPixel = 0;

    int32_t FrameCount() const { return FFrameCount; }
    int32_t ImageCount() const { return FImageCount; }
    // Sets every frame-count field the record keeps.
    void SetFrameCount(int32_t count);

    int32_t DpiX() const { return FDpiX; }
    int32_t DpiY() const { return FDpiY; }
    void SetDpiX(int32_t dpi) { FDpiX = dpi; }
    void SetDpiY(int32_t dpi) { FDpiY = dpi; }

    // The owned palette (blue, green, red); PaletteCount() == Palette().size().
    const std::vector<TRGB>& Palette() const { return FPalette; }
    int32_t PaletteCount() const { return static_cast<int32_t>(FPalette.size()); }
    // Empties the palette and frees its storage.
    void EmptyPalette();
    // Gives the palette count entries (black); false when the storage cannot be had.
    bool AllocatePalette(int32_t count);
    void SetPaletteColor(int32_t index, TRGB color);

    std::string LoadedFileName;
    int32_t LoadedFileType = 0;

    // Removes every kind of metadata a previous load left (texts, background, palette, ...).
    void ClearMetadata();

private:
    int32_t FFrameCount = 1;
    int32_t FImageCount = 1;
    int32_t FDpiX = 300;
    int32_t FDpiY = 300;
    std::vector<TRGB> FPalette;
};
