/*
 * Keeps the palette as an owned vector. AllocatePalette empties it before refilling with black
 * entries, so a negative or failed request leaves it empty, and SetPaletteColor ignores
 * out-of-range indices.
 */
#include "io_params.h"

#include <new>

void TIOParams::SetFrameCount(int32_t count) {
    FFrameCount = count;
    FImageCount = count;
}

void TIOParams::EmptyPalette() {
    // Swapping with a temporary also releases the capacity, which clear() would keep.
    std::vector<TRGB>().swap(FPalette);
}

bool TIOParams::AllocatePalette(int32_t count) {
    EmptyPalette();
    if (count < 0) return false;
    try {
        FPalette.assign(static_cast<size_t>(count), TRGB{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void TIOParams::SetPaletteColor(int32_t index, TRGB color) {
    if (index >= 0 && index < PaletteCount()) FPalette[static_cast<size_t>(index)] = color;
}

void TIOParams::ClearMetadata() {
    PngTextKeywords.clear();
    PngTextStrings.clear();
    PngBackgroundColor = TRGB{};
    PngIsInterlaced = false;
    EmptyPalette();
}
