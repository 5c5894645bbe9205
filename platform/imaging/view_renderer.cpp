#include "view_renderer.h"

#include <algorithm>

namespace {

// Blends src over dst with coverage a (0..255), all three channels at once: red and blue share
// one multiply in separate 16-bit fields, green takes another.
inline uint32_t Blend(uint32_t src, uint32_t dst, uint32_t a) {
    const uint32_t na = 255 - a;
    uint32_t rb = (src & 0xFF00FF) * a + (dst & 0xFF00FF) * na + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    const uint32_t g = Div255(((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * na);
    return rb | (g << 8);
}

// Source pixel fetchers, one per pixel format: column index to 0x00RRGGBB.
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

// One destination span: the three ways a layer meets what lies below it.
template <typename Fetch>
void DrawSpan(uint32_t* dst, const int32_t* columns, int32_t count, Fetch fetch, const uint8_t* alphaRow,
              uint32_t opacity) {
    if (alphaRow) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t sx = columns[i];
            uint32_t a = alphaRow[sx];
            if (opacity != 255) a = Div255(a * opacity);
            if (a == 0) continue;
            dst[i] = a == 255 ? fetch(sx) : Blend(fetch(sx), dst[i], a);
        }
    } else if (opacity != 255) {
        for (int32_t i = 0; i < count; ++i) dst[i] = Blend(fetch(columns[i]), dst[i], opacity);
    } else {
        for (int32_t i = 0; i < count; ++i) dst[i] = fetch(columns[i]);
    }
}

// Source row for destination offset d of a length-dst span over a length-src source.
inline int32_t SourceIndex(int64_t d, int64_t src, int64_t dst) {
    return static_cast<int32_t>(std::clamp<int64_t>(d * src / dst, 0, src - 1));
}

}  // namespace

uint32_t ColorToPixel(TColor color) {
    const TRGB c = TColorToTRGB(color);
    return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
}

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

void TIVViewRenderer::DrawBitmap(const TPixelBuffer& frame, const TRect& clip, TIVBitmap& bitmap,
                                 const TIVRect64& dest, uint8_t opacity, bool useAlpha) {
    const int32_t srcW = bitmap.Width();
    const int32_t srcH = bitmap.Height();
    if (srcW <= 0 || srcH <= 0 || dest.Empty() || opacity == 0) return;
    const TRect visible = ClipRect(frame, clip, dest);
    if (visible.Width() <= 0 || visible.Height() <= 0) return;

    // Only the visible columns get a table entry; each row then reads through it.
    const int32_t count = visible.Width();
    FColumns.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        FColumns[static_cast<size_t>(i)] = SourceIndex(visible.Left + i - dest.Left, srcW, dest.Width());

    TIVBitmap* alpha = nullptr;
    if (useAlpha && bitmap.HasAlphaChannel()) {
        alpha = bitmap.AlphaChannel();
        // A plane that carries nothing, or one out of step with its bitmap, is not read.
        if (alpha && (alpha->FullyOpaque || alpha->Width() != srcW || alpha->Height() != srcH)) alpha = nullptr;
    }

    const TIVPixelFormat format = bitmap.PixelFormat();
    if (format == iv8p)
        for (int i = 0; i < 256; ++i) {
            const TRGB c = bitmap.PaletteEntry(i);
            FPalette[static_cast<size_t>(i)] =
                static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
        }

    const int32_t* columns = FColumns.data();
    for (int32_t y = visible.Top; y < visible.Bottom; ++y) {
        const int32_t sy = SourceIndex(y - dest.Top, srcH, dest.Height());
        const uint8_t* src = bitmap.ScanLine(sy);
        const uint8_t* alphaRow = alpha ? alpha->ScanLine(sy) : nullptr;
        uint32_t* dst = frame.Row(y) + visible.Left;
        switch (format) {
        case iv24RGB: DrawSpan(dst, columns, count, Fetch24RGB{src}, alphaRow, opacity); break;
        case iv8g: DrawSpan(dst, columns, count, Fetch8Grey{src}, alphaRow, opacity); break;
        case iv16gray: DrawSpan(dst, columns, count, Fetch16Grey{src}, alphaRow, opacity); break;
        case iv8p: DrawSpan(dst, columns, count, Fetch8Palette{src, FPalette.data()}, alphaRow, opacity); break;
        case iv1g: DrawSpan(dst, columns, count, Fetch1Bit{src}, alphaRow, opacity); break;
        default: return;
        }
    }
}
