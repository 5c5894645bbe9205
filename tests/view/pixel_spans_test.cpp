// The span kernels at every instruction set level this processor runs, held against the plain
// rules: every length around the 4-, 8- and 16-pixel steps, spans at every alignment, runs of
// coverage 0 and 255 (which take shortcuts), stray top bytes, and buffers sized exactly so that
// AddressSanitizer sees a read one byte too far.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "platform/imaging/pixel_spans.h"
#include "tests/view/blend_reference.h"

namespace {

// Five AVX2 steps and more than two 16-pixel grey steps: every tail length after each step.
constexpr int32_t kMaxLength = 41;

// Keeps, in the order of kAllSimdLevels, only the levels that SimdLevelSupported accepts, and
// prints a note for each level it drops, so every kernel test below runs just the kernels this
// processor can execute.
std::vector<TSimdLevel> RunnableLevels() {
    std::vector<TSimdLevel> levels;
    for (TSimdLevel level : kAllSimdLevels) {
        if (SimdLevelSupported(level)) levels.push_back(level);
        else std::cout << "[   NOTE   ] " << SimdLevelName(level) << " kernels not run: this processor lacks them\n";
    }
    return levels;
}

// Coverage in runs of eight: all 0, all 255, then two runs of values mixed with extremes.
std::vector<uint8_t> Coverage(TTestRandom& random, int32_t count, int32_t phase) {
    // Each group of eight pixels falls in run (i / 8 + phase) % 4. With phase 0, pixels 0 to 7 get
    // coverage 0, pixels 8 to 15 get 255, and pixels 16 to 31 get random bytes where values below
    // 30 become 0 and values above 225 become 255. A phase of 1 starts the span on the 255 run
    // instead.
    std::vector<uint8_t> c(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t run = (i / 8 + phase) % 4;
        // The byte is drawn for every pixel, even in the all-0 and all-255 runs, so each call uses
        // the same amount of the random sequence whatever the phase.
        const uint8_t r = random.Byte();
        c[static_cast<size_t>(i)] = run == 0 ? 0 : run == 1 ? 255 : r < 30 ? 0 : r > 225 ? 255 : r;
    }
    return c;
}

// Returns exactly count random bytes; a count of 0 gives an empty vector.
std::vector<uint8_t> Bytes(TTestRandom& random, size_t count) {
    std::vector<uint8_t> b(count);
    for (uint8_t& v : b) v = random.Byte();
    return b;
}

}  // namespace

// Covers every product of two bytes, 0 to 65025. lround never meets a tie here, because x / 255 =
// k + 0.5 would need the even number 2x to equal the odd number 255 * (2k + 1).
TEST(PixelSpans, Div255RoundsExactlyOverTheWholeProductRange) {
    for (uint32_t x = 0; x <= 255 * 255; ++x)
        ASSERT_EQ(Div255(x), static_cast<uint32_t>(std::lround(x / 255.0))) << x;
}

// Every coverage value is checked, with the source stepped by 5 and the destination by 3, giving
// 52 * 86 channel pairs per coverage.
TEST(PixelSpans, BlendPixelRoundsEachChannelExactly) {
    for (uint32_t a = 0; a <= 255; ++a)
        for (uint32_t s = 0; s <= 255; s += 5)
            for (uint32_t d = 0; d <= 255; d += 3) {
                // Each channel gets its own source and destination value; stray top bytes are dropped.
                const uint32_t src = 0x5A000000 | s << 16 | (255 - s) << 8 | (s * 7 & 0xFF);
                // The three channels of each pixel are built from different expressions, so a
                // kernel that swaps or mixes channels gives a mismatch.
                const uint32_t dst = 0xA5000000 | d << 16 | (d * 11 & 0xFF) << 8 | (255 - d);
                ASSERT_EQ(BlendPixel(src, dst, a), ReferenceBlend(src, dst, a)) << s << " " << d << " " << a;
            }
}

