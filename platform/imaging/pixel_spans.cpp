#include "pixel_spans.h"

#include <cstring>
#include <initializer_list>

// SSE2 is the baseline of every x86-64 build; SSSE3 and AVX2 kernels are compiled beside it for
// the processors that have them.
#if defined(__SSE2__)
#define PV_X86_KERNELS 1
#include <immintrin.h>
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

const char* SimdLevelName(TSimdLevel level) {
    switch (level) {
    case TSimdLevel::Portable: return "portable";
    case TSimdLevel::Sse2: return "SSE2";
    case TSimdLevel::Ssse3: return "SSSE3";
    case TSimdLevel::Avx2: return "AVX2";
    }
    return "?";
}

namespace {

uint32_t Pixel24(const uint8_t* p) {
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

void BlendPortable(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count) {
    for (int32_t i = 0; i < count; ++i) dst[i] = BlendPixel(src[i], dst[i], coverage[i]);
}

void Expand24Portable(uint32_t* out, const uint8_t* bgr, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = Pixel24(bgr + 3 * static_cast<size_t>(i));
}

void Blend24Portable(uint32_t* dst, const uint8_t* bgr, const uint8_t* coverage, int32_t count) {
    for (int32_t i = 0; i < count; ++i) dst[i] = BlendPixel(Pixel24(bgr + 3 * static_cast<size_t>(i)), dst[i], coverage[i]);
}

void ExpandGrey8Portable(uint32_t* out, const uint8_t* grey, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = grey[i] * 0x010101u;
}

void Gather24Portable(uint32_t* out, const uint8_t* row, const uint8_t*, const int32_t* columns, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = Pixel24(row + 3 * static_cast<size_t>(columns[i]));
}

void GatherBytesPortable(uint8_t* out, const uint8_t* row, const uint8_t*, const int32_t* columns, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = row[columns[i]];
}

constexpr TSpanKernels kPortable{BlendPortable,      Expand24Portable, Blend24Portable,
                                 ExpandGrey8Portable, Gather24Portable, GatherBytesPortable};

#ifdef PV_X86_KERNELS

// Coverage bytes of a group, read at once: all 255 and all 0 skip the arithmetic.
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// --- SSE2: four pixels per step, in 16-bit lanes ---

// The blend of four pixels whose coverage is already repeated into each of their bytes:
// x = s * a + d * (255 - a) + 128 per channel, then round(x / 255) as (x * 257) >> 16, which is
// exact over the whole range. The top byte is cleared afterwards.
__m128i Blend4(__m128i s, __m128i d, __m128i a) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i na = _mm_xor_si128(a, _mm_set1_epi8(-1));
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i c257 = _mm_set1_epi16(257);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(a, zero)),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(na, zero)));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(a, zero)),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(na, zero)));
    lo = _mm_mulhi_epu16(_mm_add_epi16(lo, c128), c257);
    hi = _mm_mulhi_epu16(_mm_add_epi16(hi, c128), c257);
    return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
}

__m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
void Store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Handles the group of four pixels at dst when its coverage is all 0 or all 255; false otherwise.
bool BlendTrivial4(uint32_t* dst, __m128i s, uint32_t a4) {
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    if (a4 == 0xFFFFFFFFu) {
        Store128(dst, _mm_and_si128(s, rgb));
        return true;
    }
    if (a4 == 0) {
        Store128(dst, _mm_and_si128(Load128(dst), rgb));
        return true;
    }
    return false;
}

__m128i SpreadCoverage4Sse2(uint32_t a4) {
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
    a = _mm_unpacklo_epi8(a, a);
    return _mm_unpacklo_epi16(a, a);
}

void BlendSse2(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint32_t a4 = Load32(coverage + i);
        const __m128i s = Load128(src + i);
        if (BlendTrivial4(dst + i, s, a4)) continue;
        Store128(dst + i, Blend4(s, Load128(dst + i), SpreadCoverage4Sse2(a4)));
    }
    BlendPortable(dst + i, src + i, coverage + i, count - i);
}

