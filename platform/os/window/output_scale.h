// Dense outputs under SDL: SDL measures a window in its own units, which on a scaled Wayland
// output are the compositor's logical pixels (two device pixels each at scale 2), while the window
// layer speaks device pixels throughout. On X11 both are the same.
#pragma once

#include <cstdint>

namespace os {

// One axis of a window: its length in SDL's units and in device pixels.
struct UnitsAndPixels {
    int32_t Units = 1;
    int32_t Pixels = 1;
};

// A window's scale, per axis; 1:1 until SDL reports both lengths.
class WindowScale {
public:
    WindowScale() = default;
    WindowScale(UnitsAndPixels x, UnitsAndPixels y);
    // SDL units to device pixels (a pointer position, a window size); rounded down, so a position
    // stays inside the window.
    int32_t XToPixels(int32_t units) const { return Scale(units, FX.Pixels, FX.Units); }
    int32_t YToPixels(int32_t units) const { return Scale(units, FY.Pixels, FY.Units); }
    // Device pixels to SDL units, to the nearest (a client size to ask for).
    int32_t XToUnits(int32_t pixels) const { return ScaleRounded(pixels, FX.Units, FX.Pixels); }
    int32_t YToUnits(int32_t pixels) const { return ScaleRounded(pixels, FY.Units, FY.Pixels); }

private:
    static int32_t Scale(int32_t value, int32_t multiplier, int32_t divisor);
    static int32_t ScaleRounded(int32_t value, int32_t multiplier, int32_t divisor);
    UnitsAndPixels FX, FY;
};

// The desktop's logical resolution on Wayland: 96 pixels per inch times the output's scale (scale
// 2 = 192), from the lengths of a window on it; 96 when SDL reports nothing usable.
int32_t PixelsPerInchOfScale(UnitsAndPixels axis);

}  // namespace os
