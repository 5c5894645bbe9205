/*
 * Converts colours between TColor and the 3-byte TRGB record, both ways.
 */
#include "color.h"

TRGB TColorToTRGB(TColor color) {
    const TColor c = ColorToRGB(color);
    // Braced order fills b, g, r, so blue comes from bits 16-23 and red from the low byte.
    return TRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

TColor TRGBToTColor(TRGB rgb) {
    return static_cast<TColor>(rgb.r) | static_cast<TColor>(rgb.g) << 8 | static_cast<TColor>(rgb.b) << 16;
}
