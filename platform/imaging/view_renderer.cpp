#include "view_renderer.h"

#include <algorithm>
#include <cstring>

namespace {

// Source pixel fetchers for the formats without a kernel of their own: column index to 0x00RRGGBB.
struct Fetch24RGB {
    const uint8_t* row;
    uint32_t operator()(int32_t x) const {
        const uint8_t* p = row + 3 * static_cast<size_t>(x);
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
};
struct Fetch8Grey {
    const uint8_t* row;
    uint32_t operator()(int32_t x) const { return row[x] * 0x010101u; }
};
struct Fetch16Grey {
    const uint8_t* row;
    // Samples are stored low byte first; the high byte is the displayed grey.
    uint32_t operator()(int32_t x) const { return row[2 * static_cast<size_t>(x) + 1] * 0x010101u; }
};
struct Fetch8Palette {
    const uint8_t* row;
    const uint32_t* palette;
    uint32_t operator()(int32_t x) const { return palette[row[x]]; }
};
struct Fetch1Bit {
    const uint8_t* row;
    uint32_t operator()(int32_t x) const { return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFFu : 0u; }
};

// Converts the source pixels a destination span shows, one per destination column; at 1:1 the
// columns are consecutive (columns == nullptr, starting at first).
template <typename Fetch>
void GatherSpan(uint32_t* out, const int32_t* columns, int32_t first, int32_t count, Fetch fetch) {
    if (columns)
        for (int32_t i = 0; i < count; ++i) out[i] = fetch(columns[i]);
    else
        for (int32_t i = 0; i < count; ++i) out[i] = fetch(first + i);
}

// Source row for destination offset d of a length-dst span over a length-src source.
inline int32_t SourceIndex(int64_t d, int64_t src, int64_t dst) {
    return static_cast<int32_t>(std::clamp<int64_t>(d * src / dst, 0, src - 1));
}

// The alpha plane a draw blends by: nullptr when there is none, when it carries nothing, or when
// it is out of step with its bitmap.
const TIVBitmap* UsableAlphaPlane(TIVBitmap& bitmap) {
    if (!bitmap.HasAlphaChannel()) return nullptr;
    const TIVBitmap* alpha = bitmap.AlphaChannel();
    if (!alpha || alpha->FullyOpaque || alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height())
        return nullptr;
    return alpha;
}

}  // namespace

// Everything about one DrawBitmap call that its rows share.
struct TIVViewRenderer::TDrawJob {
    const TIVBitmap* Bitmap = nullptr;
    TIVPixelFormat Format = ivNone;
    const TIVBitmap* Alpha = nullptr;  // nullptr: the bitmap is not blended by an alpha plane
    uint32_t Opacity = 255;
    TRect Visible;
    int32_t Count = 0;                 // visible columns
    const int32_t* Columns = nullptr;  // source column per visible column; nullptr at 1:1
    int32_t First = 0;                 // source column of the first visible column
    // Leading columns whose pixel (24-bit) or byte (alpha) is followed by enough of its row for
    // the gather kernels' 4-byte reads.
    int32_t GatherCount24 = 0;
    int32_t GatherCountBytes = 0;
    // Without alpha and at full opacity the bitmap covers what lies below: no blending at all.
    bool Covers() const { return !Alpha && Opacity == 255; }
};

TIVViewRenderer::TIVViewRenderer(TSimdLevel level) : FKernels(&SpanKernels(level)) {}

TRect TIVViewRenderer::ClipRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect) {
    const int64_t left = std::max<int64_t>({rect.Left, clip.Left, 0});
    const int64_t top = std::max<int64_t>({rect.Top, clip.Top, 0});
    const int64_t right = std::min<int64_t>({rect.Right, clip.Right, frame.Width});
    const int64_t bottom = std::min<int64_t>({rect.Bottom, clip.Bottom, frame.Height});
    if (!frame.Pixels || right <= left || bottom <= top) return TRect{};
    return TRect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                 static_cast<int32_t>(bottom)};
}

