// The software renderer on small bitmaps, checked pixel by pixel: fills, pixel formats,
// nearest-neighbour scaling, clipping, alpha and opacity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/imaging/view_renderer.h"
#include "tests/view/blend_reference.h"

namespace {

// Fill for pixels that must stay untouched; a pixel still holding it was never written by the
// renderer.
constexpr uint32_t kSentinel = 0x5A5A5A;

// Owns the pixels and a buffer over them whose stride equals the width. A copied Frame gets its
// own vector, but its buffer still points at the original's data, so a copy must re-point
// buffer.Pixels before it is drawn into.
struct Frame {
    Frame(int32_t w, int32_t h, uint32_t fill = kSentinel) : pixels(static_cast<size_t>(w * h), fill) {
        buffer = TPixelBuffer{pixels.data(), w, h, w};
    }
    // Row-major lookup: (2, 1) in a 6-wide frame is index 1 * 6 + 2 = 8.
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * buffer.Width + x)]; }
    // The clip covering the whole frame, so only the destination and the frame's edges limit
    // drawing.
    TRect Whole() const { return TRect{0, 0, buffer.Width, buffer.Height}; }
    std::vector<uint32_t> pixels;
    TPixelBuffer buffer;
};

// A 24-bit bitmap from 0x00RRGGBB values, row by row.
void Fill24(TIVBitmap& b, int32_t w, int32_t h, const std::vector<uint32_t>& rgb) {
    ASSERT_TRUE(b.Allocate(w, h, iv24RGB));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Each pixel is stored blue, green, red: 0x302010 becomes the bytes 0x10, 0x20, 0x30,
            // the order the iv24RGB case below reads back.
            const uint32_t c = rgb[static_cast<size_t>(y * w + x)];
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
}

// Turns an origin and size into edges with exclusive right and bottom: At(1, 1, 4, 4) is {1, 1, 5,
// 5}.
TIVRect64 At(int64_t x, int64_t y, int64_t w, int64_t h) { return TIVRect64{x, y, x + w, y + h}; }

}  // namespace

TEST(ViewRenderer, FillTouchesOnlyTheRectangleInsideClipAndFrame) {
    Frame f(6, 4);
    // Dest {-2, -2, 3, 2} meets clip {1, 0, 6, 4} in columns 1..2 and rows 0..1, since right and
    // bottom are exclusive, so only those four pixels change.
    TIVViewRenderer::FillRect(f.buffer, TRect{1, 0, 6, 4}, TIVRect64{-2, -2, 3, 2}, 0x112233);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(f.At(x, y), (x >= 1 && x < 3 && y < 2) ? 0x112233u : kSentinel) << x << "," << y;
    // A rectangle wholly outside the frame touches nothing.
    TIVViewRenderer::FillRect(f.buffer, f.Whole(), TIVRect64{6, 0, 100, 4}, 0);
    // This destination's top edge is 4, the frame height, so it covers no row although it spans
    // every column.
    TIVViewRenderer::FillRect(f.buffer, f.Whole(), TIVRect64{-100, 4, 100, 9}, 0);
    EXPECT_EQ(f.At(5, 3), kSentinel);
}

TEST(ViewRenderer, FrameDrawsTheOutlineOnly) {
    Frame f(6, 5);
    // The outline lies inside the rectangle; with exclusive right and bottom its edges fall on
    // columns 1 and 4 and rows 1 and 4.
    TIVViewRenderer::FrameRect(f.buffer, f.Whole(), TIVRect64{1, 1, 5, 5}, 0xABCDEF);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 5;
            const bool edge = inside && (x == 1 || x == 4 || y == 1 || y == 4);
            EXPECT_EQ(f.At(x, y), edge ? 0xABCDEFu : kSentinel) << x << "," << y;
        }
}

