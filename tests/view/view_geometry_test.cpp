// The view's arithmetic with plain numbers: client area, centring, zoomed sizes, wheel steps,
// zoom limits, automatic placement and layer rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/imaging/view_geometry.h"

using G = TIVViewGeometry;

// The cases show a rectangle of {1, 1, w - 1, h - 1}, with the right and bottom edges kept at
// least 1. A window of 2 x 2 or smaller, or 0 x 0, therefore gives the empty {1, 1, 1, 1}, not a
// negative width.
TEST(ViewGeometry, ClientAreaLiesInsideTheOnePixelBorder) {
    const struct {
        int32_t w, h;
        TRect expected;
    } cases[] = {
        {525, 462, {1, 1, 524, 461}}, {526, 463, {1, 1, 525, 462}}, {3, 3, {1, 1, 2, 2}},
        {2, 2, {1, 1, 1, 1}},         {1, 0, {1, 1, 1, 1}},         {0, 0, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const TRect r = G::ClientRectOf(c.w, c.h);
        EXPECT_EQ(r, c.expected) << c.w << "x" << c.h;
        EXPECT_GE(r.Width(), 0);
    }
}

// The offset is floor((client - zoomed) / 2). For example 523 and 1 give 261, 3 and 5 give
// floor(-1) = -1, and 2 and 5 give floor(-1.5) = -2. A negative half is rounded down, not towards
// zero.
TEST(ViewGeometry, CenteringOffsetIsFloorOfHalfTheRoom) {
    const struct {
        int64_t client, zoomed, expected;
    } cases[] = {
        {523, 1, 261}, {524, 1, 261}, {460, 1, 229}, {461, 1, 230}, {5, 1, 2},   {4, 1, 1},
        {4, 4, 0},     {10, 8, 1},    {3, 5, -1},    {2, 5, -2},    {0, 1, -1},  {10, 64, -27},
    };
    for (const auto& c : cases) EXPECT_EQ(G::CenteringOffset(c.client, c.zoomed), c.expected) << c.client << " " << c.zoomed;
}

// The result is length * zoom / 100 with halves rounded up: 5 at 50 gives 2.5, which becomes 3.
// Any positive length keeps at least one pixel: 2 at 0.5 gives 0.01, which becomes 1. Zero,
// negative and NaN lengths give 0, and results stop at 32768.
TEST(ViewGeometry, ZoomedLengthRoundsHalfUpAndKeepsAtLeastOnePixel) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double length, zoom;
        int64_t expected;
    } cases[] = {
        {1, 100, 1},     {1, 1, 1},      {0, 100, 0},       {-3, 100, 0},   {4, 50, 2},
        {5, 50, 3},      {3, 33, 1},     {10, 33, 3},       {4000, 33, 1320}, {3000, 400, 12000},
        {1, 6400, 64},   {7, 150, 11},   {1, 10000, 100},   {nan, 100, 0},  {2, 0.5, 1},
        {1, 3276800, 32768}, {1, 1e12, 32768},  // clamped to the upper limit
    };
    for (const auto& c : cases) EXPECT_EQ(G::ZoomedLength(c.length, c.zoom), c.expected) << c.length << " at " << c.zoom;
}

// Zoom stays within 1 to 3276800 percent, infinities go to the nearer limit, and NaN becomes 100.
TEST(ViewGeometry, ZoomIsClampedToItsLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in, expected;
    } cases[] = {{33, 33}, {0.5, 1}, {0, 1}, {-20, 1}, {7000, 7000}, {3276800, 3276800}, {3276801, 3276800},
                 {inf, 3276800}, {-inf, 1}, {std::numeric_limits<double>::quiet_NaN(), 100}};
    for (const auto& c : cases) EXPECT_EQ(G::ClampZoom(c.in), c.expected) << c.in;
}

// The step is 8 percent of the zoom, rounded, and at least 1. For example 92 gives 7.36, so 7; 19
// gives 1.52, so 2; 18 gives 1.44, so 1; and 5953 gives 476.24, so 476.
TEST(ViewGeometry, WheelStepIsEightPercentRoundedButAtLeastOne) {
    const struct {
        double zoom, expected;
    } cases[] = {{100, 8}, {92, 7}, {85, 7}, {19, 2}, {18, 1}, {12, 1}, {6, 1}, {1, 1}, {6400, 512}, {5953, 476}};
    for (const auto& c : cases) EXPECT_EQ(G::WheelStep(c.zoom), c.expected) << c.zoom;
}

