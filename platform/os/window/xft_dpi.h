// The desktop's logical resolution on X11: the Xft.dpi resource that desktop toolkits scale text
// by, as the session stored it on the display (xrdb).
#pragma once

#include <cstdint>
#include <optional>

namespace os {

constexpr int32_t kDefaultPixelsPerInch = 96;
// Values outside this range are typing mistakes in a resource file, not screens.
constexpr int32_t kMinPixelsPerInch = 24;
constexpr int32_t kMaxPixelsPerInch = 960;

// Xft.dpi from a resource-manager string (as XResourceManagerString returns it), rounded to whole
// pixels per inch; nothing when the string is null, lacks the resource or holds no sensible value.
std::optional<int32_t> XftDpiFromResources(const char* resources);

}  // namespace os
