// Pictures that compress like real ones, generated the same on every run: photographs, desktop
// screenshots and smooth grey ramps. Shared by the decoding benchmark and the damage tables of the
// differential tests.
#pragma once

#include <cstdint>

#include "tests/support/png_fixture.h"

namespace fixture {

// Smooth shapes with sensor-like noise: compresses like a photograph, not like a flat drawing.
PngRecipe Photo(uint32_t width, uint32_t height, bool alpha, bool interlaced);
// Windows, bars and lines of "text" in a few dozen colours (8-bit palette): a desktop screenshot.
PngRecipe Screenshot(uint32_t width, uint32_t height);
// Smooth 16-bit grey waves with a little noise.
PngRecipe Grey16(uint32_t width, uint32_t height);
// The 16-bit picture's grey levels, high bytes only: an 8-bit grey picture of the same look.
PngRecipe Grey8(uint32_t width, uint32_t height);
// The same picture with 16-bit samples: each byte v becomes v * 257 plus a little noise below.
PngRecipe Deepen(PngRecipe recipe);

}  // namespace fixture
