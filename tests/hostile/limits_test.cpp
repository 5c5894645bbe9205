// The picture limits: the size arithmetic on its own, and the settings that callers may lower,
// with "over our limit" told apart from a corrupt file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "platform/framework/streams.h"
#include "hostile_corpus.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/picture_limits.h"
#include "memory_probe.h"
#include "png/libpng_limits.h"
#include "platform/os/physical_memory.h"
#include "png/png_header.h"
#include "png/png_reader.h"
#include "tests/support/memory_decode.h"
#include "tests/support/png_fixture.h"
#include "tests/support/numbered_name.h"

namespace {

using namespace hostile;

struct TFootprintCase {
    const char* name;
    TPictureFootprint picture;
    int64_t maxBytes;
    TPictureLimitVerdict verdict;
};

const TFootprintCase kFootprints[] = {
    {"RgbWithAlphaExactlyAtTheLimit", {100, 10, iv24RGB, true, 400}, 3000 + 1000 + 400, TPictureLimitVerdict::Within},
    {"RgbWithAlphaOneByteOver", {100, 10, iv24RGB, true, 400}, 3000 + 1000 + 399, TPictureLimitVerdict::TooManyBytes},
    {"OneBitRowsRoundUpToWholeBytes", {9, 2, iv1g, false, 0}, 4, TPictureLimitVerdict::Within},
    {"OneBitRowsOneByteOver", {9, 2, iv1g, false, 0}, 3, TPictureLimitVerdict::TooManyBytes},
    {"SixteenBitGreyCountsTwoBytes", {10, 10, iv16gray, false, 0}, 199, TPictureLimitVerdict::TooManyBytes},
    // Pixels do not count, bytes do: a 280-megapixel 1-bit scan is 35 MB.
    {"OneBitScanOf280MegapixelsIsItsBytes", {20000, 14000, iv1g, false, 0}, 35'000'000,
     TPictureLimitVerdict::Within},
    {"WidestTallestHeaderOverflowsNothing", {INT32_MAX, INT32_MAX, iv24RGB, true, int64_t{4} * INT32_MAX}, INT64_MAX,
     TPictureLimitVerdict::TooManyBytes},
    {"ZeroWidthIsNoPicture", {0, 10, iv24RGB, false, 0}, 1000, TPictureLimitVerdict::Malformed},
    {"NoPixelFormatIsNoPicture", {10, 10, ivNone, false, 0}, 1000, TPictureLimitVerdict::Malformed},
};

void PrintTo(const TFootprintCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureFootprint : public ::testing::TestWithParam<TFootprintCase> {};

TEST_P(PictureFootprint, GivesTheVerdictOfItsSizes) {
    const TFootprintCase& c = GetParam();
    EXPECT_EQ(CheckPictureLimits(c.picture, c.maxBytes), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureFootprint, ::testing::ValuesIn(kFootprints),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureLimitDefaults, OnePictureMayTakeHalfTheMachinesMemory) {
    const int64_t installed = os::PhysicalMemoryBytes();
    if (installed <= 0) GTEST_SKIP() << "the system does not report its memory";
    EXPECT_EQ(TIVGlobalSettings().Limits.MaxPictureBytes, installed / 2);
    EXPECT_EQ(TIVGlobalSettings().Limits.MaxPngTextEntries, kMaxPngTextEntries);
}

// A reader with settings that a caller lowered, restored afterwards.
class LoweredLimits : public ::testing::Test {
protected:
    void TearDown() override { IVGlobalSettings().Limits = TPictureLimits(); }
    using TRead = fixture::TMemoryDecode;
    static void Read(TRead& read, const Bytes& png, bool native = false) {
        read.Params.NativePixelFormat = native;
        read.Run(png);
    }
};

fixture::PngRecipe LimitPicture(int colorType, int depth) {
    fixture::PngRecipe picture;
    picture.width = 64;
    picture.height = 32;
    picture.colorType = colorType;
    picture.bitDepth = depth;
    if (colorType == 3) picture.paletteRGB = {1, 2, 3, 4, 5, 6};
    return picture;
}

// Each picture at exactly its footprint loads, one byte below it fails before anything is allocated.
TEST_F(LoweredLimits, TheByteLimitCountsEveryBlockTheReadAllocates) {
    struct TCase {
        const char* name;
        fixture::PngRecipe picture;
        bool native;
        int64_t footprint;  // bitmap + alpha plane + work row
    };
    fixture::PngRecipe palette8 = LimitPicture(3, 8);
    palette8.trnsAlpha = {0, 128};
    fixture::PngRecipe palette1 = LimitPicture(3, 1);
    palette1.trnsAlpha = {0};
    fixture::PngRecipe grey1 = LimitPicture(0, 1);
    grey1.trnsColor = std::vector<uint16_t>{1};
    const TCase cases[] = {
        {"RGBA: 3-byte bitmap, alpha plane, a row of 4-byte pixels", LimitPicture(6, 8), false,
         64 * 32 * 3 + 64 * 32 + 64 * 4},
        {"RGB: the 3-byte bitmap alone", LimitPicture(2, 8), false, 64 * 32 * 3},
        {"native 8-bit palette with tRNS: indexes and alpha plane", palette8, true, 64 * 32 + 64 * 32},
        {"1-bit palette with tRNS: 3-byte bitmap, alpha plane, a row of bits", palette1, false,
         64 * 32 * 3 + 64 * 32 + 64 / 8 + 1},
        {"1-bit grey with tRNS: expanded like 2-bit grey, 3-byte bitmap, alpha plane, a row of 4-byte pixels",
         grey1, false, 64 * 32 * 3 + 64 * 32 + 64 * 4},
        {"1-bit grey: the bits alone", LimitPicture(0, 1), false, 8 * 32},
    };
    for (const TCase& c : cases) {
        const Bytes png = fixture::Encode(c.picture);
        for (int64_t below : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (below ? ", one byte below" : ", at the footprint"));
            IVGlobalSettings().Limits.MaxPictureBytes = c.footprint - below;
            TRead read;
            Read(read, png, c.native);
            EXPECT_EQ(read.Aborted, below == 1);
            EXPECT_EQ(read.Bitmap.Width(), below ? 0 : 64);
            // The header is in the record either way: the limit applies only where pixels begin.
            EXPECT_EQ(read.Params.Width, 64);
            EXPECT_EQ(read.Params.Height, 32);
        }
    }
}

// Up to the floor a picture is read however little data follows, and keeps the rows that arrive;
// one byte above it, data that cannot fill the picture ends the read before anything is allocated.
TEST_F(LoweredLimits, TheDataBoundWeighsTheAllocationAgainstItsFloor) {
    struct TCase {
        const char* name;
        Bytes png;
        int32_t height;
        int64_t footprint;  // bitmap + alpha plane + work row
    };
    const TCase cases[] = {
        {"1-bit grey 4096 x 4096: its bits", HugeDeclared(4096, 4096, 1, 0), 4096, 512 * 4096},
        {"RGB 2048 x 2048: 3-byte pixels", HugeDeclared(2048, 2048, 8, 2), 2048, 2048 * 2048 * 3},
    };
    for (const TCase& c : cases)
        for (int64_t above : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (above ? ", one byte above the floor" : ", at the floor"));
            IVGlobalSettings().Limits.DataBoundFloorBytes = c.footprint - above;
            IVGlobalSettings().DiagnosticLog.clear();
            TRead read;
            Read(read, c.png);
            EXPECT_TRUE(read.Aborted) << "two rows of data either way";
            EXPECT_EQ(read.Bitmap.Height(), above ? 0 : c.height);
            EXPECT_EQ(read.Progress.RowsDone, above ? 0 : 2);
            EXPECT_EQ(IVGlobalSettings().DiagnosticLog.find(kDataCannotFill) != std::string::npos, above == 1)
                << IVGlobalSettings().DiagnosticLog;
        }
}

TEST_F(LoweredLimits, AnOverLimitFileLeavesTheBitmapItHad) {
    IVGlobalSettings().Limits.MaxPictureBytes = 100;
    fixture::PngRecipe picture;
    picture.width = 20;
    picture.height = 20;
    TRead read;
    ASSERT_TRUE(read.Bitmap.Allocate(3, 2, iv8g));
    Read(read, fixture::Encode(picture));
    EXPECT_TRUE(read.Aborted);
    EXPECT_EQ(read.Bitmap.Width(), 3);
    EXPECT_EQ(read.Bitmap.Height(), 2);
    EXPECT_EQ(read.Bitmap.PixelFormat(), iv8g);
}

TEST_F(LoweredLimits, TextEntriesPastTheLimitAreNotCopied) {
    fixture::PngRecipe picture;
    for (int i = 0; i < 12; ++i) picture.texts.push_back({fixture::Text::tEXt, fixture::NumberedName("k", i), fixture::NumberedName("v", i)});
    const Bytes png = fixture::Encode(picture);
    for (int32_t limit : {0, 1, 5, 12, 20}) {
        SCOPED_TRACE(limit);
        IVGlobalSettings().Limits.MaxPngTextEntries = limit;
        TRead read;
        Read(read, png);
        EXPECT_FALSE(read.Aborted);
        const size_t kept = size_t(std::min(limit, 12));
        ASSERT_EQ(read.Params.PngTextKeywords.size(), kept);
        ASSERT_EQ(read.Params.PngTextStrings.size(), kept);
        for (size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(read.Params.PngTextKeywords[i], fixture::NumberedName("k", i));
            EXPECT_EQ(read.Params.PngTextStrings[i], fixture::NumberedName("v", i));
        }
    }
}

// The image data a header calls for, against what the fixture writer actually deflated: every
// colour type, sub-byte depths with partial bytes, and Adam7 pictures with empty passes.
TEST(ImageDataBound, FilteredBytesAreWhatTheWriterDeflates) {
    for (int colorType : {0, 2, 3, 4, 6})
        for (int depth : {1, 2, 4, 8, 16})
            for (uint32_t width : {1u, 2u, 5u, 9u, 17u})
                for (bool interlaced : {false, true}) {
                    const bool valid = colorType == 0 || (colorType == 3 ? depth <= 8 : depth >= 8);
                    if (!valid) continue;
                    fixture::PngRecipe recipe;
                    recipe.width = width;
                    recipe.height = width == 1 ? 1 : 11;
                    recipe.colorType = colorType;
                    recipe.bitDepth = depth;
                    recipe.interlaced = interlaced;
                    if (colorType == 3) recipe.paletteRGB.assign(3u << depth, 9);
                    const Bytes png = fixture::Encode(recipe);
                    Bytes idat;
                    for (const auto& chunk : fixture::Chunks(png))
                        if (chunk.type == "IDAT")
                            idat.insert(idat.end(), png.begin() + long(chunk.offset + 8),
                                        png.begin() + long(chunk.offset + 8 + chunk.length));
                    Bytes raw(1 << 16);
                    uLongf rawSize = uLongf(raw.size());
                    ASSERT_EQ(uncompress(raw.data(), &rawSize, idat.data(), uLong(idat.size())), Z_OK);
                    EXPECT_EQ(FilteredImageBytes(TPngHeader{width, recipe.height, depth, colorType}, interlaced), uint64_t(rawSize))
                        << "colour type " << colorType << ", depth " << depth << ", width " << width
                        << (interlaced ? ", interlaced" : "");
                }
}

TEST(ImageDataBound, DeflateExpandsAtMost1032Times) {
    EXPECT_TRUE(CompressedDataCanFill(1032, 1));
    EXPECT_FALSE(CompressedDataCanFill(1033, 1));
    EXPECT_TRUE(CompressedDataCanFill(0, 0));
    EXPECT_FALSE(CompressedDataCanFill(1, 0));
    EXPECT_FALSE(CompressedDataCanFill(0, -1)) << "a negative amount of data holds nothing";
    EXPECT_TRUE(CompressedDataCanFill(UINT64_MAX, INT64_MAX)) << "a product past 64 bits holds anything";
    // The forged headers of the hostile corpus: three bytes for every pixel.
    EXPECT_FALSE(CompressedDataCanFill(*FilteredImageBytes(TPngHeader{65535, 65535, 8, 2}, false), 3000));
    EXPECT_FALSE(CompressedDataCanFill(*FilteredImageBytes(TPngHeader{1'000'000, 1'000'000, 8, 2}, false), 8000));
    EXPECT_FALSE(FilteredImageBytes(TPngHeader{0x7FFFFFFF, 0x7FFFFFFF, 16, 6}, true).has_value()) << "past 64 bits";
}

// Pictures past 2^28 pixels that the machine can hold and the file can fill load; the forged
// headers still fail before anything picture-sized is asked for, also with the byte limit lifted.
struct TLargeCase {
    const char* name;
    std::function<Bytes()> make;
    bool loads;
    int64_t footprint;  // what a load allocates for the picture: bitmap, alpha plane, work row
    bool limitLifted;   // MaxPictureBytes at its highest: only the data bound stands in the way
    // Rows checked in full (the picture is too large to compare as a whole under the sanitizers).
    std::function<void(const TIVBitmap&)> check;
};

// 20000 x 14000, 1 bit per pixel: a 35 MB scan in a file of some 40 KB.
Bytes OneBitScan() {
    return fixture::EncodeStreamed(20000, 14000, 1, 0, [](uint32_t y, Bytes& row) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = (i + y) % 7 == 0 ? 0xA5 : 0x00;
    });
}

