/*
 * Draws the sample button by supersampling. Each pixel takes 16 samples, and each sample is sorted
 * as outside, border, arrow or gradient fill. The colours of the covered samples are averaged, and
 * the covered share becomes alpha. ButtonPng then encodes these rows as an RGBA PNG.
 */
#include "button_sample.h"

#include "tests/support/png_fixture.h"

namespace sample {

namespace {

// Coordinates in eighths of a pixel; each pixel is sampled on a 4 x 4 grid.
constexpr int kSub = 8;
constexpr int kBorder = 2;  // pixels

// Inside a rounded rectangle [x0, x1) x [y0, y1) with corner radius r (all in eighths).
bool InRoundedRect(int64_t x, int64_t y, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t r) {
    if (x < x0 || y < y0 || x >= x1 || y >= y1) return false;
    // Clamps the point into the rectangle shrunk by r, so cx or cy differs from the point only in
    // a corner square and the distance test rounds just the corners.
    const int64_t cx = x < x0 + r ? x0 + r : x >= x1 - r ? x1 - r : x;
    const int64_t cy = y < y0 + r ? y0 + r : y >= y1 - r ? y1 - r : y;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// Which side of the edge a->b the point lies on (> 0: left of it in screen coordinates).
int64_t Edge(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

bool InArrow(int64_t x, int64_t y) {
    const int64_t cx = kButtonWidth * kSub / 2, cy = kButtonHeight * kSub / 2;
    // Triangle at (-7,-10), (10,0) and (-7,10) pixels from the centre; the centre gives Edge =
    // 17*10 - 10*7 = 100 > 0, so inside is the non-negative side of all three edges, edges
    // included.
    const int64_t ax = cx - 7 * kSub, ay = cy - 10 * kSub;
    const int64_t bx = cx + 10 * kSub, by = cy;
    const int64_t qx = cx - 7 * kSub, qy = cy + 10 * kSub;
    return Edge(ax, ay, bx, by, x, y) >= 0 && Edge(bx, by, qx, qy, x, y) >= 0 && Edge(qx, qy, ax, ay, x, y) >= 0;
}

struct Rgb {
    int r, g, b;
};

Rgb FillAt(int64_t y) {
    // A vertical gradient, lighter over the upper part like a lit surface.
    const int64_t h = int64_t(kButtonHeight) * kSub;
    Rgb top{91, 155, 213}, bottom{31, 95, 159};
    // Integer interpolation over h = 320 eighths; at y = 160, r = 91 + (-60)*160/320 = 61.
    Rgb c{int(top.r + (bottom.r - top.r) * y / h), int(top.g + (bottom.g - top.g) * y / h),
          int(top.b + (bottom.b - top.b) * y / h)};
    // Only the top 128 eighths (16 pixels) are lifted, so the largest value is 91 + 24 = 115.
    if (y < h * 2 / 5) c = Rgb{c.r + 24, c.g + 24, c.b + 24};
    return c;
}

}  // namespace

std::vector<std::vector<uint8_t>> ButtonRows() {
    constexpr Rgb kBorderColor{20, 60, 110};
    constexpr Rgb kArrowColor{255, 255, 255};
    const int64_t w = int64_t(kButtonWidth) * kSub, h = int64_t(kButtonHeight) * kSub;
    const int64_t r = int64_t(kButtonRadius) * kSub, b = int64_t(kBorder) * kSub;
    std::vector<std::vector<uint8_t>> rows(kButtonHeight, std::vector<uint8_t>(size_t(kButtonWidth) * 4));
    for (int py = 0; py < kButtonHeight; ++py) {
        for (int px = 0; px < kButtonWidth; ++px) {
            int covered = 0, sr = 0, sg = 0, sb = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    // Offsets 1, 3, 5 and 7 eighths put the 4 x 4 samples evenly inside the pixel.
                    const int64_t x = int64_t(px) * kSub + 2 * sx + 1, y = int64_t(py) * kSub + 2 * sy + 1;
                    if (!InRoundedRect(x, y, 0, 0, w, h, r)) continue;
                    // The inner shape is inset by b with radius r - b, so the border keeps its
                    // width around the corners.
                    const Rgb c = !InRoundedRect(x, y, b, b, w - b, h - b, r - b) ? kBorderColor
                                  : InArrow(x, y)                                 ? kArrowColor
                                                                                  : FillAt(y);
                    ++covered;
                    sr += c.r;
                    sg += c.g;
                    sb += c.b;
                }
            }
            // Pixels with no covered sample keep zero RGB from the vector's zeroed rows.
            uint8_t* p = &rows[size_t(py)][size_t(px) * 4];
            if (covered > 0) {
                p[0] = uint8_t((sr + covered / 2) / covered);
                p[1] = uint8_t((sg + covered / 2) / covered);
                p[2] = uint8_t((sb + covered / 2) / covered);
            }
            // Rounded share of 16 samples: 8 covered give (2040 + 8) / 16 = 128.
            p[3] = uint8_t((covered * 255 + 8) / 16);
        }
    }
    return rows;
}

std::vector<uint8_t> ButtonPng() {
    fixture::PngRecipe png;
    png.width = kButtonWidth;
    png.height = kButtonHeight;
    png.colorType = 6;
    png.bitDepth = 8;
    png.rows = ButtonRows();
    png.compressionLevel = 9;
    return fixture::Encode(png);
}

}  // namespace sample