void ExpandGrey8Sse2(uint32_t* out, const uint8_t* grey, int32_t count) {
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i g = Load128(grey + i);
        const __m128i lo = _mm_unpacklo_epi8(g, g);
        const __m128i hi = _mm_unpackhi_epi8(g, g);
        Store128(out + i, _mm_and_si128(_mm_unpacklo_epi16(lo, lo), rgb));
        Store128(out + i + 4, _mm_and_si128(_mm_unpackhi_epi16(lo, lo), rgb));
        Store128(out + i + 8, _mm_and_si128(_mm_unpacklo_epi16(hi, hi), rgb));
        Store128(out + i + 12, _mm_and_si128(_mm_unpackhi_epi16(hi, hi), rgb));
    }
    ExpandGrey8Portable(out + i, grey + i, count - i);
}

// Without a byte shuffle the 3-byte pixels are unpacked one by one into a small span on the
// stack, then blended four at a time.
void Blend24Sse2(uint32_t* dst, const uint8_t* bgr, const uint8_t* coverage, int32_t count) {
    constexpr int32_t kChunk = 64;
    uint32_t span[kChunk];
    for (int32_t i = 0; i < count; i += kChunk) {
        const int32_t n = count - i < kChunk ? count - i : kChunk;
        Expand24Portable(span, bgr + 3 * static_cast<size_t>(i), n);
        BlendSse2(dst + i, span, coverage + i, n);
    }
}

// Every eighth column of the row read next, about one cache line of 3-byte pixels at a third of
// the size, is asked for while this row is read.
constexpr int32_t kPrefetchEvery = 8;
void PrefetchAhead(const uint8_t* aheadRow, size_t offset) {
    if (aheadRow) _mm_prefetch(reinterpret_cast<const char*>(aheadRow + offset), _MM_HINT_T0);
}

// One 4-byte load per pixel instead of three byte loads; the caller guarantees the fourth byte.
// The AVX2 gather's loads are invisible to AddressSanitizer; these show the same reads to it.
void Gather24Words(uint32_t* out, const uint8_t* row, const uint8_t* aheadRow, const int32_t* columns,
                   int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const size_t offset = 3 * static_cast<size_t>(columns[i]);
        if (i % kPrefetchEvery == 0) PrefetchAhead(aheadRow, offset);
        out[i] = Load32(row + offset) & 0x00FFFFFF;
    }
}

// Reads a word per column like the AVX2 gather, whose loads AddressSanitizer does not see: a
// caller that hands over a column too close to the row's end is caught at this level.
void GatherBytesScalar(uint8_t* out, const uint8_t* row, const uint8_t* aheadRow, const int32_t* columns,
                       int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (i % kPrefetchEvery == 0) PrefetchAhead(aheadRow, static_cast<size_t>(columns[i]));
        out[i] = static_cast<uint8_t>(Load32(row + columns[i]));
    }
}

constexpr TSpanKernels kSse2{BlendSse2,       Expand24Portable, Blend24Sse2,
                             ExpandGrey8Sse2, Gather24Words,    GatherBytesScalar};

// --- SSSE3: byte shuffles widen 3-byte pixels and spread coverage in one instruction ---

#define PV_SSSE3 __attribute__((target("ssse3")))

// Four blue-green-red pixels from the first 12 of 16 bytes, a zero byte inserted after each.
PV_SSSE3 __m128i Expand4Ssse3(__m128i bytes) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm_shuffle_epi8(bytes, order);
}

PV_SSSE3 __m128i SpreadCoverage4Ssse3(uint32_t a4) {
    const __m128i order = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    return _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(a4)), order);
}

// A 16-byte load from the 3-byte pixel i reads 4 bytes past pixel i + 3: it stays inside the span
// while i + 6 <= count.
constexpr int32_t kExpand4Reach = 6;

