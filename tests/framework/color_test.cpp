// The one colour module: names, system colours, frame pixels and stored colour properties, and the
// form and the image view reading every colour name alike.
#include <gtest/gtest.h>

#include <limits>

#include "platform/framework/color.h"
#include "platform/framework/forms.h"
#include "platform/imaging/color.h"
#include "platform/imaging/image_view.h"

// A plain colour is 0x00BBGGRR and its frame pixel is 0xRRGGBB, so 0x123456 becomes 0x563412. A
// top byte of 0xFF marks a system colour, which maps to this platform's value, or to black when it
// is unknown. Any other top byte is ignored.
TEST(Colors, ColoursBecomeFramePixels) {
    const struct {
        TColor color;
        uint32_t pixel;
    } cases[] = {{clBlack, 0x000000},   {clWhite, 0xFFFFFF},      {0x0000FF, 0xFF0000},     {0xFF0000, 0x0000FF},
                 {0x123456, 0x563412},  {clBtnFace, 0xF0F0F0},    {clWindowText, 0x000000}, {clWindow, 0xFFFFFF},
                 {0xFF000063, 0x000000},  // a system colour this platform does not have
                 {0x01123456, 0x563412}}; // only the 0xFF tag marks a system colour
    for (const auto& c : cases) EXPECT_EQ(ColorToFramePixel(c.color), c.pixel) << std::hex << c.color;
    EXPECT_EQ(TColorToTRGB(clBtnFace), (TRGB{0xF0, 0xF0, 0xF0}));
    EXPECT_EQ(TColorToTRGB(0x123456), (TRGB{0x12, 0x34, 0x56}));
    // TRGBToTColor reverses TColorToTRGB for a plain colour.
    EXPECT_EQ(TRGBToTColor(TRGB{0x12, 0x34, 0x56}), 0x123456u);
}

// Names must match exactly. A change of case, a trailing space or an empty name gives no colour.
TEST(Colors, StoredLayoutsNameTheStandardAndSystemColours) {
    const struct {
        const char* name;
        std::optional<TColor> color;
    } cases[] = {
        {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000},       {"clOlive", 0x008080},
        {"clNavy", 0x800000},   {"clPurple", 0x800080}, {"clTeal", 0x808000},        {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},        {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},       {"clWhite", 0xFFFFFF},
        {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clWindow", clWindow},
        {"clred", std::nullopt}, {"clNoSuchColour", std::nullopt}, {"", std::nullopt}, {"clBlack ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorFromName(c.name), c.color) << c.name;
}

// Numbers are accepted from the int32 minimum up to the uint32 maximum, so both signed and
// unsigned stored forms decode, and one step outside either end is refused. Only identifiers are
// looked up as names: a quoted string, a boolean or a double gives no colour.
TEST(Colors, StoredColourPropertiesAreNumbersOrNames) {
    const struct {
        TPropertyValue value;
        std::optional<TColor> color;
    } cases[] = {
        {int64_t{0x123456}, 0x123456},
        {int64_t{-16777201}, clBtnFace},  // system colours are stored as negative numbers
        {int64_t{std::numeric_limits<int32_t>::min()}, 0x80000000u},
        {int64_t{std::numeric_limits<uint32_t>::max()}, 0xFFFFFFFFu},
        {int64_t{std::numeric_limits<int32_t>::min()} - 1, std::nullopt},
        {int64_t{std::numeric_limits<uint32_t>::max()} + 1, std::nullopt},
        {TIdent{"clRed"}, 0x0000FF},
        {TIdent{"clNoSuchColour"}, std::nullopt},
        {std::string("clBlack"), std::nullopt},
        {true, std::nullopt},
        {1.0, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ColorFromPropertyValue(cases[i].value), cases[i].color) << i;
}

// The same identifier goes through the form's Color and Font.Color and the view's Background, and
// all three must decode it as ColorFromName does.
TEST(Colors, FormAndImageViewReadEveryColourNameAlike) {
    for (const char* name : {"clBlack", "clRed", "clAqua", "clWhite", "clBtnFace", "clWindowText", "clWindow"}) {
        const TColor expected = *ColorFromName(name);
        TForm form(nullptr);
        ASSERT_TRUE(form.SetPropertyValue("Color", TIdent{name})) << name;
        ASSERT_TRUE(form.SetPropertyValue("Font.Color", TIdent{name})) << name;
        EXPECT_EQ(form.Color(), expected) << name;
        EXPECT_EQ(form.Font.Color, expected) << name;
        TImageView view(nullptr);
        ASSERT_TRUE(view.SetPropertyValue("Background", TIdent{name})) << name;
        EXPECT_EQ(view.Background(), expected) << name;
    }
}
