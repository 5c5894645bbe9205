// The SIMD unfilter kernels against the byte-wise reference, for every filter, pixel size and
// length that leaves a partial vector, on random rows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fastpng/row_filters.h"

namespace {

TEST(FastPngKernels, UnfilterMatchesTheByteWiseReference) {
    std::mt19937 random(7);
    for (size_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (size_t pixels : {1u, 2u, 5u, 16u, 17u, 33u, 100u}) {
            const size_t bytes = bpp * pixels;
            for (uint8_t filter = 1; filter <= 4; ++filter) {
                std::vector<uint8_t> previous(bytes + 32), row(bytes + 32);
                for (auto& b : previous) b = static_cast<uint8_t>(random());
                for (auto& b : row) b = static_cast<uint8_t>(random());
                auto expected = row;
                fastpng::UnfilterRowScalar(filter, expected.data(), previous.data(), bytes, bpp);
                fastpng::UnfilterRow(filter, row.data(), previous.data(), bytes, bpp);
                // The bytes past the row are the guard: a kernel must not write there.
                EXPECT_EQ(row, expected) << "filter " << int(filter) << " bpp " << bpp << " pixels " << pixels;
            }
        }
    }
}

}  // namespace