TEST(ViewRenderer, EveryPixelFormatIsConverted) {
    struct Case {
        const char* name;
        TIVPixelFormat format;
        int32_t width;
        // Each stored row must hold at least RowLen bytes, since that many are copied; ten 1-bit
        // pixels take two bytes.
        std::vector<std::vector<uint8_t>> rows;  // two rows as stored
        std::vector<std::pair<int, TRGB>> palette;
        std::vector<uint32_t> expected;  // 0x00RRGGBB, row by row
    };
    // White and black, the only colours a 1-bit pixel turns into.
    const uint32_t W = 0xFFFFFF, K = 0;
    // Worked reads: iv16gray keeps the second byte of each pair, so 0x34, 0x12 shows as 0x121212.
    // The first value of a TRGB lands in the lowest byte, so entry 0's {1, 2, 3} shows as
    // 0x030201. iv1g takes bits from the top, so 0b10110000 gives white, black, white, white, and
    // the second byte's top two bits finish the ten-pixel row.
    const Case cases[] = {
        {"iv24RGB blue-green-red", iv24RGB, 3,
         {{0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 0xAA, 0xBB, 0xCC}, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF}},
         {},
         {0x030201, 0x302010, 0xCCBBAA, 0x000000, 0xFFFFFF, 0xFF0000}},
        {"iv8g", iv8g, 3, {{0x00, 0x7F, 0xFF}, {0x12, 0x34, 0x56}}, {},
         {0x000000, 0x7F7F7F, 0xFFFFFF, 0x121212, 0x343434, 0x565656}},
        {"iv16gray low byte first", iv16gray, 3,
         {{0xFF, 0x00, 0x00, 0x80, 0x34, 0x12}, {0x00, 0xFF, 0xFF, 0xFF, 0x01, 0x01}}, {},
         {0x000000, 0x808080, 0x121212, 0xFFFFFF, 0xFFFFFF, 0x010101}},
        {"iv8p through the palette", iv8p, 3, {{0, 1, 7}, {255, 7, 0}},
         {{0, TRGB{1, 2, 3}}, {1, TRGB{0x10, 0x20, 0x30}}, {7, TRGB{0xFF, 0, 0}}, {255, TRGB{0, 0, 0xFF}}},
         {0x030201, 0x302010, 0x0000FF, 0xFF0000, 0x0000FF, 0x030201}},
        {"iv1g most significant bit first", iv1g, 10, {{0b10110000, 0b01000000}, {0b00000000, 0b10000000}}, {},
         {W, K, W, W, K, K, K, K, K, W, K, K, K, K, K, K, K, K, W, K}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIVBitmap b;
        ASSERT_TRUE(b.Allocate(c.width, 2, c.format));
        // Raw bytes go straight into the rows, so the expectations check the renderer's own
        // decoding of each format.
        for (int32_t y = 0; y < 2; ++y) std::memcpy(b.ScanLine(y), c.rows[y].data(), b.RowLen());
        // Only the iv8p case lists entries; the other formats ignore the palette.
        for (const auto& [index, rgb] : c.palette) b.SetPaletteEntry(index, rgb);
        // Two pixels wider and taller than the picture, which is drawn at (1, 1), leaving a
        // one-pixel border whose opposite corners are checked below.
        Frame f(c.width + 2, 4);
        TIVViewRenderer r;
        // The destination has the bitmap's own size, so each source pixel maps to exactly one
        // frame pixel.
        r.DrawBitmap(f.buffer, f.Whole(), b, At(1, 1, c.width, 2), 255, true);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                EXPECT_EQ(f.At(x + 1, y + 1), c.expected[static_cast<size_t>(y * c.width + x)]) << x << "," << y;
        EXPECT_EQ(f.At(0, 0), kSentinel);
        EXPECT_EQ(f.At(c.width + 1, 3), kSentinel);
    }
}

TEST(ViewRenderer, DoubleSizeRepeatsEachPixelInATwoByTwoBlock) {
    const uint32_t A = 0x110000, B = 0x002200, C = 0x000033, D = 0x444444, s = kSentinel;
    TIVBitmap b;
    // A 2 x 2 picture into a 4 x 4 destination at (1, 1): frame column x reads source column (x -
    // 1) * 2 / 4, so each source pixel fills a 2 x 2 block.
    Fill24(b, 2, 2, {A, B, C, D});
    Frame f(6, 6);
    TIVViewRenderer r;
    r.DrawBitmap(f.buffer, f.Whole(), b, At(1, 1, 4, 4), 255, true);
    const uint32_t expected[6][6] = {{s, s, s, s, s, s}, {s, A, A, B, B, s}, {s, A, A, B, B, s},
                                     {s, C, C, D, D, s}, {s, C, C, D, D, s}, {s, s, s, s, s, s}};
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(f.At(x, y), expected[y][x]) << x << "," << y;
}

