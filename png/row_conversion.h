// Turning one decoded row into the bitmap's layout where the decoder cannot write it directly.
// first and step select the pixels to convert (an interlace pass's columns); the others are left
// as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/color.h"

// Splits 4-byte pixels (blue, green, red, alpha) into 3-byte pixels and an alpha row.
void SplitColorAndAlpha(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, size_t width, size_t first = 0,
                        size_t step = 1);

// Expands 1-bit pixels (most significant bit first) into 3-byte pixels: a clear bit takes entry0,
// a set bit entry1.
void ExpandBitsToColors(const uint8_t* bits, uint8_t* bgr, size_t width, TRGB entry0, TRGB entry1, size_t first = 0,
                        size_t step = 1);

// Expands 1-bit pixels into one byte each: a clear bit gives `clear`, a set bit `set` (the alpha
// of a 1-bit picture with a transparency chunk).
void ExpandBitsToBytes(const uint8_t* bits, uint8_t* out, size_t width, uint8_t clear, uint8_t set, size_t first = 0,
                       size_t step = 1);

// Sets every pixel of a 3-byte row to the colour.
void FillColors(uint8_t* bgr, size_t width, TRGB color);
