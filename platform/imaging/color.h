// The imaging side of colours: the 3-byte colour record of bitmaps and palettes, and TColor
// (platform/framework/color.h) turned into it and back.
#pragma once

#include <cstdint>

#include "platform/framework/color.h"

// The 3-byte colour record: blue first, then green, then red.
struct TRGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);

// System colours resolved.
TRGB TColorToTRGB(TColor color);
TColor TRGBToTColor(TRGB rgb);
