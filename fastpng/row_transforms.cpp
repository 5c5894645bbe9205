#include "fastpng/row_transforms.h"

#include <immintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstring>
#include <utility>

#include "fastpng/row_filters.h"
#include "png/png_header.h"

namespace fastpng {

namespace {

constexpr int kColorMaskColor = 2;
constexpr int kColorMaskAlpha = 4;
constexpr int kColorTypeGray = 0;
constexpr int kColorTypeRgb = 2;
constexpr int kColorTypePalette = 3;
constexpr int kColorTypeGrayAlpha = 4;
constexpr int kColorTypeRgba = 6;

size_t RowBytes(size_t width, int pixelBits) { return (width * static_cast<size_t>(pixelBits) + 7) / 8; }

struct TRowState {
    int ColorType;
    int BitDepth;
    int Channels() const { return SamplesPerPixelOf(ColorType); }
    int PixelBits() const { return Channels() * BitDepth; }
};

// ---- The stages, each reading one buffer and writing the other (libpng's order and rules). ----

// Palette indexes (any depth) to RGB, or RGBA when the picture has a tRNS table.
void ExpandPalette(const uint8_t* in, uint8_t* out, size_t width, TRowState& state, const TTransformSource& source) {
    const int depth = state.BitDepth;
    const bool alpha = source.NumTrans > 0;
    uint8_t* d = out;
    for (size_t x = 0; x < width; ++x) {
        unsigned index;
        if (depth == 8) {
            index = in[x];
        } else {
            const size_t bit = x * static_cast<size_t>(depth);
            index = (in[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
        }
        const uint8_t* entry = source.Palette + index * 3;
        *d++ = entry[0];
        *d++ = entry[1];
        *d++ = entry[2];
        if (alpha) *d++ = static_cast<int>(index) < source.NumTrans ? source.TransAlpha[index] : 0xFF;
    }
    state = TRowState{alpha ? kColorTypeRgba : kColorTypeRgb, 8};
}

// Grey below 8 bits scaled to 8 bits; with a key colour, an alpha channel from it. RGB with a key
// colour gains alpha too. The key is compared as libpng does: scaled like the pixels below 8 bits,
// its low byte at 8 bits, all 16 bits at 16.
void ExpandGrayOrRgb(const uint8_t* in, uint8_t* out, size_t width, TRowState& state, const TTransformSource& source,
                     bool withKey) {
    if (state.ColorType == kColorTypeGray) {
        unsigned gray = withKey ? source.TransGray : 0;
        const uint8_t* row = in;
        if (state.BitDepth < 8) {
            const int depth = state.BitDepth;
            const unsigned mask = (1u << depth) - 1;
            const unsigned scale = 255 / mask;
            gray = (gray & mask) * scale;
            uint8_t* d = withKey ? out + width : out;  // expanded grey lands where it can be read again below
            for (size_t x = 0; x < width; ++x) {
                const size_t bit = x * static_cast<size_t>(depth);
                d[x] = static_cast<uint8_t>(((in[bit / 8] >> (8 - depth - bit % 8)) & mask) * scale);
            }
            state.BitDepth = 8;
            row = d;
            if (!withKey) return;
        } else if (!withKey) {
            std::memcpy(out, in, RowBytes(width, state.PixelBits()));
            return;
        }
        if (state.BitDepth == 8) {
            gray &= 0xFF;
            // From the front: pair x lands at 2x and 2x+1, never on grey not yet read at width + x'.
            for (size_t x = 0; x < width; ++x) {
                const uint8_t v = row[x];
                out[2 * x + 1] = v == gray ? 0 : 0xFF;
                out[2 * x] = v;
            }
        } else {
            const uint8_t high = static_cast<uint8_t>(gray >> 8), low = static_cast<uint8_t>(gray);
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* s = in + 2 * x;
                uint8_t* d = out + 4 * x;
                const uint8_t a = (s[0] == high && s[1] == low) ? 0 : 0xFF;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = a;
                d[3] = a;
            }
        }
        state.ColorType = kColorTypeGrayAlpha;
        return;
    }
    if (state.ColorType == kColorTypeRgb && withKey) {
        if (state.BitDepth == 8) {
            const uint8_t r = static_cast<uint8_t>(source.TransRed), g = static_cast<uint8_t>(source.TransGreen),
                          b = static_cast<uint8_t>(source.TransBlue);
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* s = in + 3 * x;
                uint8_t* d = out + 4 * x;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = (s[0] == r && s[1] == g && s[2] == b) ? 0 : 0xFF;
            }
        } else {
            const uint16_t key[3] = {source.TransRed, source.TransGreen, source.TransBlue};
            for (size_t x = 0; x < width; ++x) {
                const uint8_t* s = in + 6 * x;
                uint8_t* d = out + 8 * x;
                std::memcpy(d, s, 6);
                bool match = true;
                for (int c = 0; c < 3; ++c) match = match && ((s[2 * c] << 8) | s[2 * c + 1]) == key[c];
                d[6] = d[7] = match ? 0 : 0xFF;
            }
        }
        state.ColorType = kColorTypeRgba;
        return;
    }
    std::memcpy(out, in, RowBytes(width, state.PixelBits()));
}

void GrayToRgb(const uint8_t* in, uint8_t* out, size_t width, TRowState& state) {
    const bool alpha = state.ColorType == kColorTypeGrayAlpha;
    if (state.BitDepth == 8) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* s = in + x * (alpha ? 2 : 1);
            uint8_t* d = out + x * (alpha ? 4 : 3);
            d[0] = d[1] = d[2] = s[0];
            if (alpha) d[3] = s[1];
        }
    } else {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* s = in + x * (alpha ? 4 : 2);
            uint8_t* d = out + x * (alpha ? 8 : 6);
            for (int c = 0; c < 3; ++c) {
                d[2 * c] = s[0];
                d[2 * c + 1] = s[1];
            }
            if (alpha) {
                d[6] = s[2];
                d[7] = s[3];
            }
        }
    }
    state.ColorType |= kColorMaskColor;
}

