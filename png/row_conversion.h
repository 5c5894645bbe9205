// Turning one decoded row into the bitmap's layout where the decoder cannot write it directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/color.h"

// Splits width 4-byte pixels (blue, green, red, alpha) into 3-byte pixels and an alpha row.
void SplitColorAndAlpha(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, size_t width);

// Expands width 1-bit pixels (most significant bit first) into 3-byte pixels: a clear bit takes
// entry0, a set bit entry1.
void ExpandBitsToColors(const uint8_t* bits, uint8_t* bgr, size_t width, TRGB entry0, TRGB entry1);
