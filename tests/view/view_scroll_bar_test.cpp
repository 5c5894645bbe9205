// A scroll bar's parts with plain numbers: arrows, track and thumb, hit tests and the thumb drag.
#include <gtest/gtest.h>

#include "platform/imaging/view_scroll_bar.h"

namespace {

// Sets the numbers directly with no clamping, so a position past the end reaches Thumb as given.
TIVScrollBar Bar(bool vertical, const TRect& bounds, int64_t page, int64_t range, int64_t position) {
    TIVScrollBar bar;
    bar.Visible = true;
    bar.Vertical = vertical;
    bar.Bounds = bounds;
    bar.Range = range;
    bar.Page = page;
    bar.Position = position;
    return bar;
}

// The bars of the layout's view at 96 dpi with both shown: the horizontal one 506 x 17 at
// (1, 444), the vertical one 17 x 443 at (507, 1).
TIVScrollBar Horizontal(int64_t range, int64_t position) { return Bar(false, {1, 444, 507, 461}, 506, range, position); }
// Each bar's page equals its length in pixels: 506 across, 443 down.
TIVScrollBar Vertical(int64_t range, int64_t position) { return Bar(true, {507, 1, 524, 444}, 443, range, position); }

TEST(ViewScrollBar, ArrowsAreSquareAndTheThumbShowsThePageAndPosition) {
    // Middle case: positions run 0..1012 - 506 = 506 and the thumb moves over 472 - 236 = 236
    // pixels, so 253 puts it at 18 + 236 * 253 / 506 = 136. One pixel of range gives 472 * 506 /
    // 507 = 471. The huge range would give no length, so the thumb is held at 17 / 2 = 8.
    // Vertically the maximum position is 64, so the thumb ends at 427 and starts at 70.
    const struct {
        const char* name;
        TIVScrollBar bar;
        TRect thumb;
    } cases[] = {
        // Track 18 .. 490 (472 long); thumb 472 * 506 / 1012 = 236 long.
        {"start", Horizontal(1012, 0), {18, 444, 254, 461}},
        {"middle", Horizontal(1012, 253), {136, 444, 372, 461}},
        {"end", Horizontal(1012, 506), {254, 444, 490, 461}},
        {"past the end is drawn at the end", Horizontal(1012, 9999), {254, 444, 490, 461}},
        {"one pixel of range", Horizontal(507, 1), {19, 444, 490, 461}},  // 471 long
        {"a huge range keeps a thumb of half the thickness", Horizontal(int64_t{1} << 40, 0), {18, 444, 26, 461}},
        // Track 18 .. 427 (409 long); thumb 409 * 443 / 507 = 357 long.
        {"vertical", Vertical(507, 64), {507, 70, 524, 427}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bar.Thumb(), c.thumb) << c.name;
        if (c.bar.Vertical) {
            EXPECT_EQ(c.bar.ArrowBack(), (TRect{507, 1, 524, 18})) << c.name;
            EXPECT_EQ(c.bar.ArrowForward(), (TRect{507, 427, 524, 444})) << c.name;
        } else {
            EXPECT_EQ(c.bar.ArrowBack(), (TRect{1, 444, 18, 461})) << c.name;
            EXPECT_EQ(c.bar.ArrowForward(), (TRect{490, 444, 507, 461})) << c.name;
            EXPECT_EQ(c.bar.Track(), (TRect{18, 444, 490, 461})) << c.name;
        }
    }
}

TEST(ViewScrollBar, AShortBarSharesItsLengthBetweenTheArrowsAndHasNoThumb) {
    // Under 34 pixels, twice the thickness, each arrow takes half: 30 gives 15 and 15. At 41 the
    // arrows keep 17 each, leaving a 7-pixel track, under the 8 a thumb needs. A length of 1
    // leaves both arrows empty.
    const struct {
        int32_t length;
        TRect back, forward;
    } cases[] = {{30, {0, 0, 15, 17}, {15, 0, 30, 17}}, {34, {0, 0, 17, 17}, {17, 0, 34, 17}},
                 {41, {0, 0, 17, 17}, {24, 0, 41, 17}}, {1, {}, {}}};
    for (const auto& c : cases) {
        const TIVScrollBar bar = Bar(false, {0, 0, c.length, 17}, c.length, 1000, 0);
        EXPECT_EQ(bar.ArrowBack(), c.back) << c.length;
        EXPECT_EQ(bar.ArrowForward(), c.forward) << c.length;
        EXPECT_EQ(bar.Thumb(), TRect{}) << c.length << ": a track shorter than half the thickness holds no thumb";
        EXPECT_EQ(bar.PositionForThumbAt(20), 0) << c.length;
    }
}

TEST(ViewScrollBar, PointsFallOnTheirParts) {
    const TIVScrollBar bar = Horizontal(1012, 253);  // thumb 136 .. 372
    // Edges are exclusive: x = 17 is the last arrow pixel, 507 lies past the bar, and rows 443 and
    // 461 fall just outside it.
    const struct {
        int32_t x, y;
        TIVScrollBarPart part;
    } cases[] = {
        {1, 444, TIVScrollBarPart::LineBack},      {17, 460, TIVScrollBarPart::LineBack},
        {18, 450, TIVScrollBarPart::PageBack},     {135, 450, TIVScrollBarPart::PageBack},
        {136, 450, TIVScrollBarPart::Thumb},       {371, 450, TIVScrollBarPart::Thumb},
        {372, 450, TIVScrollBarPart::PageForward}, {489, 450, TIVScrollBarPart::PageForward},
        {490, 450, TIVScrollBarPart::LineForward}, {506, 460, TIVScrollBarPart::LineForward},
        {507, 450, TIVScrollBarPart::None},        {100, 443, TIVScrollBarPart::None},
        {100, 461, TIVScrollBarPart::None},        {0, 450, TIVScrollBarPart::None},
    };
    for (const auto& c : cases) EXPECT_EQ(bar.PartAt(c.x, c.y), c.part) << c.x << "," << c.y;
    TIVScrollBar hidden = bar;
    hidden.Visible = false;
    EXPECT_EQ(hidden.PartAt(200, 450), TIVScrollBarPart::None);
}

TEST(ViewScrollBar, ADraggedThumbStandsForThePositionItIsDrawnAt) {
    const TIVScrollBar bar = Horizontal(1012, 0);  // thumb 236 long, 236 pixels of room for 506 positions
    // 236 pixels of room for 506 positions. Start 19 maps to 3: with the thumb drawn at 18 + 236 *
    // p / 506 rounded down, p = 2 still draws at 18 and p = 3 is the first at 19. Starts before 18
    // or past 254 clamp to the ends, as the redrawn thumb shows.
    const struct {
        int32_t thumbStart;
        int64_t position;
    } cases[] = {{18, 0}, {0, 0}, {19, 3}, {136, 253}, {254, 506}, {400, 506}};
    for (const auto& c : cases) {
        const int64_t position = bar.PositionForThumbAt(c.thumbStart);
        EXPECT_EQ(position, c.position) << c.thumbStart;
        TIVScrollBar moved = bar;
        moved.Position = position;
        EXPECT_EQ(moved.Thumb().Left, std::clamp(c.thumbStart, 18, 254)) << c.thumbStart;
    }
    // A huge range: every pixel of room stands for many positions, the last one for the end.
    const TIVScrollBar huge = Horizontal(int64_t{1} << 40, 0);
    // The 8-pixel thumb leaves 472 - 8 = 464 pixels of room, from 18 to 482; 482 is the last and
    // gives MaxPosition.
    EXPECT_EQ(huge.PositionForThumbAt(482), huge.MaxPosition());
    EXPECT_EQ(huge.PositionForThumbAt(250), (huge.MaxPosition() + 1) / 2);  // halfway through 464 pixels
}

TEST(ViewScrollBar, ALineIsATenthOfThePageAndNeverLessThanAPixel) {
    TIVScrollBar bar = Horizontal(1012, 0);
    // 506 / 10 = 50.
    EXPECT_EQ(bar.LineStep(), 50);
    EXPECT_EQ(bar.PageStep(), 506);
    bar.Page = 7;
    // 7 / 10 is 0, raised to one.
    EXPECT_EQ(bar.LineStep(), 1);
    bar.Page = 0;
    // A zero page still steps by one.
    EXPECT_EQ(bar.PageStep(), 1);
}

}  // namespace
