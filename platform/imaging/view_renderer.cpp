#include "view_renderer.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Blends src over dst with coverage a (0..255), all three channels at once: red and blue share
// one multiply in separate 16-bit fields, green takes another.
uint32_t BlendPixel(uint32_t src, uint32_t dst, uint32_t a) {
    const uint32_t na = 255 - a;
    uint32_t rb = (src & 0xFF00FF) * a + (dst & 0xFF00FF) * na + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    const uint32_t g = Div255(((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * na);
    return rb | (g << 8);
}

namespace {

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

// Converts the source pixels a destination span shows, one per destination column.
// At 1:1 the columns are consecutive (columns == nullptr, starting at first), which the compiler
// turns into a straight copy loop.
template <typename Fetch>
void GatherSpan(uint32_t* out, const int32_t* columns, int32_t first, int32_t count, Fetch fetch) {
    if (columns)
        for (int32_t i = 0; i < count; ++i) out[i] = fetch(columns[i]);
    else
        for (int32_t i = 0; i < count; ++i) out[i] = fetch(first + i);
}

void GatherCoverage(uint8_t* out, const uint8_t* alpha, const int32_t* columns, int32_t first, int32_t count,
                    uint32_t opacity) {
    if (!columns && opacity == 255) {
        std::memcpy(out, alpha + first, static_cast<size_t>(count));
    } else if (opacity == 255) {
        for (int32_t i = 0; i < count; ++i) out[i] = alpha[columns[i]];
    } else {
        for (int32_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(Div255(uint32_t{alpha[columns ? columns[i] : first + i]} * opacity));
    }
}

// Source row for destination offset d of a length-dst span over a length-src source.
inline int32_t SourceIndex(int64_t d, int64_t src, int64_t dst) {
    return static_cast<int32_t>(std::clamp<int64_t>(d * src / dst, 0, src - 1));
}

}  // namespace

void BlendSpan(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count) {
    int32_t i = 0;
#ifdef __SSE2__
    // Four pixels at a time in 16-bit lanes: the same sums and the same exact division as BlendPixel.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i c128 = _mm_set1_epi16(128);
    for (; i + 4 <= count; i += 4) {
        uint32_t a4;
        std::memcpy(&a4, coverage + i, 4);
        __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
        a = _mm_unpacklo_epi8(a, a);
        a = _mm_unpacklo_epi16(a, a);  // each pixel's coverage in all four of its bytes
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i ah = h ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
            const __m128i sh = h ? _mm_unpackhi_epi8(s, zero) : _mm_unpacklo_epi8(s, zero);
            const __m128i dh = h ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
            __m128i x = _mm_add_epi16(_mm_mullo_epi16(sh, ah), _mm_mullo_epi16(dh, _mm_sub_epi16(c255, ah)));
            x = _mm_add_epi16(x, c128);
            halves[h] = _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(halves[0], halves[1]));
    }
#endif
    for (; i < count; ++i) dst[i] = BlendPixel(src[i], dst[i], coverage[i]);
}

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
    const TIVPixelFormat format = bitmap.PixelFormat();
    if (srcW <= 0 || srcH <= 0 || BitsPerPixel(format) == 0 || dest.Empty() || opacity == 0) return;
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

    if (format == iv8p)
        for (int i = 0; i < 256; ++i) {
            const TRGB c = bitmap.PaletteEntry(i);
            FPalette[static_cast<size_t>(i)] =
                static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
        }

    const bool oneToOne = dest.Width() == srcW;
    const int32_t* columns = oneToOne ? nullptr : FColumns.data();
    const int32_t first = FColumns[0];
    // A layer that covers writes straight into the frame; otherwise the span is converted first and
    // then blended in one tight pass.
    const bool covers = !alpha && opacity == 255;
    if (!covers) {
        FSpan.resize(static_cast<size_t>(count));
        FCoverage.resize(static_cast<size_t>(count));
        if (!alpha) std::fill(FCoverage.begin(), FCoverage.end(), opacity);
    }
    int32_t lastSy = -1;
    for (int32_t y = visible.Top; y < visible.Bottom; ++y) {
        const int32_t sy = SourceIndex(y - dest.Top, srcH, dest.Height());
        uint32_t* dst = frame.Row(y) + visible.Left;
        // When zoomed in, consecutive rows show the same source row: convert it once.
        uint32_t* out = covers ? dst : FSpan.data();
        if (covers || sy != lastSy) {
            const uint8_t* src = bitmap.ScanLine(sy);
            switch (format) {
            case iv24RGB: GatherSpan(out, columns, first, count, Fetch24RGB{src}); break;
            case iv8g: GatherSpan(out, columns, first, count, Fetch8Grey{src}); break;
            case iv16gray: GatherSpan(out, columns, first, count, Fetch16Grey{src}); break;
            case iv8p: GatherSpan(out, columns, first, count, Fetch8Palette{src, FPalette.data()}); break;
            case iv1g: GatherSpan(out, columns, first, count, Fetch1Bit{src}); break;
            default: return;
            }
            if (alpha) GatherCoverage(FCoverage.data(), alpha->ScanLine(sy), columns, first, count, opacity);
            lastSy = sy;
        }
        if (!covers) BlendSpan(dst, FSpan.data(), FCoverage.data(), count);
    }
}