void Strip16(const uint8_t* in, uint8_t* out, size_t width, TRowState& state) {
    const size_t samples = width * static_cast<size_t>(state.Channels());
    for (size_t i = 0; i < samples; ++i) out[i] = in[2 * i];
    state.BitDepth = 8;
}

void Unpack(const uint8_t* in, uint8_t* out, size_t width, TRowState& state) {
    const int depth = state.BitDepth;
    const unsigned mask = (1u << depth) - 1;
    for (size_t x = 0; x < width; ++x) {
        const size_t bit = x * static_cast<size_t>(depth);
        out[x] = static_cast<uint8_t>((in[bit / 8] >> (8 - depth - bit % 8)) & mask);
    }
    state.BitDepth = 8;
}

void SwapRedBlue(uint8_t* row, size_t width, const TRowState& state) {
    const size_t pixel = static_cast<size_t>(state.Channels()) * (state.BitDepth / 8);
    const size_t sample = state.BitDepth / 8;
    for (size_t x = 0; x < width; ++x) {
        uint8_t* p = row + x * pixel;
        std::swap(p[0], p[2 * sample]);
        if (sample == 2) std::swap(p[1], p[5]);
    }
}

void SwapBytes(uint8_t* row, size_t width, const TRowState& state) {
    const size_t samples = width * static_cast<size_t>(state.Channels());
    for (size_t i = 0; i < samples; ++i) {
        const uint8_t t = row[2 * i];
        row[2 * i] = row[2 * i + 1];
        row[2 * i + 1] = t;
    }
}

// ---- Byte-gather kernels: each output pixel's bytes are input bytes of the same pixel. ----

