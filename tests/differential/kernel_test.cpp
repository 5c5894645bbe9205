// The SIMD unfilter kernels against the byte-wise reference, at every instruction set the processor
// has, for every filter, pixel size and length that leaves a partial vector, on random rows and on
// rows of few values (where Paeth's distances tie and the order of its choices shows); the
// palette lookups against the table entry of each index.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fastpng/row_filters.h"
#include "fastpng/row_transforms.h"

namespace {

// Each instruction set this processor has, lowest first.
std::vector<fastpng::TSimdLevel> Levels() {
    std::vector<fastpng::TSimdLevel> levels;
    for (auto level : {fastpng::TSimdLevel::Sse2, fastpng::TSimdLevel::Ssse3, fastpng::TSimdLevel::Avx2})
        if (level <= fastpng::HighestSimdLevel()) levels.push_back(level);
    return levels;
}

TEST(FastPngKernels, UnfilterMatchesTheByteWiseReference) {
    std::mt19937 random(7);
    const std::vector<uint8_t> fewValues = {0, 1, 2, 127, 128, 254, 255};
    for (const auto level : Levels()) {
        for (const bool ties : {false, true}) {
            auto next = [&] {
                return ties ? fewValues[random() % fewValues.size()] : static_cast<uint8_t>(random());
            };
            for (size_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
                for (size_t pixels : {1u, 2u, 5u, 16u, 17u, 33u, 100u}) {
                    const size_t bytes = bpp * pixels;
                    for (uint8_t filter = 1; filter <= 4; ++filter) {
                        std::vector<uint8_t> previous(bytes + 32), row(bytes + 32);
                        for (auto& b : previous) b = next();
                        for (auto& b : row) b = next();
                        auto expected = row;
                        fastpng::UnfilterRowScalar(filter, expected.data(), previous.data(), bytes, bpp);
                        fastpng::UnfilterRowAt(level, filter, row.data(), previous.data(), bytes, bpp);
                        // The bytes past the row are the guard: a kernel must not write there.
                        EXPECT_EQ(row, expected) << "level " << int(level) << " filter " << int(filter) << " bpp "
                                                 << bpp << " pixels " << pixels << (ties ? " (ties)" : "");
                    }
                }
            }
        }
    }
}

// Every index depth, with and without an alpha table, in RGB and BGR order, at every width around
// the 8- and 16-pixel steps (a short palette: indexes past it take the zero entries).
TEST(FastPngKernels, PaletteLookupTakesEachIndexsEntry) {
    std::vector<uint8_t> palette(256 * 3, 0), alpha(16);
    for (size_t i = 0; i < 13 * 3; ++i) palette[i] = uint8_t(i * 37 + 5);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(255 - i * 11);
    std::mt19937 random(7);
    for (int depth : {1, 2, 4, 8}) {
        for (int numTrans : {0, 9}) {
            for (bool bgr : {false, true}) {
                fastpng::TTransformRequest request;
                request.Expand = true;
                request.ExpandTrns = true;
                request.Bgr = bgr;
                fastpng::TTransformSource source;
                source.ColorType = 3;
                source.BitDepth = depth;
                source.NumTrans = numTrans;
                source.Palette = palette.data();
                source.TransAlpha = alpha.data();
                fastpng::TRowTransformer transformer;
                transformer.Prepare(request, source);
                const size_t channels = numTrans > 0 ? 4 : 3;
                ASSERT_EQ(size_t(transformer.Output().Channels), channels);
                for (size_t width = 0; width <= 70; ++width) {
                    std::vector<uint8_t> in((width * size_t(depth) + 7) / 8);
                    for (auto& byte : in) byte = uint8_t(random());
                    // Sized exactly, so that a kernel storing past the row's end shows under ASan.
                    std::vector<uint8_t> out(width * channels + (width == 0 ? 1 : 0), 0xAA);
                    std::vector<uint8_t> scratch(2 * transformer.ScratchBytes(width));
                    transformer.Convert(in.data(), width, out.data(), scratch.data());
                    for (size_t x = 0; x < width; ++x) {
                        const size_t bit = x * size_t(depth);
                        const unsigned index = (in[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                        const uint8_t* entry = &palette[index * 3];
                        const uint8_t expected[4] = {bgr ? entry[2] : entry[0], entry[1], bgr ? entry[0] : entry[2],
                                                     uint8_t(int(index) < numTrans ? alpha[index] : 255)};
                        for (size_t c = 0; c < channels; ++c)
                            ASSERT_EQ(out[x * channels + c], expected[c])
                                << "depth " << depth << ", alpha entries " << numTrans << (bgr ? ", BGR" : ", RGB")
                                << ", width " << width << ", pixel " << x << ", channel " << c;
                    }
                }
            }
        }
    }
}

}  // namespace
