/*
 * Reads the Xft.dpi resource from a resource-manager string. It builds a temporary Xrm database,
 * looks the resource up, and parses its text as a number rounded to whole pixels per inch,
 * accepting only values within the allowed range.
 */
#include "xft_dpi.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace os {

namespace {

// Lets unique_ptr destroy the Xrm database on every return path.
struct DatabaseDeleter {
    void operator()(_XrmHashBucketRec* db) const { XrmDestroyDatabase(db); }
};
using Database = std::unique_ptr<_XrmHashBucketRec, DatabaseDeleter>;

}  // namespace

std::optional<int32_t> XftDpiFromResources(const char* resources) {
    if (resources == nullptr) return std::nullopt;
    // Xrm resolves wildcard entries such as "*dpi" the way the toolkits do.
    XrmInitialize();
    Database db(XrmGetStringDatabase(resources));
    if (!db) return std::nullopt;
    char* type = nullptr;
    XrmValue value{};
    if (!XrmGetResource(db.get(), "Xft.dpi", "Xft.Dpi", &type, &value) || value.addr == nullptr)
        return std::nullopt;
    // The value's size may count a terminating NUL; dropping it keeps the end-of-number check
    // below from failing on it.
    const std::string text(value.addr, value.size > 0 && value.addr[value.size - 1] == '\0' ? value.size - 1 : value.size);
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double dpi = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // Refuses text with no number, anything but spaces or tabs after it, or a non-finite value:
    // "96.4 " rounds to 96, while "96px" gives nothing.
    if (end == text.c_str() || (end && *end != '\0') || !std::isfinite(dpi)) return std::nullopt;
    const double rounded = std::round(dpi);
    if (rounded < kMinPixelsPerInch || rounded > kMaxPixelsPerInch) return std::nullopt;
    return static_cast<int32_t>(rounded);
}

}  // namespace os
