// The row conversions at every width up to a few bytes past a word, whole rows and pass columns:
// exact-size buffers let the address sanitizer catch a write past the row.
#include <gtest/gtest.h>

#include <vector>

#include "png/row_conversion.h"

namespace {

// count bytes of a fixed pattern. Appended one by one: GCC 12 unrolls a fill of a vector of each
// small size here and warns about stores past sizes the loop never reaches.
std::vector<uint8_t> PatternBytes(size_t count) {
    std::vector<uint8_t> bytes;
    bytes.reserve(count);
    for (size_t i = 0; i < count; ++i) bytes.push_back(uint8_t(0xB5 ^ (i * 0x3C)));
    return bytes;
}

struct TColumns {
    size_t first;
    size_t step;
};
const TColumns kColumns[] = {{0, 1}, {0, 8}, {4, 8}, {2, 4}, {1, 2}, {0, 2}};

TEST(RowConversion, SplitWritesTheSelectedPixelsAndNothingElse) {
    for (size_t width = 0; width <= 17; ++width)
        for (const auto& c : kColumns) {
            SCOPED_TRACE("width " + std::to_string(width) + ", from " + std::to_string(c.first) + " every " +
                         std::to_string(c.step));
            std::vector<uint8_t> bgra(width * 4);
            for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 7 + 1);
            std::vector<uint8_t> bgr(width * 3, 0xEE), alpha(width, 0xEE);
            SplitColorAndAlpha(bgra.data(), bgr.data(), alpha.data(), width, c.first, c.step);
            for (size_t x = 0; x < width; ++x) {
                const bool selected = x >= c.first && (x - c.first) % c.step == 0;
                for (size_t k = 0; k < 3; ++k)
                    ASSERT_EQ(bgr[3 * x + k], selected ? bgra[4 * x + k] : 0xEE) << "pixel " << x << " byte " << k;
                ASSERT_EQ(alpha[x], selected ? bgra[4 * x + 3] : 0xEE) << "pixel " << x;
            }
        }
}

TEST(RowConversion, BitsBecomeTheirPaletteEntriesOnlyWhereSelected) {
    const TRGB clear{1, 2, 3}, set{200, 100, 50};
    for (size_t width = 0; width <= 17; ++width)
        for (const auto& c : kColumns) {
            SCOPED_TRACE("width " + std::to_string(width) + ", from " + std::to_string(c.first) + " every " +
                         std::to_string(c.step));
            const std::vector<uint8_t> bits = PatternBytes((width + 7) / 8);
            std::vector<uint8_t> bgr(width * 3, 0xEE);
            ExpandBitsToColors(bits.data(), bgr.data(), width, clear, set, c.first, c.step);
            for (size_t x = 0; x < width; ++x) {
                const bool selected = x >= c.first && (x - c.first) % c.step == 0;
                const TRGB untouched{0xEE, 0xEE, 0xEE};
                const TRGB want = !selected ? untouched : (bits[x / 8] >> (7 - x % 8)) & 1 ? set : clear;
                const TRGB got{bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]};
                ASSERT_EQ(got, want) << "pixel " << x;
            }
        }
}

TEST(RowConversion, FillColorsSetsEveryPixel) {
    for (size_t width : {0u, 1u, 5u}) {
        std::vector<uint8_t> bgr(width * 3);
        FillColors(bgr.data(), width, TRGB{9, 8, 7});
        for (size_t x = 0; x < width; ++x) {
            const TRGB got{bgr[3 * x], bgr[3 * x + 1], bgr[3 * x + 2]};
            ASSERT_EQ(got, (TRGB{9, 8, 7})) << "pixel " << x;
        }
    }
}

}  // namespace