// A positive step count zooms out by WheelStep of the current zoom: 100 - 8 = 92, then 92 - 7 =
// 85, then 85 - 6.8 rounded = 78. At 1 the zoom stays 1, which is why the list ends with 1 twice.
TEST(ViewGeometry, WheelTurnedAwayZoomsOutStepByStepDownToTheLimit) {
    const std::vector<double> expected = {100, 92, 85, 78, 72, 66, 61, 56, 52, 48, 44, 40, 37, 34, 31, 29, 27, 25, 23,
                                          21,  19, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1, 1};
    double zoom = 100;
    for (size_t i = 1; i < expected.size(); ++i) {
        zoom = G::WheelZoom(zoom, 1);
        EXPECT_EQ(zoom, expected[i]) << "step " << i;
    }
}

TEST(ViewGeometry, WheelTurnedTowardsZoomsInStepByStepUpToTheLimit) {
    const std::vector<double> expected = {100, 108, 117, 126, 136, 147, 159, 172, 186, 201, 217, 234};
    double zoom = 100;
    for (size_t i = 1; i < expected.size(); ++i) {
        zoom = G::WheelZoom(zoom, -1);
        EXPECT_EQ(zoom, expected[i]) << "step " << i;
    }
    // 5104 * 0.08 = 408.32, so the step is 408 and the result 5512.
    EXPECT_EQ(G::WheelZoom(5104, -1), 5512);
    EXPECT_EQ(G::WheelZoom(5953, -1), 6429);
    // 3034021 * 0.08 = 242721.68, so the step is 242722 and the result 3276743; the next step
    // passes the limit and is clamped.
    EXPECT_EQ(G::WheelZoom(3034021, -1), 3276743);
    EXPECT_EQ(G::WheelZoom(3276743, -1), 3276800) << "clamped at the upper limit";
    EXPECT_EQ(G::WheelZoom(3276800, -1), 3276800);
    // 136 steps from 100 percent reach the limit.
    EXPECT_LT(G::WheelZoom(100, -135), 3276800);
    EXPECT_EQ(G::WheelZoom(100, -136), 3276800);
}

// The cases show each step taken from the last result, not one scaled jump: 100 with 2 goes 100,
// 92, 85, and 2 with 5 reaches 1 and stays there.
TEST(ViewGeometry, SeveralWheelStepsAreTakenOneAfterTheOther) {
    const struct {
        double zoom;
        int32_t steps;
        double expected;
    } cases[] = {{100, 2, 85}, {100, -2, 117}, {100, 0, 100}, {2, 5, 1}, {100, 1000, 1}, {100, -1000, 3276800}};
    for (const auto& c : cases) EXPECT_EQ(G::WheelZoom(c.zoom, c.steps), c.expected) << c.zoom << " " << c.steps;
}

// The cases show delta / 120 truncated towards zero, except that any non-zero delta gives at least
// one step with its own sign: 119 and 130 both give 1, and 0 gives 0.
TEST(ViewGeometry, WheelDeltaCountsNotchesAndAtLeastOneStep) {
    const struct {
        int32_t delta, steps;
    } cases[] = {{120, 1}, {-120, -1}, {240, 2}, {-360, -3}, {1, 1}, {-1, -1}, {119, 1}, {130, 1}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(G::WheelSteps(c.delta), c.steps) << c.delta;
}

TEST(ViewGeometry, PlacementCascadesByFortyAndStartsAgainAtForty) {
    const struct {
        double w, h, vw, vh;
        std::vector<int32_t> offsets;  // successive results from offset 0
    } cases[] = {
        {1, 1, 523, 460, {40, 80, 120, 160, 200, 240, 280, 320, 360, 400, 40, 80}},
        {100, 100, 300, 300, {40, 80, 120, 40}},
        {10, 300, 1000, 400, {40, 40}},
        {1, 1, 92, 92, {40, 40}},
        {1, 1, 261.5, 230, {40, 80, 120, 160, 40}},  // a 523 x 460 client at 200 percent
    };
    // Each result is fed back as the next offset. For example a 100 x 100 layer in 300 x 300 goes
    // 40, 80, 120 and then starts again at 40.
    for (const auto& c : cases) {
        int32_t offset = 0;
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            const auto next = G::NextPlacement(offset, c.w, c.h, c.vw, c.vh);
            ASSERT_TRUE(next.has_value()) << c.w << "x" << c.h << " in " << c.vw << "x" << c.vh;
            EXPECT_EQ(*next, c.offsets[i]) << "placement " << i << " of " << c.w << "x" << c.h << " in " << c.vw;
            offset = *next;
        }
    }
}