// 20000 x 20000 8-bit grey, every row present: 1.2 GB as 3-byte pixels.
Bytes GreyPanorama() {
    return fixture::EncodeStreamed(20000, 20000, 8, 0, [](uint32_t y, Bytes& row) {
        for (size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(x + y);
    });
}

void ExpectScanRows(const TIVBitmap& bitmap) {
    ASSERT_EQ(bitmap.PixelFormat(), iv1g);
    for (int32_t y : {0, 1, 6999, 13999}) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (size_t i = 0; i < bitmap.RowLen(); ++i)
            ASSERT_EQ(row[i], (i + size_t(y)) % 7 == 0 ? 0xA5 : 0x00) << "row " << y << " byte " << i;
    }
}

void ExpectPanoramaRows(const TIVBitmap& bitmap) {
    ASSERT_EQ(bitmap.PixelFormat(), iv24RGB);
    for (int32_t y : {0, 1, 9973, 19999}) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (size_t x = 0; x < 20000; ++x)
            for (size_t c = 0; c < 3; ++c) ASSERT_EQ(row[3 * x + c], uint8_t(x + size_t(y))) << "row " << y << " x " << x;
    }
}

const TLargeCase kLargeCases[] = {
    {"OneBitScan20000x14000", OneBitScan, true, 2500 * 14000, false, ExpectScanRows},
    {"GreyPanorama20000x20000", GreyPanorama, true, int64_t{20000} * 20000 * 3, false, ExpectPanoramaRows},
    {"Declares1000000x1000000With8KBOfData", [] { return HugeDeclared(1'000'000, 1'000'000, 8, 2); }, false, 0, false,
     {}},
    {"Declares65535x65535With3KBOfData", [] { return HugeDeclared(65535, 65535, 8, 2); }, false, 0, false, {}},
    {"Declares1000000x1000000LimitLifted", [] { return HugeDeclared(1'000'000, 1'000'000, 8, 2); }, false, 0, true,
     {}},
    {"Declares65535x65535LimitLifted", [] { return HugeDeclared(65535, 65535, 8, 2); }, false, 0, true, {}},
};

