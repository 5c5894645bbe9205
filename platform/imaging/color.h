// Colours: TColor is 0x00BBGGRR; system colours are tagged values resolved through one table.
#pragma once

#include <cstdint>

using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSystemColorTag = 0xFF000000;
constexpr TColor clBtnFace = clSystemColorTag | 15;
constexpr TColor clWindowText = clSystemColorTag | 8;

// The 3-byte colour record: blue first, then green, then red.
struct TRGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);

// System colours to their RGB value (clBtnFace 0xF0F0F0, clWindowText 0x000000); others unchanged.
TColor ColorToRGB(TColor color);
TRGB TColorToTRGB(TColor color);
TColor TRGBToTColor(TRGB rgb);
