#include "color.h"

TColor ColorToRGB(TColor color) {
    if ((color & clSystemColorTag) != clSystemColorTag) return color;
    switch (color) {
    case clBtnFace: return 0xF0F0F0;
    case clWindowText: return 0x000000;
    default: return 0x000000;
    }
}

TRGB TColorToTRGB(TColor color) {
    const TColor c = ColorToRGB(color);
    return TRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

TColor TRGBToTColor(TRGB rgb) {
    return static_cast<TColor>(rgb.r) | static_cast<TColor>(rgb.g) << 8 | static_cast<TColor>(rgb.b) << 16;
}