struct TGatherPattern {
    int InBytes;         // per pixel
    int OutBytes;        // per pixel
    int8_t Source[8];    // for each output byte, the input byte of the pixel it copies
};

constexpr TGatherPattern kRgbToBgr8{3, 3, {2, 1, 0}};
constexpr TGatherPattern kRgbaToBgra8{4, 4, {2, 1, 0, 3}};
constexpr TGatherPattern kRgb16ToBgr8{6, 3, {4, 2, 0}};
constexpr TGatherPattern kRgba16ToBgra8{8, 4, {4, 2, 0, 6}};
constexpr TGatherPattern kGray8ToBgr{1, 3, {0, 0, 0}};
constexpr TGatherPattern kGray16ToBgr8{2, 3, {0, 0, 0}};
constexpr TGatherPattern kGrayAlpha8ToBgra{2, 4, {0, 0, 0, 1}};
constexpr TGatherPattern kSwap16{2, 2, {1, 0}};

void GatherScalar(const TGatherPattern& pattern, const uint8_t* in, uint8_t* out, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        const uint8_t* s = in + x * pattern.InBytes;
        uint8_t* d = out + x * pattern.OutBytes;
        for (int b = 0; b < pattern.OutBytes; ++b) d[b] = s[pattern.Source[b]];
    }
}

// A few pixels per step, the most whose output fits one 16-byte store and whose input fits two
// 16-byte loads: each output vector is one or two byte shuffles of the loaded bytes, with masks
// worked out at compile time. A step runs only where its loads and its store lie inside the rows
// (the output is often the bitmap's own row, with the next row right behind it); the last few
// pixels go byte by byte.
template <const TGatherPattern& P>
struct TGatherStep {
    static constexpr int Pixels = (16 / P.OutBytes) < (32 / P.InBytes) ? 16 / P.OutBytes : 32 / P.InBytes;
    static constexpr int Loads = Pixels * P.InBytes > 16 ? 2 : 1;
    // Masks[k][lane]: the byte of load k that output byte `lane` takes (0x80: none).
    static constexpr auto Masks = [] {
        std::array<std::array<uint8_t, 16>, 2> m{};
        for (auto& load : m) load.fill(0x80);
        for (int lane = 0; lane < Pixels * P.OutBytes; ++lane) {
            const int source = lane / P.OutBytes * P.InBytes + P.Source[lane % P.OutBytes];
            m[source / 16][lane] = static_cast<uint8_t>(source % 16);
        }
        return m;
    }();
};

template <const TGatherPattern& P>
__attribute__((target("ssse3"))) void GatherSsse3(const uint8_t* in, uint8_t* out, size_t width) {
    using Step = TGatherStep<P>;
    const size_t inBytes = width * P.InBytes, outBytes = width * P.OutBytes;
    const __m128i mask0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Step::Masks[0].data()));
    const __m128i mask1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Step::Masks[1].data()));
    size_t x = 0;
    for (; x * P.InBytes + 16 * Step::Loads <= inBytes && x * P.OutBytes + 16 <= outBytes; x += Step::Pixels) {
        const uint8_t* s = in + x * P.InBytes;
        __m128i r = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), mask0);
        if constexpr (Step::Loads == 2)
            r = _mm_or_si128(r, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), mask1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * P.OutBytes), r);
    }
    GatherScalar(P, in + x * P.InBytes, out + x * P.OutBytes, width - x);
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

template <const TGatherPattern& Pattern>
void Gather(const uint8_t* in, uint8_t* out, size_t width) {
    if (HasSsse3()) GatherSsse3<Pattern>(in, out, width);
    else GatherScalar(Pattern, in, out, width);
}

// One pixel through the table of 4-byte entries: 3-byte pixels are moved as 4 bytes, the fourth
// overwritten by the next pixel (the caller moves a row's last pixel with exact bytes).
inline void MovePixel(const uint8_t* table, unsigned index, uint8_t* out) {
    std::memcpy(out, table + 4 * index, 4);
}

