#include "png/row_conversion.h"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <tmmintrin.h>
#define PICVIEW_ROW_CONVERSION_SSSE3 1
#endif

namespace {

#ifdef PICVIEW_ROW_CONVERSION_SSSE3
// Four pixels a step: one byte shuffle puts their colours in the first 12 bytes and their alphas
// in the last 4. The 16-byte colour store reaches 4 bytes into the next step's pixels; the last
// step whose store would reach past the row stores its 12 bytes exactly. Returns the pixels done.
__attribute__((target("ssse3"))) size_t SplitColorAndAlphaSsse3(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha,
                                                                size_t width) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
    size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 4 * x)), order);
        if (x + 6 <= width) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * x), pixels);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bgr + 3 * x), pixels);
            const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(pixels, 8));
            std::memcpy(bgr + 3 * x + 8, &last, 4);
        }
        const int32_t alphas = _mm_cvtsi128_si32(_mm_srli_si128(pixels, 12));
        std::memcpy(alpha + x, &alphas, 4);
    }
    return x;
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

}  // namespace

void SplitColorAndAlpha(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, size_t width, size_t first, size_t step) {
#ifdef PICVIEW_ROW_CONVERSION_SSSE3
    if (step == 1 && first == 0 && HasSsse3()) first = SplitColorAndAlphaSsse3(bgra, bgr, alpha, width);
#endif
    if (step == 1 && first < width) {
        // Whole 4-byte moves: each store's fourth byte is overwritten by the next pixel, so the
        // last pixel, whose fourth byte would lie past the row, is done byte by byte below.
        for (size_t x = first; x + 1 < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, bgra + 4 * x, 4);
            std::memcpy(bgr + 3 * x, &pixel, 4);
            alpha[x] = bgra[4 * x + 3];
        }
        first = width - 1;
    }
    for (size_t x = first; x < width; x += step) {
        std::memcpy(bgr + 3 * x, bgra + 4 * x, 3);
        alpha[x] = bgra[4 * x + 3];
    }
}

void ExpandBitsToColors(const uint8_t* bits, uint8_t* bgr, size_t width, TRGB entry0, TRGB entry1, size_t first,
                        size_t step) {
    if (step == 1 && first == 0 && width > 0) {
        // Whole rows eight pixels a byte, each pixel a 4-byte move whose fourth byte the next pixel
        // overwrites; the last pixel, whose fourth byte would lie past the row, is done below.
        const uint8_t words[2][4] = {{entry0.b, entry0.g, entry0.r, 0}, {entry1.b, entry1.g, entry1.r, 0}};
        size_t x = 0;
        for (; x + 8 < width; x += 8) {
            const unsigned byte = bits[x >> 3];
            for (unsigned k = 0; k < 8; ++k) std::memcpy(bgr + 3 * (x + k), words[(byte >> (7 - k)) & 1], 4);
        }
        first = x;
    }
    for (size_t x = first; x < width; x += step) {
        const bool set = (bits[x >> 3] & (0x80u >> (x & 7))) != 0;
        const TRGB& c = set ? entry1 : entry0;
        uint8_t* d = bgr + 3 * x;
        d[0] = c.b;
        d[1] = c.g;
        d[2] = c.r;
    }
}

void ExpandBitsToBytes(const uint8_t* bits, uint8_t* out, size_t width, uint8_t clear, uint8_t set, size_t first,
                       size_t step) {
    for (size_t x = first; x < width; x += step) out[x] = (bits[x >> 3] & (0x80u >> (x & 7))) != 0 ? set : clear;
}

void FillColors(uint8_t* bgr, size_t width, TRGB color) {
    for (size_t x = 0; x < width; ++x, bgr += 3) {
        bgr[0] = color.b;
        bgr[1] = color.g;
        bgr[2] = color.r;
    }
}
