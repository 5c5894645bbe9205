// Software drawing for the image view into a 32-bit frame (0x00RRGGBB): solid fills, the border,
// and bitmaps scaled by nearest neighbour and blended by their alpha plane and opacity.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/framework/components.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/color.h"
#include "platform/imaging/view_geometry.h"

// The view's one-pixel bsSingle border: a mid grey that reads as an edge on black and on clBtnFace.
constexpr uint32_t kViewBorderPixel = 0x646464;

// A colour as a frame pixel: system colours resolved, 0x00BBGGRR turned into 0x00RRGGBB.
uint32_t ColorToPixel(TColor color);

// round(x / 255) for x in [0, 255 * 255], without a division.
constexpr uint32_t Div255(uint32_t x) {
    const uint32_t t = x + 128;
    return (t + (t >> 8)) >> 8;
}

// src over dst with coverage a (0..255): round((s * a + d * (255 - a)) / 255) in each channel.
uint32_t BlendPixel(uint32_t src, uint32_t dst, uint32_t a);
// BlendPixel for a whole span, pixel by pixel with each pixel's own coverage (vectorised where the
// processor allows; the results are the same).
void BlendSpan(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count);

class TIVViewRenderer {
public:
    // The part of rect inside both clip and the frame.
    static TRect ClipRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect);
    // Fills the part of rect inside clip (frame coordinates) with one pixel value, row by row.
    static void FillRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect, uint32_t pixel);
    // A one-pixel outline along the inside edges of rect, restricted to clip.
    static void FrameRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect, uint32_t pixel);

    // Draws the bitmap scaled to dest (frame coordinates, which may reach far outside the frame),
    // touching only the pixels inside clip. Destination pixel x takes source column
    // (x - dest.Left) * bitmap width / dest width (likewise for rows). With useAlpha, a bitmap's
    // alpha plane blends it over what the frame holds; opacity scales the coverage of every pixel.
    // An alpha plane marked FullyOpaque carries nothing and is not read.
    void DrawBitmap(const TPixelBuffer& frame, const TRect& clip, TIVBitmap& bitmap, const TIVRect64& dest,
                    uint8_t opacity, bool useAlpha);

private:
    // Work buffers kept between calls: the source column per visible destination column, and the
    // converted pixels and coverage of the span being blended.
    std::vector<int32_t> FColumns;
    std::vector<uint32_t> FSpan;
    std::vector<uint8_t> FCoverage;
    std::array<uint32_t, 256> FPalette{};
};
