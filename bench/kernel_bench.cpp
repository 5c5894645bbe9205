// The fast engine's row kernels alone, at each instruction set the processor has: unfiltering a
// row of a 4000-pixel photograph's width, as the decoder calls it (the previous row beside it).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fastpng/row_filters.h"

namespace {

void Unfilter(benchmark::State& state, fastpng::TSimdLevel level, uint8_t filter, size_t bpp) {
    if (level > fastpng::HighestSimdLevel()) {
        state.SkipWithError("the processor lacks this instruction set");
        return;
    }
    constexpr size_t kPixels = 4000;
    const size_t bytes = kPixels * bpp;
    std::mt19937 random(3);
    std::vector<uint8_t> previous(bytes + 32), filtered(bytes + 32), row(bytes + 32);
    for (auto& b : previous) b = uint8_t(random());
    for (auto& b : filtered) b = uint8_t(random() % 8);  // small residues, as a photograph's
    for (auto _ : state) {
        row = filtered;
        fastpng::UnfilterRowAt(level, filter, row.data(), previous.data(), bytes, bpp);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

using fastpng::TSimdLevel;
BENCHMARK_CAPTURE(Unfilter, paeth3_sse2, TSimdLevel::Sse2, fastpng::kFilterPaeth, 3);
BENCHMARK_CAPTURE(Unfilter, paeth3_ssse3, TSimdLevel::Ssse3, fastpng::kFilterPaeth, 3);
BENCHMARK_CAPTURE(Unfilter, paeth3_avx2, TSimdLevel::Avx2, fastpng::kFilterPaeth, 3);
BENCHMARK_CAPTURE(Unfilter, paeth4_sse2, TSimdLevel::Sse2, fastpng::kFilterPaeth, 4);
BENCHMARK_CAPTURE(Unfilter, paeth4_ssse3, TSimdLevel::Ssse3, fastpng::kFilterPaeth, 4);
BENCHMARK_CAPTURE(Unfilter, paeth4_avx2, TSimdLevel::Avx2, fastpng::kFilterPaeth, 4);
BENCHMARK_CAPTURE(Unfilter, sub3, TSimdLevel::Avx2, fastpng::kFilterSub, 3);
BENCHMARK_CAPTURE(Unfilter, sub4, TSimdLevel::Avx2, fastpng::kFilterSub, 4);
BENCHMARK_CAPTURE(Unfilter, average3, TSimdLevel::Avx2, fastpng::kFilterAverage, 3);
BENCHMARK_CAPTURE(Unfilter, average4, TSimdLevel::Avx2, fastpng::kFilterAverage, 4);
BENCHMARK_CAPTURE(Unfilter, up, TSimdLevel::Avx2, fastpng::kFilterUp, 4);

}  // namespace

BENCHMARK_MAIN();