// For these sizes the result is empty even though the search starts from 120, so starting again at
// 40 does not place them either.
TEST(ViewGeometry, PlacementLeavesALayerThatDoesNotFitAtTheOrigin) {
    const struct {
        double w, h, vw, vh;
    } cases[] = {{1, 1, 50, 50}, {1, 1, 91, 200}, {1, 1, 200, 91}, {500, 1, 523, 460}, {1, 400, 523, 460}};
    for (const auto& c : cases)
        EXPECT_FALSE(G::NextPlacement(120, c.w, c.h, c.vw, c.vh).has_value()) << c.w << "x" << c.h << " in " << c.vw;
}

TEST(ViewGeometry, PlacementOffsetNeverOverflows) {
    // An offset just below the int32_t maximum must give 40, not an offset that has wrapped round.
    const auto next = G::NextPlacement(std::numeric_limits<int32_t>::max() - 10, 1, 1, 1e12, 1e12);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, 40);
}

// Each expected rectangle starts at CenteringOffset of the client's width and the zoomed width,
// without the client's Left or Top added. At 400 percent the canvas is 4 wide: floor((523 - 4) /
// 2) = 259 and floor((460 - 4) / 2) = 228. With centring off, the canvas stays at 0, 0.
TEST(ViewGeometry, CanvasIsCentredInTheClientArea) {
    const struct {
        TRect client;
        int32_t canvasW, canvasH;
        double zoom;
        bool center;
        TIVRect64 expected;
    } cases[] = {
        {{1, 1, 524, 461}, 1, 1, 100, true, {261, 229, 262, 230}},   // odd width, even height
        {{1, 1, 525, 462}, 1, 1, 100, true, {261, 230, 262, 231}},   // even width, odd height
        {{1, 1, 524, 461}, 1, 1, 1, true, {261, 229, 262, 230}},     // the corner stays put at 1 percent
        {{1, 1, 524, 461}, 1, 1, 400, true, {259, 228, 263, 232}},
        {{0, 0, 10, 10}, 4, 4, 200, true, {1, 1, 9, 9}},
        {{0, 0, 10, 10}, 1, 1, 6400, true, {-27, -27, 37, 37}},    // larger than the client: still centred
        {{1, 1, 524, 461}, 1, 1, 100, false, {0, 0, 1, 1}},
        {{1, 1, 524, 461}, 0, 0, 100, true, {261, 230, 261, 230}}, // no canvas at all
    };
    for (const auto& c : cases) {
        G g;
        g.Update(c.client, c.canvasW, c.canvasH, c.zoom, c.center);
        EXPECT_EQ(g.Canvas(), c.expected) << c.client.Width() << "x" << c.client.Height() << " at " << c.zoom;
        EXPECT_EQ(g.Client(), c.client);
    }
}

// VisibleWidth is the client width times 100 divided by the zoom: 523 at 200 percent gives 261.5,
// and at 400 percent 130.75.
TEST(ViewGeometry, VisibleSizeIsTheClientDividedByTheZoomFactor) {
    const struct {
        double zoom, w, h;
    } cases[] = {{100, 523, 460}, {200, 261.5, 230}, {50, 1046, 920}, {400, 130.75, 115}};
    for (const auto& c : cases) {
        G g;
        g.Update(TRect{1, 1, 524, 461}, 1, 1, c.zoom, true);
        EXPECT_DOUBLE_EQ(g.VisibleWidth(), c.w) << c.zoom;
        EXPECT_DOUBLE_EQ(g.VisibleHeight(), c.h) << c.zoom;
    }
}

