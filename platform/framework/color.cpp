/*
 * Turns the colour names and property values of stored layouts into TColor values, and resolves
 * colours for drawing. System colours carry a tag and map to fixed values, and frame pixels
 * reverse the 0x00BBGGRR byte order.
 */
#include "color.h"

#include <limits>
#include <utility>

namespace {

// The colour names stored layouts use: the sixteen standard colours and the system colours.
constexpr std::pair<std::string_view, TColor> kColorNames[] = {
    {"clBlack", 0x000000},     {"clMaroon", 0x000080},      {"clGreen", 0x008000},  {"clOlive", 0x008080},
    {"clNavy", 0x800000},      {"clPurple", 0x800080},      {"clTeal", 0x808000},   {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},    {"clRed", 0x0000FF},         {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF},     {"clAqua", 0xFFFF00},   {"clWhite", 0xFFFFFF},
    {"clBtnFace", clBtnFace},  {"clWindowText", clWindowText}, {"clWindow", clWindow},
};

// The system colours' values (0x00BBGGRR) on this platform.
constexpr std::pair<TColor, TColor> kSystemColors[] = {
    {clBtnFace, 0xF0F0F0},
    {clWindowText, 0x000000},
    {clWindow, 0xFFFFFF},
};

}  // namespace

TColor ColorToRGB(TColor color) {
    // A value without every tag bit set is a plain colour and passes through unchanged; a tagged
    // value missing from the table gives black.
    if ((color & clSystemColorTag) != clSystemColorTag) return color;
    for (const auto& [tagged, rgb] : kSystemColors)
        if (tagged == color) return rgb;
    return clBlack;
}

uint32_t ColorToFramePixel(TColor color) {
    const TColor c = ColorToRGB(color);
    // Swaps the outer bytes, so 0x0000FF, red, becomes 0xFF0000; any top byte is dropped.
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

std::optional<TColor> ColorFromName(std::string_view name) {
    // A linear search that needs an exact, case-sensitive match of the whole name.
    for (const auto& [text, color] : kColorNames)
        if (text == name) return color;
    return std::nullopt;
}

std::optional<TColor> ColorFromPropertyValue(const TPropertyValue& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
        // Both the int32 and the uint32 ranges are accepted, so -1 becomes 0xFFFFFFFF through the
        // unsigned cast.
        if (*i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        return static_cast<TColor>(static_cast<uint32_t>(*i));
    }
    if (const auto* id = std::get_if<TIdent>(&value)) return ColorFromName(id->Name);
    return std::nullopt;
}
