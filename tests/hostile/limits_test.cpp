// The picture limits: the size arithmetic on its own, and the settings that callers may lower,
// with "over our limit" told apart from a corrupt file.
#include <gtest/gtest.h>

#include "platform/framework/streams.h"
#include "hostile_corpus.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/picture_limits.h"
#include "memory_probe.h"
#include "png/libpng_limits.h"
#include "png/png_reader.h"
#include "tests/support/png_fixture.h"

namespace {

using namespace hostile;

struct TFootprintCase {
    const char* name;
    TPictureFootprint picture;
    int64_t maxPixels;
    int64_t maxBytes;
    TPictureLimitVerdict verdict;
};

const TFootprintCase kFootprints[] = {
    {"RgbWithAlphaExactlyAtBothLimits", {100, 10, iv24RGB, true, 400}, 1000, 3000 + 1000 + 400,
     TPictureLimitVerdict::Within},
    {"RgbWithAlphaOneByteOver", {100, 10, iv24RGB, true, 400}, 1000, 3000 + 1000 + 399,
     TPictureLimitVerdict::TooManyBytes},
    {"OnePixelOverThePixelLimit", {100, 10, iv1g, false, 0}, 999, 1 << 30, TPictureLimitVerdict::TooManyPixels},
    {"OneBitRowsRoundUpToWholeBytes", {9, 2, iv1g, false, 0}, 100, 4, TPictureLimitVerdict::Within},
    {"OneBitRowsOneByteOver", {9, 2, iv1g, false, 0}, 100, 3, TPictureLimitVerdict::TooManyBytes},
    {"SixteenBitGreyCountsTwoBytes", {10, 10, iv16gray, false, 0}, 100, 199, TPictureLimitVerdict::TooManyBytes},
    {"LargestPictureOfTheDefaults", {16384, 16384, iv24RGB, true, 4 * 16384}, kMaxPicturePixels, kMaxPictureBytes,
     TPictureLimitVerdict::Within},
    {"WidestTallestHeaderOverflowsNothing", {INT32_MAX, INT32_MAX, iv24RGB, true, int64_t{4} * INT32_MAX},
     INT64_MAX, INT64_MAX, TPictureLimitVerdict::TooManyBytes},
    {"ZeroWidthIsNoPicture", {0, 10, iv24RGB, false, 0}, 1000, 1000, TPictureLimitVerdict::Malformed},
    {"NoPixelFormatIsNoPicture", {10, 10, ivNone, false, 0}, 1000, 1000, TPictureLimitVerdict::Malformed},
};

void PrintTo(const TFootprintCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureFootprint : public ::testing::TestWithParam<TFootprintCase> {};

TEST_P(PictureFootprint, GivesTheVerdictOfItsSizes) {
    const TFootprintCase& c = GetParam();
    EXPECT_EQ(CheckPictureLimits(c.picture, c.maxPixels, c.maxBytes), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureFootprint, ::testing::ValuesIn(kFootprints),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader with settings that a caller lowered, restored afterwards.
class LoweredLimits : public ::testing::Test {
protected:
    void TearDown() override {
        IVGlobalSettings().MaxPicturePixels = kMaxPicturePixels;
        IVGlobalSettings().MaxPictureBytes = kMaxPictureBytes;
        IVGlobalSettings().MaxPngTextEntries = kMaxPngTextEntries;
    }
    struct TRead {
        TIVBitmap bitmap;
        TIOParams params;
        bool aborted = false;
    };
    static void Read(TRead& read, const Bytes& png) {
        TIVProgressInfo progress;
        progress.AbortFlag = &read.aborted;
        TReadOnlyMemoryStream stream(png.data(), png.size());
        DecodePngStream(stream, read.bitmap, read.params, progress, false);
    }
};

// 64 x 32 RGB with an alpha channel: bitmap 6144 + alpha plane 2048 + a work row of 256 bytes.
constexpr int64_t kRgbaFootprint = 64 * 32 * 3 + 64 * 32 + 64 * 4;

TEST_F(LoweredLimits, TheReaderAllocatesOnlyWithinEachLimit) {
    fixture::PngRecipe picture;
    picture.width = 64;
    picture.height = 32;
    picture.colorType = 6;
    const Bytes png = fixture::Encode(picture);
    struct TCase {
        const char* name;
        int64_t maxPixels;
        int64_t maxBytes;
        bool loads;
    };
    const TCase cases[] = {
        {"both at the picture's size", 64 * 32, kRgbaFootprint, true},
        {"one pixel too few", 64 * 32 - 1, kRgbaFootprint, false},
        {"one byte too few", 64 * 32, kRgbaFootprint - 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        IVGlobalSettings().MaxPicturePixels = c.maxPixels;
        IVGlobalSettings().MaxPictureBytes = c.maxBytes;
        TRead read;
        Read(read, png);
        EXPECT_EQ(read.aborted, !c.loads);
        EXPECT_EQ(read.bitmap.Width(), c.loads ? 64 : 0);
        EXPECT_EQ(read.bitmap.HasAlphaChannel(), c.loads);
        // The header is in the record either way: the limit applies only where pixels begin.
        EXPECT_EQ(read.params.Width, 64);
        EXPECT_EQ(read.params.Height, 32);
    }
}

TEST_F(LoweredLimits, AnOverLimitFileLeavesTheBitmapItHad) {
    IVGlobalSettings().MaxPicturePixels = 100;
    fixture::PngRecipe picture;
    picture.width = 20;
    picture.height = 20;
    TRead read;
    ASSERT_TRUE(read.bitmap.Allocate(3, 2, iv8g));
    Read(read, fixture::Encode(picture));
    EXPECT_TRUE(read.aborted);
    EXPECT_EQ(read.bitmap.Width(), 3);
    EXPECT_EQ(read.bitmap.Height(), 2);
    EXPECT_EQ(read.bitmap.PixelFormat(), iv8g);
}

TEST_F(LoweredLimits, TextEntriesPastTheLimitAreNotCopied) {
    fixture::PngRecipe picture;
    for (int i = 0; i < 12; ++i) picture.texts.push_back({fixture::Text::tEXt, "k" + std::to_string(i), "v" + std::to_string(i)});
    const Bytes png = fixture::Encode(picture);
    for (int32_t limit : {0, 1, 5, 12, 20}) {
        SCOPED_TRACE(limit);
        IVGlobalSettings().MaxPngTextEntries = limit;
        TRead read;
        Read(read, png);
        EXPECT_FALSE(read.aborted);
        const size_t kept = size_t(std::min(limit, 12));
        ASSERT_EQ(read.params.PngTextKeywords.size(), kept);
        ASSERT_EQ(read.params.PngTextStrings.size(), kept);
        for (size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(read.params.PngTextKeywords[i], "k" + std::to_string(i));
            EXPECT_EQ(read.params.PngTextStrings[i], "v" + std::to_string(i));
        }
    }
}

// Telling the reasons apart: an over-limit read raises its own exception inside the reader.
TEST(PictureLimitReason, IsNotTheSilentAbortOfACorruptFile) {
    const EPictureLimitExceeded tooMany(TPictureLimitVerdict::TooManyPixels);
    EXPECT_EQ(tooMany.Verdict(), TPictureLimitVerdict::TooManyPixels);
    EXPECT_NE(tooMany.Message(), EAbort().Message());
    EXPECT_NE(tooMany.Message(), EPictureLimitExceeded(TPictureLimitVerdict::TooManyBytes).Message());
}

// Forty compressed texts of 7.5 MB each: every one is within libpng's chunk limit, together they
// are 300 MB. The per-decoder budget keeps what libpng holds, and so what the record copies, bounded.
TEST(LibpngBudget, ManyLargeCompressedTextsStayWithinTheBudget) {
    if (!TMemoryProbe::Available()) GTEST_SKIP() << "needs the sanitizer allocator's hooks";
    const Bytes text = DeflateRepeated(7'500'000, 'A');
    std::vector<Bytes> pieces = {Signature(), Chunk("IHDR", IhdrData(4, 4, 8, 0))};
    for (int i = 0; i < 40; ++i) pieces.push_back(ZtxtChunk("z" + std::to_string(i), text));
    pieces.push_back(Chunk("IDAT", Deflate(FilteredRows(4, 4, 1))));
    pieces.push_back(Chunk("IEND", {}));
    const Bytes png = Join(pieces);

    TIVBitmap bitmap;
    TIOParams params;
    bool aborted = false;
    TIVProgressInfo progress;
    progress.AbortFlag = &aborted;
    TReadOnlyMemoryStream stream(png.data(), png.size());
    TMemoryProbe probe;
    DecodePngStream(stream, bitmap, params, progress, false);
    // libpng's share, the record's copy of what libpng kept, and one chunk in flight; the plug-in
    // holds one more copy, its snapshot of the text list. Both stay below the 600 MB that libpng's
    // texts and the record's copies would take without the budget.
#ifdef HOSTILE_WITH_EXTERNAL_LIBRARY
    constexpr size_t kCopies = 3;
#else
    constexpr size_t kCopies = 2;
#endif
    constexpr size_t kBound = kCopies * pnglimits::kMemoryBudget + 2 * pnglimits::kChunkMallocMax;
    static_assert(kBound < size_t{2} * 40 * 7'500'000, "the budget no longer bounds this file");
    EXPECT_LT(probe.PeakLiveBytes(), kBound);
    EXPECT_LT(params.PngTextKeywords.size(), 40u);
}

}  // namespace

namespace {

// The memory checks above rest on the probe seeing every block, including the bitmap's storage.
TEST(MemoryProbe, SeesTheBitmapStorageAndItsRelease) {
    if (!hostile::TMemoryProbe::Available()) GTEST_SKIP() << "needs the sanitizer allocator's hooks";
    hostile::TMemoryProbe probe;
    {
        TIVBitmap bitmap;
        ASSERT_TRUE(bitmap.Allocate(4096, 1024, iv8g));
    }
    EXPECT_GE(probe.LargestBlock(), size_t{4096} * 1024);
    EXPECT_GE(probe.PeakLiveBytes(), size_t{4096} * 1024);
}

}  // namespace
