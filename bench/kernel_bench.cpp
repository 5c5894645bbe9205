// The fast engine's row kernels alone, at each instruction set the processor has: unfiltering a
// row of a 4000-pixel photograph's width, as the decoder calls it (the previous row beside it);
// and palette indexes of each depth through the table to BGR and BGRA, on a row of that width.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fastpng/row_filters.h"
#include "fastpng/row_transforms.h"

namespace {

// Times one in-place unfilter per iteration; levels compare by order, so a level above the highest
// the processor reports is skipped rather than run on instructions it lacks.
void Unfilter(benchmark::State& state, fastpng::TSimdLevel level, uint8_t filter, size_t bpp) {
    if (level > fastpng::HighestSimdLevel()) {
        state.SkipWithError("the processor lacks this instruction set");
        return;
    }
    constexpr size_t kPixels = 4000;
    const size_t bytes = kPixels * bpp;
    // A fixed seed gives every level and filter the same previous row and residues, so their times
    // compare.
    std::mt19937 random(3);
    std::vector<uint8_t> previous(bytes + 32), filtered(bytes + 32), row(bytes + 32);
    for (auto& b : previous) b = uint8_t(random());
    for (auto& b : filtered) b = uint8_t(random() % 8);  // small residues, as a photograph's
    for (auto _ : state) {
        // Unfiltering works in place, so the filtered bytes are copied back each iteration and the
        // copy counts in the measured time; without it, later iterations would unfilter rows
        // already unfiltered.
        row = filtered;
        fastpng::UnfilterRowAt(level, filter, row.data(), previous.data(), bytes, bpp);
        benchmark::DoNotOptimize(row.data());
    }
    // Only the row's bytes are counted, 4000 × bpp, for example 12000 per iteration at bpp 3, not
    // the 32 spare bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// Times converting 4000 packed palette indexes through a 256-entry palette, with all 256
// transparency entries when alpha is set and none otherwise.
void PaletteLookup(benchmark::State& state, int depth, bool alpha) {
    constexpr size_t kPixels = 4000;
    std::mt19937 random(5);
    std::vector<uint8_t> palette(256 * 3), transparency(256);
    for (auto& b : palette) b = uint8_t(random());
    for (auto& b : transparency) b = uint8_t(random());
    fastpng::TTransformRequest request;
    request.Expand = request.ExpandTrns = request.Bgr = true;
    fastpng::TTransformSource source;
    source.ColorType = 3;
    source.BitDepth = depth;
    source.NumTrans = alpha ? 256 : 0;
    source.Palette = palette.data();
    source.TransAlpha = transparency.data();
    fastpng::TRowTransformer transformer;
    transformer.Prepare(request, source);
    // Packed input rounds up to whole bytes: 500 at depth 1, 1000 at 2, 2000 at 4, 4000 at 8; the
    // output allows 4 bytes per pixel.
    std::vector<uint8_t> in((kPixels * size_t(depth) + 7) / 8), out(kPixels * 4),
        scratch(2 * transformer.ScratchBytes(kPixels));
    // At every depth an index is below 256, so random bytes always stay within the palette.
    for (auto& b : in) b = uint8_t(random());
    for (auto _ : state) {
        transformer.Convert(in.data(), kPixels, out.data(), scratch.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

using fastpng::TSimdLevel;
BENCHMARK_CAPTURE(Unfilter, paeth3_sse2, TSimdLevel::Sse2, fastpng::kFilterPaeth, 3);
BENCHMARK_CAPTURE(Unfilter, paeth3_ssse3, TSimdLevel::Ssse3, fastpng::kFilterPaeth, 3);
BENCHMARK_CAPTURE(Unfilter, paeth3_avx2, TSimdLevel::Avx2, fastpng::kFilterPaeth, 3);
BENCHMARK_CAPTURE(Unfilter, paeth4_sse2, TSimdLevel::Sse2, fastpng::kFilterPaeth, 4);
BENCHMARK_CAPTURE(Unfilter, paeth4_ssse3, TSimdLevel::Ssse3, fastpng::kFilterPaeth, 4);
BENCHMARK_CAPTURE(Unfilter, paeth4_avx2, TSimdLevel::Avx2, fastpng::kFilterPaeth, 4);
// Sub, Average and Up run only at the Avx2 level and are skipped on processors without it.
BENCHMARK_CAPTURE(Unfilter, sub3, TSimdLevel::Avx2, fastpng::kFilterSub, 3);
BENCHMARK_CAPTURE(Unfilter, sub4, TSimdLevel::Avx2, fastpng::kFilterSub, 4);
BENCHMARK_CAPTURE(Unfilter, average3, TSimdLevel::Avx2, fastpng::kFilterAverage, 3);
BENCHMARK_CAPTURE(Unfilter, average4, TSimdLevel::Avx2, fastpng::kFilterAverage, 4);
BENCHMARK_CAPTURE(Unfilter, up, TSimdLevel::Avx2, fastpng::kFilterUp, 4);

}  // namespace

BENCHMARK_CAPTURE(PaletteLookup, index8_bgr, 8, false);
BENCHMARK_CAPTURE(PaletteLookup, index8_bgra, 8, true);
BENCHMARK_CAPTURE(PaletteLookup, index4_bgr, 4, false);
BENCHMARK_CAPTURE(PaletteLookup, index2_bgr, 2, false);
BENCHMARK_CAPTURE(PaletteLookup, index1_bgr, 1, false);

BENCHMARK_MAIN();
