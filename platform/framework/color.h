// Colours: TColor is 0x00BBGGRR; system colours carry the tag 0xFF in the high byte and are
// resolved through one table. The names a stored layout may give for a colour, the system colours'
// values and the conversion to frame pixels all live here, for forms and the image view alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/framework/components.h"

using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSystemColorTag = 0xFF000000;
constexpr TColor clBtnFace = clSystemColorTag | 15;
constexpr TColor clWindowText = clSystemColorTag | 8;
constexpr TColor clWindow = clSystemColorTag | 5;

// System colours to their RGB value (clBtnFace 0xF0F0F0, clWindowText 0x000000, clWindow
// 0xFFFFFF; an unknown system colour is black); other colours unchanged.
TColor ColorToRGB(TColor color);
// A colour as a frame pixel (0x00RRGGBB), system colours resolved.
uint32_t ColorToFramePixel(TColor color);
// The colour a stored layout names (clBlack, clRed, clBtnFace, ...); nothing for an unknown name.
std::optional<TColor> ColorFromName(std::string_view name);
// A stored colour property: a 32-bit number (system colours come as negative numbers) or a
// colour name. Nothing for any other value.
std::optional<TColor> ColorFromPropertyValue(const TPropertyValue& value);