// Both edges are rounded on their own, from x * zoom / 100 and (x + w) * zoom / 100, then added to
// the canvas origin. At 200 percent the 2 x 2 canvas sits at 260, 229, and x = 1 gives 262 while x
// + w = 4 gives 6, so the right edge is 268. A width that rounds to 0 is widened to one pixel.
TEST(ViewGeometry, LayerRectangleIsCanvasOriginPlusPositionTimesZoom) {
    const struct {
        double zoom, x, y, w, h;
        TIVRect64 expected;
    } cases[] = {
        // 523 x 460 client, 1 x 1 canvas: at 100 percent the canvas sits at (261, 229).
        {100, 0, 0, 4, 3, {261, 229, 265, 232}},
        {100, -5, 2, 4, 3, {256, 231, 260, 234}},
        {200, 1, 2, 3, 3, {262, 233, 268, 239}},       // canvas 2 x 2 at (260, 229)
        {50, 3, 3, 5, 4, {263, 231, 265, 233}},        // 1.5 -> 2, 4 -> 4, 1.5 -> 2, 3.5 -> 4
        {1, 0, 0, 2, 2, {261, 229, 262, 230}},         // never thinner than one pixel
        {100, 0, 0, 0.4, 7, {261, 229, 262, 236}},
        {33, 0, 0, 4000, 3000, {261, 229, 1581, 1219}},
        // Halves round up on both sides of zero: -2.5 -> -2, -0.5 -> 0, -1.5 -> -1.
        {100, -2.5, -0.5, 3, 3, {259, 229, 262, 232}},
        {50, -5, -3, 4, 4, {259, 228, 261, 230}},
    };
    for (const auto& c : cases) {
        G g;
        g.Update(TRect{1, 1, 524, 461}, 1, 1, c.zoom, true);
        const auto r = g.LayerRect(c.x, c.y, c.w, c.h);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected) << "zoom " << c.zoom << " at " << c.x << "," << c.y;
    }
}

TEST(ViewGeometry, LayerRectangleRefusesEmptyOrNonFiniteLayersAndClampsHugeOnes) {
    G g;
    g.Update(TRect{1, 1, 524, 461}, 1, 1, 6400, true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, y, w, h;
    } refused[] = {{0, 0, 0, 5}, {0, 0, 5, -1}, {nan, 0, 5, 5}, {0, inf, 5, 5}, {0, 0, nan, 5}};
    // Layers with a zero or negative size, or any NaN or infinite value, get no rectangle at all.
    for (const auto& c : refused) EXPECT_FALSE(g.LayerRect(c.x, c.y, c.w, c.h).has_value()) << c.x << " " << c.w;

    // At 6400 percent these values would far exceed any integer. The checks only ask that the
    // result is clamped to within twice kCoordinateLimit, stays on the far side of zero, and is
    // not empty.
    const auto far = g.LayerRect(1e300, -1e300, 1e300, 1e300);
    ASSERT_TRUE(far.has_value());
    // Clamped far outside any frame, but still ordered and far from overflowing.
    EXPECT_GT(far->Left, 1'000'000'000'000);
    EXPECT_LT(far->Top, -1'000'000'000'000);
    EXPECT_LE(far->Right, 2 * G::kCoordinateLimit);
    EXPECT_GE(far->Top, -2 * G::kCoordinateLimit);
    EXPECT_FALSE(far->Empty());
}

// --- Scroll bars -------------------------------------------------------------------------------

TEST(ViewGeometry, ScrollBarThicknessGrowsWithTheScreensResolution) {
    // The thickness is 17 * dpi / 96, rounded: 120 gives 21.25, so 21; 144 gives 25.5, so 26; 72
    // gives 12.75, so 13. A dpi of 0 or below is treated as 96.
    const struct {
        int32_t dpi, expected;
    } cases[] = {{96, 17}, {120, 21}, {144, 26}, {192, 34}, {288, 51}, {72, 13}, {0, 17}, {-5, 17}};
    for (const auto& c : cases) EXPECT_EQ(G::ScrollBarThickness(c.dpi), c.expected) << c.dpi;
}

