// Row kernels of the view's renderer: bitmap rows turned into frame pixels (0x00RRGGBB) and spans
// blended over the frame. Each kernel exists in a portable form and in SIMD forms; the renderer
// picks one level per draw from what the processor runs, and every level gives the same pixels.
#pragma once

#include <cstdint>

// round(x / 255) for x in [0, 255 * 255], without a division.
constexpr uint32_t Div255(uint32_t x) {
    const uint32_t t = x + 128;
    return (t + (t >> 8)) >> 8;
}

// src over dst with coverage a (0..255): round((s * a + d * (255 - a)) / 255) in each colour
// channel. The top byte comes out 0, as every frame pixel has it.
uint32_t BlendPixel(uint32_t src, uint32_t dst, uint32_t a);

// Instruction set levels, each including the ones before it. SSE2 is part of every x86-64
// processor; the others are tested for at run time.
enum class TSimdLevel : uint8_t { Portable, Sse2, Ssse3, Avx2 };
constexpr TSimdLevel kAllSimdLevels[] = {TSimdLevel::Portable, TSimdLevel::Sse2, TSimdLevel::Ssse3, TSimdLevel::Avx2};
const char* SimdLevelName(TSimdLevel level);

// The widest level this processor runs.
TSimdLevel BestSimdLevel();
bool SimdLevelSupported(TSimdLevel level);

// The span kernels of one level. Counts may be 0; a kernel touches exactly the pixels and bytes
// its count names, so spans may end at the last byte of a bitmap or a frame.
struct TSpanKernels {
    // BlendPixel for each pixel with its own coverage.
    void (*Blend)(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count);
    // Consecutive blue-green-red pixels as frame pixels.
    void (*Expand24)(uint32_t* out, const uint8_t* bgr, int32_t count);
    // Expand24 and Blend in one pass, without a converted span in between.
    void (*Blend24)(uint32_t* dst, const uint8_t* bgr, const uint8_t* coverage, int32_t count);
    // Consecutive grey bytes as frame pixels.
    void (*ExpandGrey8)(uint32_t* out, const uint8_t* grey, int32_t count);
    // The blue-green-red pixel at each column of a row as frame pixels. Reads the 4 bytes at
    // 3 * column: the caller keeps the columns whose pixel ends the row for a loop of its own.
    // The same columns of aheadRow (the row to be read next; may be null) are asked for on the
    // way: a scaled picture's rows lie far apart, where the processor's own prefetching restarts
    // late on every row.
    void (*Gather24)(uint32_t* out, const uint8_t* row, const uint8_t* aheadRow, const int32_t* columns,
                     int32_t count);
    // The byte at each column of a row. Reads the 4 bytes at column: the caller keeps the last
    // three columns of the row for a loop of its own. aheadRow as for Gather24.
    void (*GatherBytes)(uint8_t* out, const uint8_t* row, const uint8_t* aheadRow, const int32_t* columns,
                        int32_t count);
};

// The kernels of a level; a level the processor does not run is lowered to BestSimdLevel().
const TSpanKernels& SpanKernels(TSimdLevel level);

// BlendPixel for a whole span at the best level.
void BlendSpan(uint32_t* dst, const uint32_t* src, const uint8_t* coverage, int32_t count);
