// Software drawing for the image view into a 32-bit frame (0x00RRGGBB): solid fills, the border,
// and bitmaps scaled by nearest neighbour and blended by their alpha plane and opacity.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/framework/components.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/color.h"
#include "platform/imaging/pixel_spans.h"
#include "platform/imaging/view_geometry.h"

// The view's one-pixel bsSingle border: a mid grey that reads as an edge on black and on clBtnFace.
constexpr uint32_t kViewBorderPixel = 0x646464;
// The scroll bars, flat: a light track (also the corner between two bars), a darker thumb, darker
// still while dragged, and dark arrow glyphs on the track's colour.
constexpr uint32_t kScrollTrackPixel = 0xF0F0F0;
constexpr uint32_t kScrollThumbPixel = 0xCDCDCD;
constexpr uint32_t kScrollThumbDraggedPixel = 0xA6A6A6;
constexpr uint32_t kScrollArrowPixel = 0x606060;


class TIVViewRenderer {
public:
    // Draws with the span kernels of the given level, lowered to what the processor runs; every
    // level gives the same pixels.
    explicit TIVViewRenderer(TSimdLevel level = BestSimdLevel());

    // The part of rect inside both clip and the frame.
    static TRect ClipRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect);
    // Fills the part of rect inside clip (frame coordinates) with one pixel value, row by row.
    static void FillRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect, uint32_t pixel);
    // A one-pixel outline along the inside edges of rect, restricted to clip.
    static void FrameRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect, uint32_t pixel);
    // A scroll bar whose bounds lie at origin in the frame: track, thumb and arrow glyphs, each
    // glyph a triangle of about a quarter of the bar's thickness, so it grows with the resolution.
    static void DrawScrollBar(const TPixelBuffer& frame, const TRect& clip, const TIVScrollBar& bar, int32_t originX,
                              int32_t originY, bool thumbDragged);

    // Draws the bitmap scaled to dest (frame coordinates, which may reach far outside the frame),
    // touching only the pixels inside clip. Destination pixel x takes source column
    // (x - dest.Left) * bitmap width / dest width (likewise for rows). With useAlpha, a bitmap's
    // alpha plane blends it over what the frame holds; opacity scales the coverage of every pixel.
    // An alpha plane marked FullyOpaque carries nothing and is not read.
    void DrawBitmap(const TPixelBuffer& frame, const TRect& clip, TIVBitmap& bitmap, const TIVRect64& dest,
                    uint8_t opacity, bool useAlpha);

private:
    struct TDrawJob;
    // The source column of each visible destination column; kept while the mapping stays the same
    // (a repaint draws the same layer again, band after band).
    void PrepareColumns(TDrawJob& job, const TIVRect64& dest);
    void PrepareCoverage(const TDrawJob& job);
    void LoadPalette(const TIVBitmap& bitmap);
    static int32_t NextSourceRow(const TDrawJob& job, int32_t y, int32_t sy, const TIVRect64& dest);
    // The visible part of source row sy as frame pixels; row aheadSy (-1: none) is read next.
    void ConvertRow(const TDrawJob& job, uint32_t* out, int32_t sy, int32_t aheadSy) const;
    // The coverage of the visible part of source row sy: the alpha plane's own row when it can be
    // used as it stands, else gathered and scaled by the opacity.
    const uint8_t* CoverageRow(const TDrawJob& job, int32_t sy, int32_t aheadSy);
    void DrawCoveringRows(const TPixelBuffer& frame, const TDrawJob& job, const TIVRect64& dest);
    void DrawBlendedRows(const TPixelBuffer& frame, const TDrawJob& job, const TIVRect64& dest);

    const TSpanKernels* FKernels;
    // Work buffers kept between calls: the source column per visible destination column, and the
    // converted pixels and coverage of the span being blended.
    std::vector<int32_t> FColumns;
    struct TColumnMapping {
        int64_t DestLeft = 0, DestWidth = 0;
        int32_t SourceWidth = 0, VisibleLeft = 0, Count = 0;
        friend bool operator==(const TColumnMapping&, const TColumnMapping&) = default;
    } FColumnsFor;
    std::vector<uint32_t> FSpan;
    std::vector<uint8_t> FCoverage;
    std::array<uint32_t, 256> FPalette{};
};