TEST(PixelSpans, BlendMatchesThePixelRuleAtEveryLevelLengthAndOffset) {
    TTestRandom random;
    for (TSimdLevel level : RunnableLevels())
        for (int32_t offset = 0; offset < 4; ++offset)
            for (int32_t count = 0; count <= kMaxLength; ++count) {
                // The span starts offset pixels into the buffers and three more pixels follow it.
                // With offset 2 and count 5, pixels 2 to 6 are blended and pixels 0, 1, 7, 8 and 9
                // must come back unchanged.
                const int32_t total = offset + count + 3;
                std::vector<uint32_t> src(static_cast<size_t>(total)), dst(src.size()), expected(src.size());
                for (size_t i = 0; i < src.size(); ++i) {
                    // Stray top bytes go on every third source pixel and every fifth destination
                    // pixel, at different bit patterns, so the kernels are checked against
                    // ReferenceBlend with such bytes present.
                    src[i] = random.Next() | (i % 3 == 0 ? 0x7F000000u : 0u);
                    dst[i] = random.Next() | (i % 5 == 0 ? 0x80000000u : 0u);
                }
                // Passing offset as the phase moves the 0 and 255 runs relative to the span's
                // start, so the shortcut paths begin at different points in the SIMD steps.
                const std::vector<uint8_t> coverage = Coverage(random, total, offset);
                for (size_t i = 0; i < dst.size(); ++i) {
                    const bool inSpan = static_cast<int32_t>(i) >= offset && static_cast<int32_t>(i) < offset + count;
                    expected[i] = inSpan ? ReferenceBlend(src[i], dst[i], coverage[i]) : dst[i];
                }
                // The three pointers are moved by offset elements, so the span begins 0 to 3
                // pixels past the start of each vector.
                SpanKernels(level).Blend(dst.data() + offset, src.data() + offset, coverage.data() + offset, count);
                ASSERT_EQ(dst, expected) << SimdLevelName(level) << " offset " << offset << " count " << count;
            }
}

TEST(PixelSpans, Blend24WidensAndBlendsInOnePassAtEveryLevelAndLength) {
    TTestRandom random;
    for (TSimdLevel level : RunnableLevels())
        for (int32_t count = 0; count <= kMaxLength; ++count)
            for (int32_t phase = 0; phase < 4; ++phase) {
                // The pixels end at the last byte of their block.
                const std::vector<uint8_t> bgr = Bytes(random, 3 * static_cast<size_t>(count));
                const std::vector<uint8_t> coverage = Coverage(random, count, phase);
                std::vector<uint32_t> dst(static_cast<size_t>(count)), expected(dst.size());
                for (size_t i = 0; i < dst.size(); ++i) {
                    // Every fourth destination pixel, starting at index 1, carries a 0xFF top
                    // byte.
                    dst[i] = random.Next() | (i % 4 == 1 ? 0xFF000000u : 0u);
                    expected[i] = ReferenceBlend(ReferencePixel24(&bgr[3 * i]), dst[i], coverage[i]);
                }
                // The byte buffer holds exactly 3 * count bytes, so the last pixel's blue, green
                // and red bytes are its final three.
                SpanKernels(level).Blend24(dst.data(), bgr.data(), coverage.data(), count);
                ASSERT_EQ(dst, expected) << SimdLevelName(level) << " count " << count << " phase " << phase;
            }
}

TEST(PixelSpans, WideningKeepsEveryPixelAndReadsNoFurther) {
    TTestRandom random;
    for (TSimdLevel level : RunnableLevels())
        for (int32_t count = 0; count <= kMaxLength; ++count) {
            SCOPED_TRACE(std::string(SimdLevelName(level)) + " count " + std::to_string(count));
            const std::vector<uint8_t> bgr = Bytes(random, 3 * static_cast<size_t>(count));
            const std::vector<uint8_t> grey = Bytes(random, static_cast<size_t>(count));
            // One guard pixel behind the span: nothing past count is written.
            std::vector<uint32_t> out(static_cast<size_t>(count) + 1, 0xDEADBEEF), expected(out.size(), 0xDEADBEEF);
            // The last element of expected is never set, so it stays 0xDEADBEEF and checks the
            // guard pixel after both calls.
            for (int32_t i = 0; i < count; ++i) expected[static_cast<size_t>(i)] = ReferencePixel24(&bgr[3 * static_cast<size_t>(i)]);
            SpanKernels(level).Expand24(out.data(), bgr.data(), count);
            EXPECT_EQ(out, expected) << "24-bit";
            // Multiplying by 0x010101 copies the grey byte into the three low bytes and leaves the
            // top byte 0; for example 0x7F becomes 0x007F7F7F.
            for (int32_t i = 0; i < count; ++i) expected[static_cast<size_t>(i)] = grey[static_cast<size_t>(i)] * 0x010101u;
            // out still holds the 24-bit results here, so every pixel in the span must be
            // overwritten for the comparison to pass.
            SpanKernels(level).ExpandGrey8(out.data(), grey.data(), count);
            EXPECT_EQ(out, expected) << "grey";
        }
}