PV_SSSE3 void Expand24Ssse3(uint32_t* out, const uint8_t* bgr, int32_t count) {
    int32_t i = 0;
    for (; i + kExpand4Reach <= count; i += 4) Store128(out + i, Expand4Ssse3(Load128(bgr + 3 * static_cast<size_t>(i))));
    Expand24Portable(out + i, bgr + 3 * static_cast<size_t>(i), count - i);
}

PV_SSSE3 void BlendSsse3(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count) {
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint32_t a4 = Load32(coverage + i);
        const __m128i s = Load128(src + i);
        if (BlendTrivial4(dst + i, s, a4)) continue;
        Store128(dst + i, Blend4(s, Load128(dst + i), SpreadCoverage4Ssse3(a4)));
    }
    BlendPortable(dst + i, src + i, coverage + i, count - i);
}

PV_SSSE3 void Blend24Ssse3(uint32_t* dst, const uint8_t* bgr, const uint8_t* coverage, int32_t count) {
    int32_t i = 0;
    for (; i + kExpand4Reach <= count; i += 4) {
        const uint32_t a4 = Load32(coverage + i);
        const __m128i s = Expand4Ssse3(Load128(bgr + 3 * static_cast<size_t>(i)));
        if (BlendTrivial4(dst + i, s, a4)) continue;
        Store128(dst + i, Blend4(s, Load128(dst + i), SpreadCoverage4Ssse3(a4)));
    }
    Blend24Portable(dst + i, bgr + 3 * static_cast<size_t>(i), coverage + i, count - i);
}

constexpr TSpanKernels kSsse3{BlendSsse3,      Expand24Ssse3, Blend24Ssse3,
                              ExpandGrey8Sse2, Gather24Words, GatherBytesScalar};

// --- AVX2: eight pixels per step; shuffles work within each 128-bit half ---

#define PV_AVX2 __attribute__((target("avx2")))

PV_AVX2 __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
PV_AVX2 void Store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

PV_AVX2 __m256i Blend8(__m256i s, __m256i d, __m256i a) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i na = _mm256_xor_si256(a, _mm256_set1_epi8(-1));
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i c257 = _mm256_set1_epi16(257);
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(a, zero)),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(na, zero)));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(a, zero)),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(na, zero)));
    lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, c128), c257);
    hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, c128), c257);
    return _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0x00FFFFFF));
}

PV_AVX2 __m256i SpreadCoverage8(uint64_t a8) {
    const __m256i order = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                           4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    return _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<long long>(a8)), order);
}

// Eight blue-green-red pixels from exactly 24 bytes: the low half takes bytes 0-11 of the first
// 16, the high half bytes 12-23, which lie at 4-15 of the 16 loaded from byte 8.
PV_AVX2 __m256i Expand8(const uint8_t* bgr) {
    const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                           4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(bgr)), Load128(bgr + 8), 1);
    return _mm256_shuffle_epi8(bytes, order);
}

PV_AVX2 bool BlendTrivial8(uint32_t* dst, __m256i s, uint64_t a8) {
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    if (a8 == ~uint64_t{0}) {
        Store256(dst, _mm256_and_si256(s, rgb));
        return true;
    }
    if (a8 == 0) {
        Store256(dst, _mm256_and_si256(Load256(dst), rgb));
        return true;
    }
    return false;
}

PV_AVX2 void Expand24Avx2(uint32_t* out, const uint8_t* bgr, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) Store256(out + i, Expand8(bgr + 3 * static_cast<size_t>(i)));
    Expand24Ssse3(out + i, bgr + 3 * static_cast<size_t>(i), count - i);
}

PV_AVX2 void BlendAvx2(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint64_t a8 = Load64(coverage + i);
        const __m256i s = Load256(src + i);
        if (BlendTrivial8(dst + i, s, a8)) continue;
        Store256(dst + i, Blend8(s, Load256(dst + i), SpreadCoverage8(a8)));
    }
    BlendSsse3(dst + i, src + i, coverage + i, count - i);
}

