// Undoing PNG's per-row prediction filters (None, Sub, Up, Average, Paeth), in place. The kernels
// for whole pixels of 3, 4, 6 and 8 bytes run in SSE2 (Paeth also in SSSE3 and AVX2, the highest
// the processor has chosen once at run time); other pixel sizes take the byte-wise loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fastpng {

constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterSub = 1;
constexpr uint8_t kFilterUp = 2;
constexpr uint8_t kFilterAverage = 3;
constexpr uint8_t kFilterPaeth = 4;

// filter is 1-4; previous is the unfiltered row above (all zeros for a pass's first row);
// bytesPerPixel is at least 1 (rounded up for pictures of less than 8 bits per pixel). Both rows
// need 8 readable bytes past rowBytes; nothing past rowBytes is written.
void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t rowBytes, size_t bytesPerPixel);

// The instruction sets a kernel may be built for, lowest first.
enum class TSimdLevel { Sse2, Ssse3, Avx2 };
TSimdLevel HighestSimdLevel();
// UnfilterRow at a given level (at most HighestSimdLevel()), so the tests can hold each against the
// reference.
void UnfilterRowAt(TSimdLevel level, uint8_t filter, uint8_t* row, const uint8_t* previous, size_t rowBytes,
                   size_t bytesPerPixel);

// The byte-wise reference every kernel must match; kept callable so the tests can compare.
void UnfilterRowScalar(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t rowBytes,
                       size_t bytesPerPixel);

}  // namespace fastpng