// Palette indexes of `Depth` bits (most significant first, 8: a byte each) through the table. All
// but the last pixel take the whole-word move; the indexes of one byte are unpacked in registers.
template <int Depth, size_t Bytes>
void LookUpPalette(const uint8_t* in, size_t width, const uint8_t* table, uint8_t* out) {
    if (width == 0) return;
    constexpr int kPerByte = 8 / Depth;
    constexpr unsigned kMask = (1u << Depth) - 1;
    const size_t whole = width - 1;  // pixels moved as whole words
    size_t x = 0;
    for (; x + kPerByte <= whole; x += kPerByte) {
        const unsigned byte = in[x / kPerByte];
        for (int k = 0; k < kPerByte; ++k)
            MovePixel(table, (byte >> (8 - Depth * (k + 1))) & kMask, out + Bytes * (x + static_cast<size_t>(k)));
    }
    for (; x < width; ++x) {
        const size_t bit = x * Depth;
        const unsigned index = (in[bit / 8] >> (8 - Depth - bit % 8)) & kMask;
        if (x < whole) MovePixel(table, index, out + Bytes * x);
        else std::memcpy(out + Bytes * x, table + 4 * index, Bytes);
    }
}

// Indexes of `Depth` bits (1, 2 or 4) spread to a byte each, for every value of a packed byte.
template <int Depth>
constexpr auto kSpreadIndexes = [] {
    std::array<std::array<uint8_t, 8 / Depth>, 256> spread{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (int k = 0; k < 8 / Depth; ++k)
            spread[byte][static_cast<size_t>(k)] = static_cast<uint8_t>((byte >> (8 - Depth * (k + 1))) & ((1u << Depth) - 1));
    return spread;
}();

template <int Depth>
void SpreadIndexes(const uint8_t* in, size_t width, uint8_t* indexes) {
    constexpr size_t kPerByte = 8 / Depth;
    for (size_t i = 0; i * kPerByte < width; ++i) std::memcpy(indexes + i * kPerByte, kSpreadIndexes<Depth>[in[i]].data(), kPerByte);
}

// For 16 pixels of `Bytes` channels from planes of 16 bytes each: which byte of plane `c` output
// byte `lane` of store `k` takes (0x80: none), so three shuffles and two ORs make each store.
template <size_t Bytes>
constexpr auto kPlaneMasks = [] {
    std::array<std::array<std::array<uint8_t, 16>, Bytes>, Bytes> masks{};
    for (size_t k = 0; k < Bytes; ++k)
        for (size_t c = 0; c < Bytes; ++c)
            for (size_t lane = 0; lane < 16; ++lane) {
                const size_t at = 16 * k + lane;
                masks[k][c][lane] = at % Bytes == c ? static_cast<uint8_t>(at / Bytes) : 0x80;
            }
    return masks;
}();

// Indexes of up to 4 bits name at most 16 entries, so each channel of the table fits in one
// register and 16 pixels are looked up a shuffle per channel. 4-bit indexes are split in
// registers; 1- and 2-bit ones are first spread to a byte each in `indexes` (width + 7 bytes).
template <int Depth, size_t Bytes>
__attribute__((target("ssse3"))) void LookUpSmallPaletteSsse3(const uint8_t* in, size_t width, const uint8_t* table,
                                                              const uint8_t (*planes)[16], uint8_t* out, uint8_t* indexes) {
    if constexpr (Depth < 4) SpreadIndexes<Depth>(in, width, indexes);
    __m128i plane[Bytes], mask[Bytes][Bytes];
    for (size_t c = 0; c < Bytes; ++c) {
        plane[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[c]));
        for (size_t k = 0; k < Bytes; ++k)
            mask[k][c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPlaneMasks<Bytes>[k][c].data()));
    }
    const __m128i low = _mm_set1_epi8(0x0F);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i index;
        if constexpr (Depth == 4) {
            const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x / 2));
            index = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(packed, 4), low), _mm_and_si128(packed, low));
        } else {
            index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indexes + x));
        }
        __m128i channel[Bytes];
        for (size_t c = 0; c < Bytes; ++c) channel[c] = _mm_shuffle_epi8(plane[c], index);
        for (size_t k = 0; k < Bytes; ++k) {
            __m128i v = _mm_shuffle_epi8(channel[0], mask[k][0]);
            for (size_t c = 1; c < Bytes; ++c) v = _mm_or_si128(v, _mm_shuffle_epi8(channel[c], mask[k][c]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + Bytes * x + 16 * k), v);
        }
    }
    for (; x < width; ++x) {
        const unsigned index = Depth == 4 ? (in[x / 2] >> (x % 2 != 0 ? 0 : 4)) & 0x0F : indexes[x];
        std::memcpy(out + Bytes * x, table + 4 * index, Bytes);
    }
}

