/*
 * Converts lengths between SDL's window units and device pixels, one axis at a time, and derives a
 * pixels-per-inch value from one axis. Every conversion multiplies in 64 bits, floor-divides, then
 * clamps to the int32 range, so large values cannot wrap.
 */
#include "output_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/os/window/xft_dpi.h"

namespace os {

namespace {

// Both lengths must be positive, because either one later becomes a divisor that FloorDivide
// expects to be above zero.
bool Usable(UnitsAndPixels axis) { return axis.Units > 0 && axis.Pixels > 0; }

int32_t Saturated(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Rounds towards minus infinity (divisor > 0), so a position left of or above the window stays there.
int64_t FloorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    // For example, -3 / 2 gives -1 with remainder -1, so the result is -2, which is floor(-1.5).
    return value % divisor < 0 ? quotient - 1 : quotient;
}

}  // namespace

// If either axis is unusable, both axes keep the 1:1 default, so a half-reported size never mixes
// two scales.
WindowScale::WindowScale(UnitsAndPixels x, UnitsAndPixels y) {
    if (Usable(x) && Usable(y)) {
        FX = x;
        FY = y;
    }
}

int32_t WindowScale::Scale(int32_t value, int32_t multiplier, int32_t divisor) {
    return Saturated(FloorDivide(int64_t{value} * multiplier, divisor));
}

// For example, 3 * 1 / 2: floor((6 + 2) / 4) = 2, so 1.5 rounds up to 2.
int32_t WindowScale::ScaleRounded(int32_t value, int32_t multiplier, int32_t divisor) {
    // Halves round up: floor((2 * value * multiplier + divisor) / (2 * divisor)).
    return Saturated(FloorDivide(2 * int64_t{value} * multiplier + divisor, 2 * int64_t{divisor}));
}

int32_t PixelsPerInchOfScale(UnitsAndPixels axis) {
    if (!Usable(axis)) return kDefaultPixelsPerInch;
    // For example, 120 units and 240 pixels give 96 * 240 / 120 = 192, which is then clamped to
    // the allowed range.
    const double dpi = std::round(static_cast<double>(kDefaultPixelsPerInch) * axis.Pixels / axis.Units);
    return static_cast<int32_t>(std::clamp<double>(dpi, kMinPixelsPerInch, kMaxPixelsPerInch));
}

}  // namespace os