void TIVViewRenderer::FillRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect, uint32_t pixel) {
    const TRect r = ClipRect(frame, clip, rect);
    for (int32_t y = r.Top; y < r.Bottom; ++y) std::fill_n(frame.Row(y) + r.Left, r.Width(), pixel);
}

void TIVViewRenderer::FrameRect(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& rect, uint32_t pixel) {
    if (rect.Empty()) return;
    FillRect(frame, clip, TIVRect64{rect.Left, rect.Top, rect.Right, rect.Top + 1}, pixel);
    FillRect(frame, clip, TIVRect64{rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, pixel);
    FillRect(frame, clip, TIVRect64{rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, pixel);
    FillRect(frame, clip, TIVRect64{rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, pixel);
}

namespace {

TIVRect64 Moved(const TRect& r, int32_t dx, int32_t dy) {
    return TIVRect64{int64_t{r.Left} + dx, int64_t{r.Top} + dy, int64_t{r.Right} + dx, int64_t{r.Bottom} + dy};
}

// A filled triangle centred in box, its apex towards (dx, dy): rows of 1, 3, 5, ... pixels.
void FillArrow(const TPixelBuffer& frame, const TRect& clip, const TIVRect64& box, int dx, int dy, uint32_t pixel) {
    if (box.Empty()) return;
    const int64_t size = std::max<int64_t>(std::min(box.Width(), box.Height()) / 4, 1);
    const int64_t cx = box.Left + box.Width() / 2, cy = box.Top + box.Height() / 2;
    for (int64_t i = 0; i < size; ++i) {
        // Row i lies i pixels behind the apex, which stands half the glyph ahead of the centre.
        const int64_t along = size / 2 - i;
        if (dx != 0) {
            const int64_t x = cx + dx * along;
            TIVViewRenderer::FillRect(frame, clip, TIVRect64{x, cy - i, x + 1, cy + i + 1}, pixel);
        } else {
            const int64_t y = cy + dy * along;
            TIVViewRenderer::FillRect(frame, clip, TIVRect64{cx - i, y, cx + i + 1, y + 1}, pixel);
        }
    }
}

}  // namespace

void TIVViewRenderer::DrawScrollBar(const TPixelBuffer& frame, const TRect& clip, const TIVScrollBar& bar,
                                    int32_t originX, int32_t originY, bool thumbDragged) {
    if (!bar.Visible) return;
    FillRect(frame, clip, Moved(bar.Bounds, originX, originY), kScrollTrackPixel);
    const TRect thumb = bar.Thumb();
    if (thumb.Width() > 0 && thumb.Height() > 0)
        FillRect(frame, clip, Moved(thumb, originX, originY), thumbDragged ? kScrollThumbDraggedPixel : kScrollThumbPixel);
    const int dx = bar.Vertical ? 0 : 1, dy = bar.Vertical ? 1 : 0;
    FillArrow(frame, clip, Moved(bar.ArrowBack(), originX, originY), -dx, -dy, kScrollArrowPixel);
    FillArrow(frame, clip, Moved(bar.ArrowForward(), originX, originY), dx, dy, kScrollArrowPixel);
}

void TIVViewRenderer::PrepareColumns(TDrawJob& job, const TIVRect64& dest) {
    const int32_t srcW = job.Bitmap->Width();
    const int64_t offset = job.Visible.Left - dest.Left;  // >= 0: the visible part lies inside dest
    if (dest.Width() == srcW) {
        job.Columns = nullptr;
        job.First = static_cast<int32_t>(offset);
        return;
    }
    const TColumnMapping mapping{dest.Left, dest.Width(), srcW, job.Visible.Left, job.Count};
    if (mapping != FColumnsFor || FColumns.size() != static_cast<size_t>(job.Count)) {
        // Column (offset + i) * srcW / destW, stepped without a division per column.
        FColumns.resize(static_cast<size_t>(job.Count));
        const int64_t destW = dest.Width();
        int64_t q = offset * srcW / destW;
        int64_t r = offset * srcW % destW;
        const int64_t stepQ = srcW / destW, stepR = srcW % destW;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            FColumns[i] = static_cast<int32_t>(std::min<int64_t>(q, srcW - 1));
            q += stepQ;
            r += stepR;
            if (r >= destW) {
                r -= destW;
                ++q;
            }
        }
        FColumnsFor = mapping;
    }
    job.Columns = FColumns.data();
    job.First = FColumns[0];
    // The columns never decrease, so the ones too close to the row's end form a tail.
    const auto leadingUpTo = [&](int32_t lastColumn) {
        int32_t n = job.Count;
        while (n > 0 && job.Columns[n - 1] > lastColumn) --n;
        return n;
    };
    job.GatherCount24 = leadingUpTo(srcW - 2);
    job.GatherCountBytes = leadingUpTo(srcW - 4);
}

void TIVViewRenderer::LoadPalette(const TIVBitmap& bitmap) {
    for (int i = 0; i < 256; ++i) {
        const TRGB c = bitmap.PaletteEntry(i);
        FPalette[static_cast<size_t>(i)] = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    }
}

void TIVViewRenderer::ConvertRow(const TDrawJob& job, uint32_t* out, int32_t sy, int32_t aheadSy) const {
    const uint8_t* src = job.Bitmap->ScanLine(sy);
    const uint8_t* ahead = aheadSy >= 0 ? job.Bitmap->ScanLine(aheadSy) : nullptr;
    const int32_t* columns = job.Columns;
    const int32_t first = job.First, count = job.Count;
    switch (job.Format) {
    case iv24RGB:
        if (columns) {
            const int32_t n = job.GatherCount24;
            FKernels->Gather24(out, src, ahead, columns, n);
            GatherSpan(out + n, columns + n, 0, count - n, Fetch24RGB{src});
        } else {
            FKernels->Expand24(out, src + 3 * static_cast<size_t>(first), count);
        }
        break;
    case iv8g:
        if (columns) GatherSpan(out, columns, first, count, Fetch8Grey{src});
        else FKernels->ExpandGrey8(out, src + first, count);
        break;
    case iv16gray: GatherSpan(out, columns, first, count, Fetch16Grey{src}); break;
    case iv8p: GatherSpan(out, columns, first, count, Fetch8Palette{src, FPalette.data()}); break;
    case iv1g: GatherSpan(out, columns, first, count, Fetch1Bit{src}); break;
    case ivNone: break;
    }
}

void TIVViewRenderer::PrepareCoverage(const TDrawJob& job) {
    FCoverage.resize(static_cast<size_t>(job.Count));
    // Without an alpha plane every pixel has the layer's opacity.
    if (!job.Alpha) std::fill(FCoverage.begin(), FCoverage.end(), static_cast<uint8_t>(job.Opacity));
}

const uint8_t* TIVViewRenderer::CoverageRow(const TDrawJob& job, int32_t sy, int32_t aheadSy) {
    if (!job.Alpha) return FCoverage.data();
    const uint8_t* alpha = job.Alpha->ScanLine(sy);
    const uint8_t* ahead = aheadSy >= 0 ? job.Alpha->ScanLine(aheadSy) : nullptr;
    const int32_t* columns = job.Columns;
    const int32_t first = job.First, count = job.Count;
    if (!columns && job.Opacity == 255) return alpha + first;
    uint8_t* out = FCoverage.data();
    if (columns) {
        const int32_t n = job.GatherCountBytes;
        FKernels->GatherBytes(out, alpha, ahead, columns, n);
        for (int32_t i = n; i < count; ++i) out[i] = alpha[columns[i]];
    } else {
        std::memcpy(out, alpha + first, static_cast<size_t>(count));
    }
    if (job.Opacity != 255)
        for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(Div255(uint32_t{out[i]} * job.Opacity));
    return out;
}

// The source row after sy that the draw reads next, for the scaled gathers to ask for ahead of
// time; -1 when sy is the last, or when the columns are consecutive and the processor's own
// prefetching keeps up.
int32_t TIVViewRenderer::NextSourceRow(const TDrawJob& job, int32_t y, int32_t sy, const TIVRect64& dest) {
    if (!job.Columns) return -1;
    const int32_t srcH = job.Bitmap->Height();
    // Rows map in order, so the next distinct one is at most one source row per destination row.
    for (int32_t next = y + 1; next < job.Visible.Bottom; ++next) {
        const int32_t nextSy = SourceIndex(next - dest.Top, srcH, dest.Height());
        if (nextSy != sy) return nextSy;
    }
    return -1;
}

void TIVViewRenderer::DrawCoveringRows(const TPixelBuffer& frame, const TDrawJob& job, const TIVRect64& dest) {
    const int32_t srcH = job.Bitmap->Height();
    int32_t lastSy = -1;
    const uint32_t* lastRow = nullptr;
    for (int32_t y = job.Visible.Top; y < job.Visible.Bottom; ++y) {
        const int32_t sy = SourceIndex(y - dest.Top, srcH, dest.Height());
        uint32_t* dst = frame.Row(y) + job.Visible.Left;
        // When zoomed in, consecutive rows show the same source row: repeat the one drawn above.
        if (sy == lastSy) std::memcpy(dst, lastRow, static_cast<size_t>(job.Count) * sizeof(uint32_t));
        else ConvertRow(job, dst, sy, NextSourceRow(job, y, sy, dest));
        lastSy = sy;
        lastRow = dst;
    }
}

void TIVViewRenderer::DrawBlendedRows(const TPixelBuffer& frame, const TDrawJob& job, const TIVRect64& dest) {
    const int32_t srcH = job.Bitmap->Height();
    PrepareCoverage(job);
    // Unscaled 24-bit rows are widened and blended in one pass; the rest are converted into a span
    // once per source row, then blended.
    const bool direct = job.Format == iv24RGB && !job.Columns;
    if (!direct) FSpan.resize(static_cast<size_t>(job.Count));
    int32_t lastSy = -1;
    const uint8_t* coverage = nullptr;
    for (int32_t y = job.Visible.Top; y < job.Visible.Bottom; ++y) {
        const int32_t sy = SourceIndex(y - dest.Top, srcH, dest.Height());
        uint32_t* dst = frame.Row(y) + job.Visible.Left;
        if (sy != lastSy) {
            const int32_t aheadSy = NextSourceRow(job, y, sy, dest);
            coverage = CoverageRow(job, sy, aheadSy);
            if (!direct) ConvertRow(job, FSpan.data(), sy, aheadSy);
            lastSy = sy;
        }
        if (direct)
            FKernels->Blend24(dst, job.Bitmap->ScanLine(sy) + 3 * static_cast<size_t>(job.First), coverage, job.Count);
        else
            FKernels->Blend(dst, FSpan.data(), coverage, job.Count);
    }
}

void TIVViewRenderer::DrawBitmap(const TPixelBuffer& frame, const TRect& clip, TIVBitmap& bitmap,
                                 const TIVRect64& dest, uint8_t opacity, bool useAlpha) {
    TDrawJob job;
    job.Bitmap = &bitmap;
    job.Format = bitmap.PixelFormat();
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0 || BitsPerPixel(job.Format) == 0 || dest.Empty() || opacity == 0)
        return;
    job.Visible = ClipRect(frame, clip, dest);
    job.Count = job.Visible.Width();
    if (job.Count <= 0 || job.Visible.Height() <= 0) return;
    job.Alpha = useAlpha ? UsableAlphaPlane(bitmap) : nullptr;
    job.Opacity = opacity;
    PrepareColumns(job, dest);
    if (job.Format == iv8p) LoadPalette(bitmap);
    if (job.Covers()) DrawCoveringRows(frame, job, dest);
    else DrawBlendedRows(frame, job, dest);
}