// 8-bit indexes, eight pixels a gather from the table; 3-byte pixels packed to 12 bytes a lane,
// whose two 16-byte stores reach 4 bytes past the eight pixels (the loop leaves room for them).
template <size_t Bytes>
__attribute__((target("avx2"))) void LookUpPalette8Avx2(const uint8_t* in, size_t width, const uint8_t* table, uint8_t* out) {
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    constexpr size_t kRoom = Bytes == 3 ? 2 : 0;
    const int* entries = reinterpret_cast<const int*>(table);
    size_t x = 0;
    for (; x + 8 + kRoom <= width; x += 8) {
        const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)));
        const __m256i pixels = _mm256_i32gather_epi32(entries, index, 4);
        if constexpr (Bytes == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), pixels);
        } else {
            const __m256i packed = _mm256_shuffle_epi8(pixels, pack);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm256_castsi256_si128(packed));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 12), _mm256_extracti128_si256(packed, 1));
        }
    }
    for (; x < width; ++x) std::memcpy(out + Bytes * x, table + 4 * in[x], Bytes);
}

template <size_t Bytes>
void LookUpPaletteOfDepth(int depth, const uint8_t* in, size_t width, const uint8_t* table,
                          const uint8_t (*planes)[16], uint8_t* out, uint8_t* scratch) {
    if (depth == 8 && HighestSimdLevel() == TSimdLevel::Avx2) {
        LookUpPalette8Avx2<Bytes>(in, width, table, out);
        return;
    }
    if (depth < 8 && HasSsse3()) {
        switch (depth) {
        case 1: LookUpSmallPaletteSsse3<1, Bytes>(in, width, table, planes, out, scratch); return;
        case 2: LookUpSmallPaletteSsse3<2, Bytes>(in, width, table, planes, out, scratch); return;
        default: LookUpSmallPaletteSsse3<4, Bytes>(in, width, table, planes, out, scratch); return;
        }
    }
    switch (depth) {
    case 1: LookUpPalette<1, Bytes>(in, width, table, out); return;
    case 2: LookUpPalette<2, Bytes>(in, width, table, out); return;
    case 4: LookUpPalette<4, Bytes>(in, width, table, out); return;
    default: LookUpPalette<8, Bytes>(in, width, table, out); return;
    }
}

}  // namespace