TEST(ViewGeometry, ScrollBarsShowOnceTheZoomedCanvasIsLongerThanTheClientBesideThem) {
    // The view of the layout at 96 dpi: 523 x 460 inside the border, bars 17 thick, 1 x 1 canvas.
    const TRect inside{1, 1, 524, 461};
    const struct {
        double zoom;  // the zoomed canvas is zoom / 100 pixels on each side
        bool allowH, allowV;
        bool horizontal, vertical;
        TRect client;
    } cases[] = {
        {46000, true, true, false, false, {1, 1, 524, 461}},   // 460: as high as the client
        {46100, true, true, false, true, {1, 1, 507, 461}},    // 461: a vertical bar, 506 wide beside it
        {50600, true, true, false, true, {1, 1, 507, 461}},    // 506: still fits beside the bar
        {50700, true, true, true, true, {1, 1, 507, 444}},     // 507: the vertical bar brings the horizontal
        {52300, true, true, true, true, {1, 1, 507, 444}},
        {3276800, true, true, true, true, {1, 1, 507, 444}},
        {46100, true, false, false, false, {1, 1, 524, 461}},  // only a horizontal bar allowed
        {52400, true, false, true, false, {1, 1, 524, 444}},   // 524 > 523
        {46100, false, true, false, true, {1, 1, 507, 461}},
        {100000, false, false, false, false, {1, 1, 524, 461}},
    };
    for (const auto& c : cases) {
        G g;
        g.Update(inside, 1, 1, c.zoom, true, TIVScrollSettings{c.allowH, c.allowV, 17});
        SCOPED_TRACE(std::to_string(c.zoom) + "% " + (c.allowH ? "H" : "-") + (c.allowV ? "V" : "-"));
        EXPECT_EQ(g.HorizontalBar().Visible, c.horizontal);
        EXPECT_EQ(g.VerticalBar().Visible, c.vertical);
        EXPECT_EQ(g.Client(), c.client);
        if (c.horizontal) {
            // The horizontal bar fills rows 444 to 461 under the client, and its page is the
            // client width left beside the vertical bar.
            EXPECT_EQ(g.HorizontalBar().Bounds, (TRect{1, 444, c.client.Right, 461}));
            EXPECT_EQ(g.HorizontalBar().Page, c.client.Width());
        }
        if (c.vertical) {
            EXPECT_EQ(g.VerticalBar().Bounds, (TRect{507, 1, 524, c.client.Bottom}));
            // The vertical bar's range is the full zoomed canvas length.
            EXPECT_EQ(g.VerticalBar().Range, G::ZoomedLength(1, c.zoom));
        }
        // The corner square is set only when both bars show; otherwise it is an empty rectangle.
        EXPECT_EQ(g.SizeBox(), c.horizontal && c.vertical ? (TRect{507, 444, 524, 461}) : TRect{});
    }
}

TEST(ViewGeometry, AWideCanvasBringsTheVerticalBarThroughTheHorizontalOne) {
    // 5 x 3 inside, bars 2 thick. A 6 x 1 canvas needs only the horizontal bar; 6 x 2 fits in the
    // height until that bar takes 2 rows, and the vertical bar then follows.
    const struct {
        int32_t canvasW, canvasH;
        bool horizontal, vertical;
    } cases[] = {{6, 1, true, false}, {6, 2, true, true}, {5, 3, false, false}, {4, 4, true, true}};
    for (const auto& c : cases) {
        G g;
        // With a 6 x 2 canvas, the width of 6 needs the horizontal bar, which leaves 1 row; the
        // height of 2 then needs the vertical bar too. A 5 x 3 canvas fills the area exactly and
        // needs neither.
        g.Update(TRect{0, 0, 5, 3}, c.canvasW, c.canvasH, 100, true, TIVScrollSettings{true, true, 2});
        EXPECT_EQ(g.HorizontalBar().Visible, c.horizontal) << c.canvasW << "x" << c.canvasH;
        EXPECT_EQ(g.VerticalBar().Visible, c.vertical) << c.canvasW << "x" << c.canvasH;
    }
}

TEST(ViewGeometry, BarsInAViewSmallerThanTheirThicknessTakeWhatRoomThereIs) {
    const TRect insides[] = {{1, 1, 11, 9}, {1, 1, 1, 1}, {0, 0, 3, 40}};
    for (const TRect& inside : insides) {
        G g;
        // At 10000 percent the canvas exceeds each of these areas, so both bars are wanted even
        // though they are thicker than the area. The checks only ask that the bars stay inside it
        // and the client is never negative in size.
        g.Update(inside, 1, 1, 10000, true, TIVScrollSettings{true, true, 17});
        for (const TIVScrollBar* bar : {&g.HorizontalBar(), &g.VerticalBar()}) {
            EXPECT_GE(bar->Bounds.Left, inside.Left);
            EXPECT_GE(bar->Bounds.Top, inside.Top);
            EXPECT_LE(bar->Bounds.Right, inside.Right);
            EXPECT_LE(bar->Bounds.Bottom, inside.Bottom);
        }
        EXPECT_GE(g.Client().Width(), 0);
        EXPECT_GE(g.Client().Height(), 0);
    }
}

