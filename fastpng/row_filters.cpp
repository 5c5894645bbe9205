#include "fastpng/row_filters.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdlib>
#include <cstring>

namespace fastpng {

namespace {

inline uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Up has no dependency along the row: sixteen bytes at a time.
void UnfilterUp(uint8_t* row, const uint8_t* previous, size_t rowBytes) {
    size_t i = 0;
    for (; i + 16 <= rowBytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
    }
    for (; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
}

// One pixel of Bpp bytes moves through an SSE register. Pixels of 3 and 6 bytes are loaded as 4 and
// 8 bytes (the rows have room past their end, see row_filters.h) and stored as exactly 3 and 6
// from a general register: a store that overlapped the next pixel's load, or a byte-wise copy
// through memory, would stall on store forwarding in this serial loop.
template <size_t Bpp>
inline __m128i LoadPixel(const uint8_t* p) {
    if constexpr (Bpp > 4) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
}

template <size_t Bpp>
inline void StorePixel(uint8_t* p, __m128i v) {
    if constexpr (Bpp == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else if constexpr (Bpp == 6) {
        const auto x = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
        const auto low = static_cast<uint32_t>(x);
        const auto high = static_cast<uint16_t>(x >> 32);
        std::memcpy(p, &low, 4);
        std::memcpy(p + 4, &high, 2);
    } else if constexpr (Bpp == 4) {
        const int32_t x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, 4);
    } else {
        const auto x = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
        const auto low = static_cast<uint16_t>(x);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<uint8_t>(x >> 16);
    }
}

template <size_t Bpp>
void UnfilterSub(uint8_t* row, size_t rowBytes) {
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i + Bpp <= rowBytes; i += Bpp) {
        const __m128i x = LoadPixel<Bpp>(row + i);
        left = _mm_add_epi8(x, left);
        StorePixel<Bpp>(row + i, left);
    }
}

template <size_t Bpp>
void UnfilterAverage(uint8_t* row, const uint8_t* previous, size_t rowBytes) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    for (size_t i = 0; i + Bpp <= rowBytes; i += Bpp) {
        const __m128i up = LoadPixel<Bpp>(previous + i);
        // floor((left + up) / 2): the rounding-up average less the carried-out low bit.
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        const __m128i x = LoadPixel<Bpp>(row + i);
        left = _mm_add_epi8(x, average);
        StorePixel<Bpp>(row + i, left);
    }
}

inline __m128i Abs16Sse2(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }
inline __m128i BlendSse2(__m128i whenClear, __m128i whenSet, __m128i mask) {
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
}

// Paeth in 16-bit lanes: with p = a + b - c, |p - a| = |b - c|, |p - b| = |a - c| and
// |p - c| = |(b - c) + (a - c)|. a (the pixel just decoded) is the only operand carried from one
// pixel to the next, so the body is arranged to keep its chain short: the distance to b needs no
// a, the choice between b and c is made before the comparison with a's distance, and the sum
// stays in the low bytes of the 16-bit lanes, where an 8-bit add needs no mask. The same body is
// compiled three times: SSE2, SSSE3's absolute value, and AVX2's encoding with a one-instruction
// blend.
#define FASTPNG_PAETH_BODY(ABS, BLEND)                                                     \
    const __m128i zero = _mm_setzero_si128();                                              \
    __m128i a = zero, c = zero;                                                            \
    for (size_t i = 0; i + Bpp <= rowBytes; i += Bpp) {                                    \
        const __m128i b = _mm_unpacklo_epi8(LoadPixel<Bpp>(previous + i), zero);           \
        const __m128i x = _mm_unpacklo_epi8(LoadPixel<Bpp>(row + i), zero);                \
        const __m128i e = _mm_sub_epi16(b, c);                                             \
        const __m128i pa = ABS(e);                                                         \
        const __m128i d = _mm_sub_epi16(a, c);                                             \
        const __m128i pb = ABS(d);                                                         \
        const __m128i pc = ABS(_mm_add_epi16(d, e));                                       \
        const __m128i bOrC = BLEND(b, c, _mm_cmpgt_epi16(pb, pc));                         \
        const __m128i nearest = BLEND(a, bOrC, _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc))); \
        a = _mm_add_epi8(x, nearest);                                                      \
        StorePixel<Bpp>(row + i, _mm_packus_epi16(a, a));                                  \
        c = b;                                                                             \
    }

template <size_t Bpp>
void UnfilterPaethSse2(uint8_t* row, const uint8_t* previous, size_t rowBytes) {
    FASTPNG_PAETH_BODY(Abs16Sse2, BlendSse2)
}

template <size_t Bpp>
__attribute__((target("ssse3"))) void UnfilterPaethSsse3(uint8_t* row, const uint8_t* previous, size_t rowBytes) {
    FASTPNG_PAETH_BODY(_mm_abs_epi16, BlendSse2)
}