void TRowTransformer::Prepare(const TTransformRequest& request, const TTransformSource& source) {
    FRequest = request;
    FSource = source;

    // The output layout, step for step as libpng's update-info works it out.
    const bool withKey = request.ExpandTrns && source.NumTrans != 0;
    int colorType = source.ColorType, depth = source.BitDepth;
    if (request.Expand) {
        if (colorType == kColorTypePalette) {
            colorType = source.NumTrans > 0 ? kColorTypeRgba : kColorTypeRgb;
            depth = 8;
        } else {
            if (withKey) colorType |= kColorMaskAlpha;
            if (depth < 8) depth = 8;
        }
    }
    if (depth == 16 && request.Strip16) depth = 8;
    if (request.GrayToRgb) colorType |= kColorMaskColor;
    if (request.Pack && depth < 8) depth = 8;
    FOutput.ColorType = colorType;
    FOutput.BitDepth = depth;
    FOutput.Channels = colorType == kColorTypePalette ? 1 : ((colorType & kColorMaskColor) ? 3 : 1);
    if ((colorType & kColorMaskAlpha) != 0) ++FOutput.Channels;

    // Which stages actually change the row.
    const int ct = source.ColorType, d = source.BitDepth;
    const bool expandPalette = request.Expand && ct == kColorTypePalette;
    const bool expandGray = request.Expand && ct == kColorTypeGray && (d < 8 || withKey);
    const bool expandRgb = request.Expand && ct == kColorTypeRgb && withKey;
    const bool grayToRgb = request.GrayToRgb && (ct == kColorTypeGray || ct == kColorTypeGrayAlpha);
    const bool strip = request.Strip16 && d == 16;
    const bool unpack = request.Pack && d < 8 && !expandPalette && !(request.Expand && ct == kColorTypeGray);
    const bool bgr = request.Bgr && (FOutput.ColorType == kColorTypeRgb || FOutput.ColorType == kColorTypeRgba) &&
                     !grayToRgb;  // red and blue of a grey pixel are equal
    const bool swap = request.Swap && FOutput.BitDepth == 16;

    FKernel = TKernel::Stages;
    if (expandPalette) {
        FTableBytes = source.NumTrans > 0 ? 4 : 3;
        std::memset(FPaletteTable, 0, sizeof FPaletteTable);
        for (int i = 0; i < 256; ++i) {
            const uint8_t* e = source.Palette + i * 3;
            uint8_t* t = FPaletteTable + i * 4;
            t[0] = request.Bgr ? e[2] : e[0];
            t[1] = e[1];
            t[2] = request.Bgr ? e[0] : e[2];
            t[3] = i < source.NumTrans ? source.TransAlpha[i] : 0xFF;
        }
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 16; ++i) FPalettePlanes[c][i] = FPaletteTable[i * 4 + c];
        FKernel = d == 8 ? TKernel::Palette8ToBgr : TKernel::PaletteLowToBgr;
        return;
    }
    if (expandGray && !withKey && grayToRgb && d < 8 && !strip) {
        FKernel = TKernel::GrayLowToBgr;
        return;
    }
    if (expandGray || expandRgb || unpack || swap) {
        if (swap && !expandGray && !expandRgb && !unpack && !strip && !grayToRgb && !request.Bgr && d == 16 &&
            (ct == kColorTypeGray))
            FKernel = TKernel::Swap16;
        return;
    }
    if (!grayToRgb && !strip && !bgr) {
        FKernel = TKernel::Copy;
    } else if (d == 8 && ct == kColorTypeRgb && bgr && !grayToRgb) {
        FKernel = TKernel::RgbToBgr8;
    } else if (d == 8 && ct == kColorTypeRgba && bgr) {
        FKernel = TKernel::RgbaToBgra8;
    } else if (d == 16 && ct == kColorTypeRgb && strip && bgr) {
        FKernel = TKernel::Rgb16ToBgr8;
    } else if (d == 16 && ct == kColorTypeRgba && strip && bgr) {
        FKernel = TKernel::Rgba16ToBgra8;
    } else if (d == 8 && ct == kColorTypeGray && grayToRgb) {
        FKernel = TKernel::Gray8ToBgr;
    } else if (d == 16 && ct == kColorTypeGray && grayToRgb && strip) {
        FKernel = TKernel::Gray16ToBgr8;
    } else if (d == 8 && ct == kColorTypeGrayAlpha && grayToRgb) {
        FKernel = TKernel::GrayAlpha8ToBgra;
    }
}

