// The SIMD unfilter kernels against the byte-wise reference, at every instruction set the processor
// has, for every filter, pixel size and length that leaves a partial vector, on random rows and on
// rows of few values (where Paeth's distances tie and the order of its choices shows).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fastpng/row_filters.h"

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

}  // namespace
