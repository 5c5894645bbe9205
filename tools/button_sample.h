// The bundled sample picture: a blue button with a white arrow and transparent, anti-aliased
// rounded corners, drawn with integer arithmetic only so that every run gives the same pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace sample {

constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 40;
constexpr int kButtonRadius = 10;

// Rows of RGBA, 8 bits per sample, top row first.
std::vector<std::vector<uint8_t>> ButtonRows();
// The PNG file (colour type 6, 8 bits per sample).
std::vector<uint8_t> ButtonPng();

}  // namespace sample