TEST(ViewGeometry, AScrollingAxisStartsCentredAndFollowsTheAskedCentre) {
    const TRect inside{1, 1, 524, 461};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double zoom, centreX, centreY;
        int64_t positionX, positionY;
        TIVRect64 canvas;
    } cases[] = {
        // 507 wide in 506: centred as a canvas that fits would be, floor((506 - 507) / 2) = -1.
        {50700, 0.5, 0.5, 1, 32, {-1, -32, 506, 475}},
        {50700, 0, 0, 0, 0, {0, 0, 507, 507}},
        {50700, 1, 1, 1, 64, {-1, -64, 506, 443}},
        {50700, -3, 7, 0, 64, {0, -64, 507, 443}},  // limited to the range
        {50700, nan, nan, 1, 32, {-1, -32, 506, 475}},
        // 1000 in 506 x 443: 250 - 253 is limited to 0; 750 - 221.5 rounds to 529.
        {100000, 0.25, 0.75, 0, 529, {0, -529, 1000, 471}},
    };
    for (const auto& c : cases) {
        G g;
        // The position is the centre times the range minus half the page, rounded half up and
        // limited to 0 to range - page. For 1000 in 506 x 443, 750 - 221.5 = 528.5 rounds to 529.
        // The canvas is then moved by minus each position, and a NaN centre acts as 0.5.
        g.Update(inside, 1, 1, c.zoom, true, TIVScrollSettings{true, true, 17, c.centreX, c.centreY});
        SCOPED_TRACE(std::to_string(c.zoom) + "% at " + std::to_string(c.centreX) + "," + std::to_string(c.centreY));
        EXPECT_EQ(g.HorizontalBar().Position, c.positionX);
        EXPECT_EQ(g.VerticalBar().Position, c.positionY);
        EXPECT_EQ(g.Canvas(), c.canvas);
    }
}

TEST(ViewGeometry, TheCentreIsKeptAsAskedUnlessLimitedAndIsTheMiddleWithoutABar) {
    const TRect inside{1, 1, 524, 461};
    G g;
    // With no horizontal bar, ScrollCentreX reports 0.5 instead of the asked 0.1, and the canvas
    // is centred across the 506 columns left beside the vertical bar.
    g.Update(inside, 1, 1, 46100, true, TIVScrollSettings{true, true, 17, 0.1, 0.5});
    EXPECT_FALSE(g.HorizontalBar().Visible);
    EXPECT_EQ(g.ScrollCentreX(), 0.5);
    EXPECT_EQ(g.Canvas().Left, G::CenteringOffset(506, 461));
    // 1000 in 506 x 443: 0.3 stands at position 47, inside the range; 0.0001 is limited to 0.
    g.Update(inside, 1, 1, 100000, true, TIVScrollSettings{true, true, 17, 0.3, 0.0001});
    EXPECT_EQ(g.HorizontalBar().Position, 47);
    EXPECT_EQ(g.ScrollCentreX(), 0.3) << "kept exactly, so zooming does not drift";
    EXPECT_EQ(g.VerticalBar().Position, 0);
    EXPECT_DOUBLE_EQ(g.ScrollCentreY(), 221.5 / 1000) << "a limited position gives its own centre";
}

TEST(ViewGeometry, PositionsAndCentresConvertBothWaysWithoutDrift) {
    const struct {
        int64_t page, range;
    } axes[] = {{506, 507}, {443, 507}, {523, 52300}, {1090, 1 << 20}, {460, int64_t{1} << 40}};
    for (const auto& a : axes) {
        const int64_t max = a.range - a.page;
        for (const int64_t position : {int64_t{0}, int64_t{1}, max / 3, max / 2, max - 1, max}) {
            if (position < 0) continue;
            // The positions run from 0 to max. CentreOfPosition and PositionOfCentre must invert
            // each other exactly, even on a range of 2^40, where rounding could otherwise shift
            // the position.
            const double centre = G::CentreOfPosition(position, a.page, a.range);
            EXPECT_EQ(G::PositionOfCentre(centre, a.page, a.range), position) << a.page << "/" << a.range;
        }
        // A centre of 0.5 gives (range - page) / 2 = max / 2, and rounding half up makes that (max
        // + 1) / 2 in integers; for 506 in 507 it is 1.
        EXPECT_EQ(G::PositionOfCentre(0.5, a.page, a.range), (max + 1) / 2) << "the middle rounds half up";
    }
}