void PrintTo(const TLargeCase& c, std::ostream* os) {
    *os << c.name;
}

class LargePicture : public ::testing::TestWithParam<TLargeCase> {
protected:
    void TearDown() override { IVGlobalSettings().Limits = TPictureLimits(); }
};

TEST_P(LargePicture, LoadsWhenTheMachineHoldsItAndTheFileFillsIt) {
    const TLargeCase& c = GetParam();
    if (c.footprint > IVGlobalSettings().Limits.MaxPictureBytes)
        GTEST_SKIP() << "this machine's picture limit (half its memory) is below the picture's " << c.footprint
                     << " bytes";
    if (c.limitLifted) IVGlobalSettings().Limits.MaxPictureBytes = INT64_MAX;
    const Bytes png = c.make();
    fixture::TMemoryDecode read;
    const TIVBitmap& bitmap = read.Bitmap;
    const TIOParams& params = read.Params;
    const TIVProgressInfo& progress = read.Progress;
    IVGlobalSettings().DiagnosticLog.clear();
    {
        TMemoryProbe probe;
        read.Run(png);
        if (TMemoryProbe::Available()) {
            if (c.loads) {
                EXPECT_LE(probe.PeakLiveBytes(), size_t(c.footprint) + pnglimits::kMemoryBudget);
            } else {
                EXPECT_LT(probe.LargestBlock(), size_t{16} << 20) << "a block of " << probe.LargestBlock();
                EXPECT_LT(probe.PeakLiveBytes(), pnglimits::kMemoryBudget);
            }
        }
    }
    EXPECT_EQ(read.Aborted, !c.loads) << IVGlobalSettings().DiagnosticLog;
    if (!c.loads) {
        EXPECT_NE(IVGlobalSettings().DiagnosticLog.find(kDataCannotFill), std::string::npos)
            << "the forged header is caught by the data bound: " << IVGlobalSettings().DiagnosticLog;
    }
    EXPECT_EQ(progress.RowsDone, c.loads ? params.Height : 0) << "a forged header reads no row";
    if (c.loads) {
        EXPECT_EQ(bitmap.Width(), params.Width);
        EXPECT_EQ(bitmap.Height(), params.Height);
        c.check(bitmap);
    } else {
        EXPECT_EQ(bitmap.Width(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LargePicture, ::testing::ValuesIn(kLargeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Telling the reasons apart: an over-limit read raises its own exception inside the reader.
TEST(PictureLimitReason, IsNotTheSilentAbortOfACorruptFile) {
    const EPictureLimitExceeded tooMany(TPictureLimitVerdict::TooManyBytes);
    EXPECT_EQ(tooMany.Verdict(), TPictureLimitVerdict::TooManyBytes);
    EXPECT_NE(tooMany.Message(), EAbort().Message());
    EXPECT_NE(tooMany.Message(), EPictureLimitExceeded(TPictureLimitVerdict::Malformed).Message());
}

// Forty compressed texts of 7.5 MB each: every one is within libpng's chunk limit, together they
// are 300 MB. The per-decoder budget keeps what libpng holds, and so what the record copies, bounded.
TEST(LibpngBudget, ManyLargeCompressedTextsStayWithinTheBudget) {
    if (!TMemoryProbe::Available()) GTEST_SKIP() << "needs the sanitizer allocator's hooks";
    const Bytes text = DeflateRepeated(7'500'000, 'A');
    std::vector<Bytes> pieces = {Signature(), Chunk("IHDR", IhdrData(4, 4, 8, 0))};
    for (int i = 0; i < 40; ++i) pieces.push_back(ZtxtChunk(fixture::NumberedName("z", i), text));
    pieces.push_back(Chunk("IDAT", Deflate(FilteredRows(4, 4, 1))));
    pieces.push_back(Chunk("IEND", {}));
    const Bytes png = Join(pieces);

    fixture::TMemoryDecode read;
    const TIOParams& params = read.Params;
    TMemoryProbe probe;
    read.Run(png);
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