TEST(ViewRenderer, ReducedSizesPickTheLeftmostSourcePixelOfEachStep) {
    // Source pixel (x, y) has the grey value 16 * (x + 4 * y).
    TIVBitmap b;
    ASSERT_TRUE(b.Allocate(4, 4, iv8g));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(16 * (x + 4 * y));
    // The expected colour of a grey pixel: its value in all three channels, e.g. (1, 1) is 16 * 5
    // = 80, shown as 0x505050.
    auto grey = [](int x, int y) { return static_cast<uint32_t>(16 * (x + 4 * y)) * 0x010101u; };
    // The source column is the destination column times the source width over the destination
    // width, rounded down: for 3 columns that is 0, 4/3 -> 1 and 8/3 -> 2; for 2 rows it is 0 and
    // 4/2 = 2.
    const struct {
        int64_t w, h;
        std::vector<std::pair<int, int>> sources;  // row by row
    } cases[] = {
        {2, 2, {{0, 0}, {2, 0}, {0, 2}, {2, 2}}},  // 50 percent
        {3, 1, {{0, 0}, {1, 0}, {2, 0}}},          // 4 -> 3 columns: 0, 4/3, 8/3
        {1, 2, {{0, 0}, {0, 2}}},
    };
    for (const auto& c : cases) {
        Frame f(4, 4);
        TIVViewRenderer r;
        r.DrawBitmap(f.buffer, f.Whole(), b, At(0, 0, c.w, c.h), 255, true);
        for (int64_t y = 0; y < c.h; ++y)
            for (int64_t x = 0; x < c.w; ++x) {
                const auto [sx, sy] = c.sources[static_cast<size_t>(y * c.w + x)];
                EXPECT_EQ(f.At(static_cast<int32_t>(x), static_cast<int32_t>(y)), grey(sx, sy))
                    << c.w << "x" << c.h << " at " << x << "," << y;
            }
        // No case is wider than 3 or taller than 2, so (3, 3) must keep the sentinel.
        EXPECT_EQ(f.At(3, 3), kSentinel);
    }
}