PV_AVX2 void Blend24Avx2(uint32_t* dst, const uint8_t* bgr, const uint8_t* coverage, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint64_t a8 = Load64(coverage + i);
        const __m256i s = Expand8(bgr + 3 * static_cast<size_t>(i));
        if (BlendTrivial8(dst + i, s, a8)) continue;
        Store256(dst + i, Blend8(s, Load256(dst + i), SpreadCoverage8(a8)));
    }
    Blend24Ssse3(dst + i, bgr + 3 * static_cast<size_t>(i), coverage + i, count - i);
}

// Scaled rows: eight columns per hardware gather.
PV_AVX2 void Gather24Avx2(uint32_t* out, const uint8_t* row, const uint8_t* aheadRow, const int32_t* columns,
                          int32_t count) {
    const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF);
    const int* base = reinterpret_cast<const int*>(row);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        PrefetchAhead(aheadRow, 3 * static_cast<size_t>(columns[i]));
        const __m256i c = Load256(columns + i);
        const __m256i offsets = _mm256_add_epi32(c, _mm256_add_epi32(c, c));
        Store256(out + i, _mm256_and_si256(_mm256_i32gather_epi32(base, offsets, 1), rgb));
    }
    Gather24Words(out + i, row, aheadRow, columns + i, count - i);
}

PV_AVX2 void GatherBytesAvx2(uint8_t* out, const uint8_t* row, const uint8_t* aheadRow, const int32_t* columns,
                             int32_t count) {
    // The low byte of each gathered word, eight of them packed into the low 4 bytes of each half.
    const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                              0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int* base = reinterpret_cast<const int*>(row);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        PrefetchAhead(aheadRow, static_cast<size_t>(columns[i]));
        const __m256i words = _mm256_i32gather_epi32(base, Load256(columns + i), 1);
        const __m256i packed = _mm256_shuffle_epi8(words, lowBytes);
        const uint64_t bytes = static_cast<uint32_t>(_mm256_extract_epi32(packed, 0)) |
                               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_extract_epi32(packed, 4))) << 32;
        std::memcpy(out + i, &bytes, 8);
    }
    GatherBytesScalar(out + i, row, aheadRow, columns + i, count - i);
}

constexpr TSpanKernels kAvx2{BlendAvx2,       Expand24Avx2, Blend24Avx2,
                             ExpandGrey8Sse2, Gather24Avx2, GatherBytesAvx2};

#endif  // PV_X86_KERNELS

}  // namespace

bool SimdLevelSupported(TSimdLevel level) {
    switch (level) {
    case TSimdLevel::Portable: return true;
#ifdef PV_X86_KERNELS
    case TSimdLevel::Sse2: return __builtin_cpu_supports("sse2");
    case TSimdLevel::Ssse3: return __builtin_cpu_supports("ssse3");
    case TSimdLevel::Avx2: return __builtin_cpu_supports("avx2");
#else
    default: return false;
#endif
    }
    return false;
}

TSimdLevel BestSimdLevel() {
    for (TSimdLevel level : {TSimdLevel::Avx2, TSimdLevel::Ssse3, TSimdLevel::Sse2})
        if (SimdLevelSupported(level)) return level;
    return TSimdLevel::Portable;
}

const TSpanKernels& SpanKernels(TSimdLevel level) {
    if (!SimdLevelSupported(level)) level = BestSimdLevel();
    switch (level) {
#ifdef PV_X86_KERNELS
    case TSimdLevel::Avx2: return kAvx2;
    case TSimdLevel::Ssse3: return kSsse3;
    case TSimdLevel::Sse2: return kSse2;
#endif
    default: return kPortable;
    }
}

void BlendSpan(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count) {
    SpanKernels(BestSimdLevel()).Blend(dst, src, coverage, count);
}