template <size_t Bpp>
__attribute__((target("avx2"))) void UnfilterPaethAvx2(uint8_t* row, const uint8_t* previous, size_t rowBytes) {
    FASTPNG_PAETH_BODY(_mm_abs_epi16, _mm_blendv_epi8)
}
#undef FASTPNG_PAETH_BODY

TSimdLevel DetectLevel() {
    if (__builtin_cpu_supports("avx2")) return TSimdLevel::Avx2;
    if (__builtin_cpu_supports("ssse3")) return TSimdLevel::Ssse3;
    return TSimdLevel::Sse2;
}

// Pixels of 1 and 2 bytes: the left and upper-left neighbours are carried in registers (reading
// them back from the row just written would wait on store forwarding at every byte).
template <size_t Bpp>
void UnfilterSmallPixels(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t rowBytes) {
    uint8_t left[Bpp] = {}, upperLeft[Bpp] = {};
    switch (filter) {
    case kFilterSub:
        for (size_t i = 0; i + Bpp <= rowBytes; i += Bpp)
            for (size_t b = 0; b < Bpp; ++b) row[i + b] = left[b] = static_cast<uint8_t>(row[i + b] + left[b]);
        break;
    case kFilterAverage:
        for (size_t i = 0; i + Bpp <= rowBytes; i += Bpp)
            for (size_t b = 0; b < Bpp; ++b)
                row[i + b] = left[b] = static_cast<uint8_t>(row[i + b] + ((left[b] + previous[i + b]) >> 1));
        break;
    case kFilterPaeth:
        for (size_t i = 0; i + Bpp <= rowBytes; i += Bpp)
            for (size_t b = 0; b < Bpp; ++b) {
                const int a = left[b], up = previous[i + b], c = upperLeft[b];
                const int pa = std::abs(up - c), pb = std::abs(a - c), pc = std::abs(a + up - 2 * c);
                const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? up : c);
                row[i + b] = left[b] = static_cast<uint8_t>(row[i + b] + predictor);
                upperLeft[b] = static_cast<uint8_t>(up);
            }
        break;
    default: UnfilterUp(row, previous, rowBytes); break;
    }
}

template <size_t Bpp>
void UnfilterPixels(TSimdLevel level, uint8_t filter, uint8_t* row, const uint8_t* previous, size_t rowBytes) {
    switch (filter) {
    case kFilterSub: UnfilterSub<Bpp>(row, rowBytes); break;
    case kFilterUp: UnfilterUp(row, previous, rowBytes); break;
    case kFilterAverage: UnfilterAverage<Bpp>(row, previous, rowBytes); break;
    case kFilterPaeth:
        switch (level) {
        case TSimdLevel::Avx2: UnfilterPaethAvx2<Bpp>(row, previous, rowBytes); break;
        case TSimdLevel::Ssse3: UnfilterPaethSsse3<Bpp>(row, previous, rowBytes); break;
        case TSimdLevel::Sse2: UnfilterPaethSse2<Bpp>(row, previous, rowBytes); break;
        }
        break;
    default: break;
    }
}

}  // namespace

void UnfilterRowScalar(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t rowBytes, size_t bpp) {
    switch (filter) {
    case kFilterSub:
        for (size_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        break;
    case kFilterUp:
        for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
        break;
    case kFilterAverage:
        for (size_t i = 0; i < rowBytes; ++i) {
            const unsigned left = i >= bpp ? row[i - bpp] : 0;
            row[i] = static_cast<uint8_t>(row[i] + ((left + previous[i]) >> 1));
        }
        break;
    case kFilterPaeth:
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int c = i >= bpp ? previous[i - bpp] : 0;
            row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(a, previous[i], c));
        }
        break;
    default: break;
    }
}

TSimdLevel HighestSimdLevel() {
    static const TSimdLevel level = DetectLevel();
    return level;
}

void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t rowBytes, size_t bpp) {
    UnfilterRowAt(HighestSimdLevel(), filter, row, previous, rowBytes, bpp);
}

void UnfilterRowAt(TSimdLevel level, uint8_t filter, uint8_t* row, const uint8_t* previous, size_t rowBytes,
                   size_t bpp) {
    // Rows of whole pixels only; a row is always a whole number of pixels once bpp >= 1 byte.
    switch (bpp) {
    case 3: UnfilterPixels<3>(level, filter, row, previous, rowBytes); return;
    case 4: UnfilterPixels<4>(level, filter, row, previous, rowBytes); return;
    case 6: UnfilterPixels<6>(level, filter, row, previous, rowBytes); return;
    case 8: UnfilterPixels<8>(level, filter, row, previous, rowBytes); return;
    case 1: UnfilterSmallPixels<1>(filter, row, previous, rowBytes); return;
    case 2: UnfilterSmallPixels<2>(filter, row, previous, rowBytes); return;
    default:
        if (filter == kFilterUp) UnfilterUp(row, previous, rowBytes);
        else UnfilterRowScalar(filter, row, previous, rowBytes, bpp);
        return;
    }
}

}  // namespace fastpng