TEST(PixelSpans, GathersPickEachColumnUpToTheLastOneTheyAreGiven) {
    constexpr int32_t kRowWidth = 130;  // room for a third of kMaxLength columns
    TTestRandom random;
    // Column tables as scaling makes them: never decreasing, ending at the last column the
    // kernel may be given (its 4-byte read then ends exactly at the row's end).
    const auto table = [](int32_t count, int32_t step, int32_t last) {
        std::vector<int32_t> columns(static_cast<size_t>(count));
        // The integer division halves the step. With count 4 and last 128, step 1 gives 127, 127,
        // 128, 128 (repeated columns), step 2 gives 125 to 128, and step 6 gives 119, 122, 125,
        // 128. The first column for count 41 and step 6 is 128 - 120 = 8, so no column is
        // negative.
        for (int32_t i = 0; i < count; ++i) columns[static_cast<size_t>(i)] = last - (count - 1 - i) * step / 2;
        return columns;
    };
    for (TSimdLevel level : RunnableLevels())
        for (int32_t count = 0; count <= kMaxLength; ++count)
            for (const int32_t step : {1, 2, 6}) {  // zoomed in, 1:1, a third
                for (const bool ahead : {false, true}) {
                    SCOPED_TRACE(std::string(SimdLevelName(level)) + " count " + std::to_string(count) + " step " +
                                 std::to_string(step) + (ahead ? " with a row ahead" : ""));
                    // New rows are drawn on every pass, so a kernel that keeps values from an
                    // earlier call gives a mismatch.
                    const std::vector<uint8_t> row24 = Bytes(random, 3 * kRowWidth), next24 = Bytes(random, 3 * kRowWidth);
                    const std::vector<uint8_t> row8 = Bytes(random, kRowWidth), next8 = Bytes(random, kRowWidth);
                    // The last 24-bit column is 128, whose three bytes are 384 to 386 of the
                    // 390-byte row.
                    std::vector<int32_t> columns = table(count, step, kRowWidth - 2);
                    std::vector<uint32_t> pixels(static_cast<size_t>(count));
                    // The row ahead is passed in one pass and not in the other. Results are
                    // compared only with row24, so the next row must never change the pixels
                    // picked.
                    SpanKernels(level).Gather24(pixels.data(), row24.data(), ahead ? next24.data() : nullptr,
                                                columns.data(), count);
                    for (int32_t i = 0; i < count; ++i)
                        ASSERT_EQ(pixels[static_cast<size_t>(i)],
                                  ReferencePixel24(&row24[3 * static_cast<size_t>(columns[static_cast<size_t>(i)])]))
                            << "24-bit column " << i;

                    // The last byte column is 126, and a 4-byte read from it covers bytes 126 to
                    // 129, the last four of the 130-byte row.
                    columns = table(count, step, kRowWidth - 4);
                    std::vector<uint8_t> bytes(static_cast<size_t>(count));
                    SpanKernels(level).GatherBytes(bytes.data(), row8.data(), ahead ? next8.data() : nullptr,
                                                   columns.data(), count);
                    for (int32_t i = 0; i < count; ++i)
                        ASSERT_EQ(bytes[static_cast<size_t>(i)], row8[static_cast<size_t>(columns[static_cast<size_t>(i)])])
                            << "byte column " << i;
                }
            }
}

TEST(PixelSpans, ALevelTheProcessorLacksFallsBackToOneItRuns) {
    const TSimdLevel best = BestSimdLevel();
    EXPECT_TRUE(SimdLevelSupported(best));
    EXPECT_TRUE(SimdLevelSupported(TSimdLevel::Portable));
    for (TSimdLevel level : kAllSimdLevels)
        if (!SimdLevelSupported(level)) {
            // SpanKernels must hand back the same object for an unsupported level as for the best
            // level, so the addresses are compared, not the contents.
            EXPECT_EQ(&SpanKernels(level), &SpanKernels(best)) << SimdLevelName(level);
        }
#ifdef __SSE2__
    // Only in builds with SSE2 enabled must the best level's table differ from the portable one.
    EXPECT_NE(&SpanKernels(TSimdLevel::Portable), &SpanKernels(best)) << "an x86 build draws with SIMD kernels";
#endif
}