size_t TRowTransformer::ScratchBytes(size_t width) const { return width * 8 + 16; }

void TRowTransformer::Convert(const uint8_t* in, size_t width, uint8_t* out, uint8_t* scratch) const {
    switch (FKernel) {
    case TKernel::Copy:
        std::memcpy(out, in, RowBytes(width, FSource.BitDepth * SamplesPerPixelOf(FSource.ColorType)));
        return;
    case TKernel::RgbToBgr8: Gather<kRgbToBgr8>(in, out, width); return;
    case TKernel::RgbaToBgra8: Gather<kRgbaToBgra8>(in, out, width); return;
    case TKernel::Rgb16ToBgr8: Gather<kRgb16ToBgr8>(in, out, width); return;
    case TKernel::Rgba16ToBgra8: Gather<kRgba16ToBgra8>(in, out, width); return;
    case TKernel::Gray8ToBgr: Gather<kGray8ToBgr>(in, out, width); return;
    case TKernel::Gray16ToBgr8: Gather<kGray16ToBgr8>(in, out, width); return;
    case TKernel::GrayAlpha8ToBgra: Gather<kGrayAlpha8ToBgra>(in, out, width); return;
    case TKernel::Swap16: Gather<kSwap16>(in, out, width); return;
    case TKernel::Palette8ToBgr:
    case TKernel::PaletteLowToBgr:
        if (FTableBytes == 4) LookUpPaletteOfDepth<4>(FSource.BitDepth, in, width, FPaletteTable, FPalettePlanes, out, scratch);
        else LookUpPaletteOfDepth<3>(FSource.BitDepth, in, width, FPaletteTable, FPalettePlanes, out, scratch);
        return;
    case TKernel::GrayLowToBgr: {
        const int depth = FSource.BitDepth;
        const unsigned mask = (1u << depth) - 1, scale = 255 / mask;
        for (size_t x = 0; x < width; ++x) {
            const size_t bit = x * static_cast<size_t>(depth);
            const auto v = static_cast<uint8_t>(((in[bit / 8] >> (8 - depth - bit % 8)) & mask) * scale);
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
        }
        return;
    }
    case TKernel::Stages: ConvertInStages(in, width, out, scratch); return;
    }
}

void TRowTransformer::ConvertInStages(const uint8_t* in, size_t width, uint8_t* out, uint8_t* scratch) const {
    uint8_t* a = scratch;
    uint8_t* b = scratch + ScratchBytes(width);
    TRowState state{FSource.ColorType, FSource.BitDepth};
    std::memcpy(a, in, RowBytes(width, state.PixelBits()));
    auto flip = [&] {
        uint8_t* t = a;
        a = b;
        b = t;
    };
    if (FRequest.Expand) {
        if (state.ColorType == kColorTypePalette) {
            ExpandPalette(a, b, width, state, FSource);
        } else {
            ExpandGrayOrRgb(a, b, width, state, FSource, FRequest.ExpandTrns && FSource.NumTrans != 0);
        }
        flip();
    }
    if (FRequest.GrayToRgb && state.BitDepth >= 8 && (state.ColorType & kColorMaskColor) == 0) {
        GrayToRgb(a, b, width, state);
        flip();
    }
    if (FRequest.Strip16 && state.BitDepth == 16) {
        Strip16(a, b, width, state);
        flip();
    }
    if (FRequest.Pack && state.BitDepth < 8) {
        Unpack(a, b, width, state);
        flip();
    }
    if (FRequest.Bgr && (state.ColorType == kColorTypeRgb || state.ColorType == kColorTypeRgba))
        SwapRedBlue(a, width, state);
    if (FRequest.Swap && state.BitDepth == 16) SwapBytes(a, width, state);
    std::memcpy(out, a, RowBytes(width, state.PixelBits()));
}

}  // namespace fastpng