TEST(ViewRenderer, DrawingStopsAtTheClipOnEverySide) {
    // 4 x 4 source with a distinct colour per pixel, drawn at 100 percent.
    std::vector<uint32_t> src;
    // Sixteen values from 0x010203 to 0x102030; no byte carries into the next, so each pixel's
    // colour is unique.
    for (uint32_t i = 0; i < 16; ++i) src.push_back(0x010203 * (i + 1));
    TIVBitmap b;
    Fill24(b, 4, 4, src);
    // In the first case dest {3, 2, 7, 6} inside clip {1, 1, 5, 4} shows columns 3..4 and rows
    // 2..3, i.e. source pixels (0..1, 0..1). The clips reaching -10 and 100 go past the 6 x 5
    // frame, so drawing must also stop at the frame's own edges.
    const struct {
        const char* name;
        TIVRect64 dest;
        TRect clip;
    } cases[] = {
        {"cut off right and bottom", At(3, 2, 4, 4), TRect{1, 1, 5, 4}},
        {"starts above and left of the frame", At(-2, -1, 4, 4), TRect{0, 0, 6, 5}},
        {"clip wider than the frame", At(4, 3, 4, 4), TRect{-10, -10, 100, 100}},
        {"clip wider than the frame, picture starting before it", At(-2, -1, 4, 4), TRect{-10, -10, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(6, 5);
        TIVViewRenderer r;
        r.DrawBitmap(f.buffer, c.clip, b, c.dest, 255, true);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const bool inClip = x >= c.clip.Left && x < c.clip.Right && y >= c.clip.Top && y < c.clip.Bottom;
                const bool inDest = x >= c.dest.Left && x < c.dest.Right && y >= c.dest.Top && y < c.dest.Bottom;
                // The source index is the offset from the destination's corner, unscaled: frame
                // (4, 3) with dest at (3, 2) reads source (1, 1), index 5.
                const uint32_t expected =
                    inClip && inDest ? src[static_cast<size_t>((y - c.dest.Top) * 4 + (x - c.dest.Left))] : kSentinel;
                EXPECT_EQ(f.At(x, y), expected) << x << "," << y;
            }
    }
}

TEST(ViewRenderer, AlphaBlendsOverWhatLiesBelow) {
    const uint32_t src = 0x4080C0;
    TIVBitmap b;
    Fill24(b, 3, 1, {src, src, src});
    // A non-null plane is needed before per-pixel alpha can be written.
    TIVBitmap* alpha = b.AlphaChannel();
    ASSERT_NE(alpha, nullptr);
    alpha->ScanLine(0)[0] = 0;
    alpha->ScanLine(0)[1] = 128;
    alpha->ScanLine(0)[2] = 255;
    // The plane takes effect only while FullyOpaque is false; the later test shows a set flag
    // makes the stored alpha ignored.
    alpha->FullyOpaque = false;
    for (const uint32_t below : {0x000000u, 0xFFFFFFu, 0x102030u}) {
        Frame f(3, 1, below);
        TIVViewRenderer r;
        r.DrawBitmap(f.buffer, f.Whole(), b, At(0, 0, 3, 1), 255, true);
        EXPECT_EQ(f.At(0, 0), below) << "alpha 0 leaves what lies below";
        // The half-covered pixel must equal ReferenceBlend at coverage 128 for each backdrop.
        EXPECT_EQ(f.At(1, 0), ReferenceBlend(src, below, 128)) << std::hex << below;
        EXPECT_EQ(f.At(2, 0), src) << "alpha 255 covers";
    }
    // Black below: the mid value is the picture scaled by 128/255.
    Frame f(3, 1, 0);
    TIVViewRenderer r;
    r.DrawBitmap(f.buffer, f.Whole(), b, At(0, 0, 3, 1), 255, true);
    // Each channel times 128/255: 0x40 -> 32.1, 0x80 -> 64.3, 0xC0 -> 96.4, which round to 0x20,
    // 0x40 and 0x60.
    EXPECT_EQ(f.At(1, 0), 0x204060u);
}

TEST(ViewRenderer, AlphaAndOpacityFollowTheScaledPixels) {
    // 4 x 1 source, each pixel its own colour and alpha, drawn at 200 and 50 percent.
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // Per source pixel: opaque, about half, clear and about a quarter.
    const uint8_t alphas[4] = {255, 128, 0, 64};
    const uint32_t below = 0x204080;
    TIVBitmap b;
    Fill24(b, 4, 1, {colours[0], colours[1], colours[2], colours[3]});
    TIVBitmap* alpha = b.AlphaChannel();
    ASSERT_NE(alpha, nullptr);
    std::memcpy(alpha->ScanLine(0), alphas, 4);
    alpha->FullyOpaque = false;
    const struct {
        int64_t w, h;
        uint8_t opacity;
    } cases[] = {{8, 2, 255}, {8, 2, 100}, {2, 1, 255}, {2, 1, 200}, {4, 3, 128}};
    for (const auto& c : cases) {
        Frame f(8, 3, below);
        TIVViewRenderer r;
        r.DrawBitmap(f.buffer, f.Whole(), b, At(0, 0, c.w, c.h), c.opacity, true);
        for (int64_t y = 0; y < c.h; ++y)
            for (int64_t x = 0; x < c.w; ++x) {
                // The nearest source column as the renderer picks it: at width 8, x = 5 gives 20 /
                // 8 = 2, the blue pixel with alpha 0; at width 2, x = 1 also gives 2.
                const int64_t sx = x * 4 / c.w;
                // Alpha times opacity over 255, rounded: alpha 128 at opacity 100 gives 50.2 ->
                // 50.
                const uint32_t coverage =
                    static_cast<uint32_t>(std::lround(alphas[sx] * static_cast<double>(c.opacity) / 255.0));
                EXPECT_EQ(f.At(static_cast<int32_t>(x), static_cast<int32_t>(y)),
                          ReferenceBlend(colours[sx], below, coverage))
                    << c.w << "x" << c.h << " opacity " << int(c.opacity) << " at " << x << "," << y;
            }
        // Every case leaves (7, 2) alone: the 8-wide cases stop at row 1 and the 3-high one at
        // column 3.
        EXPECT_EQ(f.At(7, 2), below) << "outside the destination";
    }
}

TEST(ViewRenderer, AlphaIsIgnoredWhenDisabledOrCarryingNothing) {
    const uint32_t src = 0x4080C0, below = 0x102030;
    TIVBitmap b;
    Fill24(b, 2, 1, {src, src});
    TIVBitmap* alpha = b.AlphaChannel();
    ASSERT_NE(alpha, nullptr);
    alpha->ScanLine(0)[0] = 0;
    alpha->ScanLine(0)[1] = 128;
    alpha->FullyOpaque = false;
    {
        Frame f(2, 1, below);
        TIVViewRenderer r;
        // With the last argument false the plane is skipped, so even alpha 0 draws the picture.
        r.DrawBitmap(f.buffer, f.Whole(), b, At(0, 0, 2, 1), 255, false);
        EXPECT_EQ(f.At(0, 0), src);
        EXPECT_EQ(f.At(1, 0), src);
    }
    // With alpha enabled but the plane flagged fully opaque, the stored 0 and 128 are ignored too.
    alpha->FullyOpaque = true;
    {
        Frame f(2, 1, below);
        TIVViewRenderer r;
        r.DrawBitmap(f.buffer, f.Whole(), b, At(0, 0, 2, 1), 255, true);
        EXPECT_EQ(f.At(0, 0), src);
        EXPECT_EQ(f.At(1, 0), src);
    }
}

TEST(ViewRenderer, OpacityScalesCoverage) {
    const uint32_t src = 0xC08040, below = 0x204060;
    const struct {
        uint8_t opacity;
        int alpha;  // -1: no alpha plane
        uint32_t coverage;
    } cases[] = {{128, -1, 128}, {255, -1, 255}, {0, -1, 0}, {128, 128, 64}, {255, 128, 128}, {128, 255, 128}, {200, 0, 0}};
    for (const auto& c : cases) {
        TIVBitmap b;
        Fill24(b, 1, 1, {src});
        if (c.alpha >= 0) {
            TIVBitmap* alpha = b.AlphaChannel();
            ASSERT_NE(alpha, nullptr);
            alpha->ScanLine(0)[0] = static_cast<uint8_t>(c.alpha);
            alpha->FullyOpaque = false;
        }
        Frame f(1, 1, below);
        TIVViewRenderer r;
        r.DrawBitmap(f.buffer, f.Whole(), b, At(0, 0, 1, 1), c.opacity, true);
        EXPECT_EQ(f.At(0, 0), ReferenceBlend(src, below, c.coverage)) << int(c.opacity) << " " << c.alpha;
    }
}

TEST(ViewRenderer, NothingIsDrawnForEmptyBitmapsOrDestinations) {
    TIVBitmap filled;
    Fill24(filled, 2, 2, {1, 2, 3, 4});
    TIVBitmap empty;
    // Cases: a bitmap with no pixels; a zero-width destination; right and bottom before left and
    // top; a destination starting at x = 5, past the 4-wide frame; and one ending at y = 0, above
    // it.
    const struct {
        TIVBitmap* bitmap;
        TIVRect64 dest;
    } cases[] = {{&empty, At(0, 0, 2, 2)}, {&filled, At(1, 1, 0, 2)}, {&filled, TIVRect64{2, 2, 1, 1}},
                 {&filled, At(5, 0, 2, 2)}, {&filled, At(0, -2, 2, 2)}};
    for (const auto& c : cases) {
        Frame f(4, 3);
        TIVViewRenderer r;
        r.DrawBitmap(f.buffer, f.Whole(), *c.bitmap, c.dest, 255, true);
        // Stops at the first written pixel rather than reporting all twelve.
        for (uint32_t p : f.pixels) ASSERT_EQ(p, kSentinel);
    }
}

TEST(ViewRenderer, HugeDestinationsMapWithoutOverflow) {
    // In both draws each frame pixel maps to the same index in x and y, so only the diagonal can
    // be read.
    const uint32_t A = 0x010101, B = 0x020202, C = 0x030303, D = 0x040404;  // B, C: never picked here
    TIVBitmap b;
    Fill24(b, 2, 2, {A, B, C, D});
    const int64_t L = TIVViewGeometry::kCoordinateLimit;
    Frame f(3, 3);
    TIVViewRenderer r;
    // The frame lies just right of and below the middle of a 2^41-pixel destination.
    r.DrawBitmap(f.buffer, f.Whole(), b, TIVRect64{-L, -L, L, L}, 255, true);
    for (uint32_t p : f.pixels) EXPECT_EQ(p, D);
    // The frame lies at the top-left corner of one.
    Frame g(3, 3);
    // Offsets 0..2 times 2, divided by 2L, are all 0, so every pixel reads A.
    r.DrawBitmap(g.buffer, g.Whole(), b, TIVRect64{0, 0, 2 * L, 2 * L}, 255, true);
    for (uint32_t p : g.pixels) EXPECT_EQ(p, A);
}

namespace {

// The source pixel at (sx, sy) as a frame pixel, read the plain way.
uint32_t ModelSourcePixel(TIVBitmap& b, int32_t sx, int32_t sy) {
    // Decodes straight from ScanLine, one case per format, independently of the renderer's
    // conversion.
    const uint8_t* row = b.ScanLine(sy);
    switch (b.PixelFormat()) {
    case iv24RGB: return ReferencePixel24(row + 3 * sx);
    case iv8g: return row[sx] * 0x010101u;
    // The second byte of each pair, as the iv16gray expectations above require.
    case iv16gray: return row[2 * sx + 1] * 0x010101u;
    case iv8p: {
        const TRGB c = b.PaletteEntry(row[sx]);
        return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    }
    // Bit 7 is the leftmost pixel: sx = 9 is in byte 1 at shift 6.
    case iv1g: return (row[sx / 8] >> (7 - sx % 8)) & 1 ? 0xFFFFFFu : 0u;
    // ivNone, and any value no case names, falls through to black.
    case ivNone: break;
    }
    return 0;
}

// A frame after DrawBitmap as the plain rules describe it: each pixel inside clip and dest takes
// the nearest source pixel, blended over what lay below by its alpha times the opacity.
std::vector<uint32_t> ModelDraw(const Frame& below, const TRect& clip, TIVBitmap& b, const TIVRect64& dest,
                                uint8_t opacity, bool useAlpha) {
    // Starts from the backdrop, so pixels outside clip or dest keep it.
    std::vector<uint32_t> out = below.pixels;
    // Alpha counts only when enabled, present and not flagged fully opaque, the three conditions
    // the alpha tests above exercise.
    TIVBitmap* alpha = useAlpha && b.HasAlphaChannel() ? b.AlphaChannel() : nullptr;
    if (alpha && alpha->FullyOpaque) alpha = nullptr;
    // The clip is clamped to the frame first, so clips reaching past it need no separate case.
    for (int32_t y = std::max(clip.Top, 0); y < std::min(clip.Bottom, below.buffer.Height); ++y)
        for (int32_t x = std::max(clip.Left, 0); x < std::min(clip.Right, below.buffer.Width); ++x) {
            if (x < dest.Left || x >= dest.Right || y < dest.Top || y >= dest.Bottom) continue;
            // Nearest source pixel by truncating division; x is at least dest.Left here, so the
            // offset is never negative.
            const auto sx = static_cast<int32_t>((x - dest.Left) * b.Width() / dest.Width());
            const auto sy = static_cast<int32_t>((y - dest.Top) * b.Height() / dest.Height());
            const uint32_t src = ModelSourcePixel(b, sx, sy);
            uint32_t& pixel = out[static_cast<size_t>(y * below.buffer.Width + x)];
            // Without alpha at full opacity the source is copied exactly, never passing through
            // ReferenceBlend.
            if (!alpha && opacity == 255) {
                pixel = src;
                continue;
            }
            // Without a plane the pixel counts as alpha 255, so coverage equals the opacity.
            const uint32_t a = alpha ? alpha->ScanLine(sy)[sx] : 255;
            const uint32_t coverage = static_cast<uint32_t>(std::lround(a * opacity / 255.0));
            pixel = ReferenceBlend(src, pixel, coverage);
        }
    return out;
}

}  // namespace

TEST(ViewRenderer, EveryLevelDrawsWhatThePlainRulesSay) {
    // Every pixel format, with and without an alpha plane, at full and partial opacity; unscaled
    // spans cut by the clip to every width from 1 to 20 pixels, ending at the bitmap's last column
    // (the kernels' wide reads must stop there), and spans reduced, enlarged and stretched.
    constexpr int32_t kW = 23, kH = 7, kFrameW = 40, kFrameH = 24;
    // Pictures, palettes and backdrops are random; each expected frame comes from the model for
    // the same inputs.
    TTestRandom random;
    struct Placement {
        TIVRect64 dest;
        TRect clip;
    };
    std::vector<Placement> placements = {
        {At(2, 1, kW, kH), TRect{0, 0, kFrameW, kFrameH}},     // 1:1
        {At(1, 2, 8, 3), TRect{0, 0, kFrameW, kFrameH}},       // about a third
        {At(-5, -2, 70, 20), TRect{0, 0, kFrameW, kFrameH}},   // about three times, cut on every side
        {At(3, 2, kW, 2 * kH), TRect{0, 0, kFrameW, kFrameH}}, // 1:1 across, doubled down
        {At(-9, 0, kW, kH), TRect{0, 0, kFrameW, kFrameH}},    // starts left of the frame
        {At(1, 1, 37, 9), TRect{0, 0, kFrameW, kFrameH}},      // enlarged whole: the last column and row
    };
    // Right-edge spans: the destination ends at 2 + 23 = 25 and the clip starts at 25 - width, so
    // width 1 shows only source column 22 and width 20 shows columns 3..22.
    for (int32_t width = 1; width <= 20; ++width)
        placements.push_back({At(2, 1, kW, kH), TRect{2 + kW - width, 0, kFrameW, kFrameH}});
    for (const TIVPixelFormat format : {iv24RGB, iv8g, iv16gray, iv8p, iv1g})
        for (const bool withAlpha : {false, true})
            for (const uint8_t opacity : {uint8_t{255}, uint8_t{200}}) {
                TIVBitmap b;
                ASSERT_TRUE(b.Allocate(kW, kH, format));
                for (int32_t y = 0; y < kH; ++y)
                    for (size_t i = 0; i < b.RowLen(); ++i) b.ScanLine(y)[i] = random.Byte();
                // Every format gets a palette, though the model reads it only for iv8p.
                for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, TRGB{random.Byte(), random.Byte(), random.Byte()});
                if (withAlpha) {
                    TIVBitmap* alpha = b.AlphaChannel();
                    ASSERT_NE(alpha, nullptr);
                    for (int32_t y = 0; y < kH; ++y)
                        for (int32_t x = 0; x < kW; ++x) {
                            const uint8_t r = random.Byte();
                            // The first 8 columns give alternate rows full and no coverage.
                            alpha->ScanLine(y)[x] = x < 8 ? (y % 2 ? 0 : 255) : r;  // runs, then mixed
                        }
                    alpha->FullyOpaque = false;
                }
                Frame below(kFrameW, kFrameH);
                // A random 24-bit backdrop, so copied and blended pixels differ from what lay
                // below.
                for (uint32_t& p : below.pixels) p = random.Next() & 0xFFFFFF;
                for (const Placement& p : placements) {
                    // One expectation per placement, compared against every SIMD level the machine
                    // supports; the others are skipped.
                    const std::vector<uint32_t> expected = ModelDraw(below, p.clip, b, p.dest, opacity, true);
                    for (TSimdLevel level : kAllSimdLevels) {
                        if (!SimdLevelSupported(level)) continue;
                        Frame f = below;
                        // The copy's buffer still points into `below`; without re-pointing,
                        // drawing would change the shared backdrop and spoil later comparisons.
                        f.buffer.Pixels = f.pixels.data();
                        TIVViewRenderer r(level);
                        r.DrawBitmap(f.buffer, p.clip, b, p.dest, opacity, true);
                        // Stops at the first differing level, naming the format, alpha, opacity
                        // and placement.
                        ASSERT_EQ(f.pixels, expected)
                            << SimdLevelName(level) << " format " << int(format) << (withAlpha ? " alpha" : "")
                            << " opacity " << int(opacity) << " dest " << p.dest.Left << "," << p.dest.Top << " "
                            << p.dest.Width() << "x" << p.dest.Height() << " clip from " << p.clip.Left;
                    }
                }
            }
}
