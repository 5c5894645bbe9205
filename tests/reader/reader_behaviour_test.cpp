// The reader's course through a read: call order, passes, progress, abort, parameters only, the
// resolution record and the engine without a decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/imaging/global_settings.h"
#include "platform/os/imaging_component.h"
#include "reader_harness.h"

namespace {

using namespace reader_test;

// Each test starts on the engine EngineUnderTest names; the imaging-component test switches away
// from it inside its own body.
class ReaderBehaviour : public ::testing::Test {
protected:
    // SetUp runs before every test, so an engine chosen inside one test body does not decide which
    // engine the next test starts with.
    void SetUp() override { UseEngine(EngineUnderTest()); }
};

// Builds an 8-bit palette picture (PNG colour type 3) with six entries, entry i being (40*i, i,
// 9), and a two-entry tRNS table, so index 0 gets alpha 10, index 1 gets alpha 20 and higher
// indexes stay opaque.
fixture::PngRecipe PaletteRecipe(uint32_t width, uint32_t height, bool interlaced) {
    fixture::PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colorType = 3;
    recipe.bitDepth = 8;
    recipe.interlaced = interlaced;
    // Each insert appends three bytes, so six passes give an 18-byte table of six RGB entries;
    // entry 2, for example, is 80, 2, 9.
    for (int i = 0; i < 6; ++i) recipe.paletteRGB.insert(recipe.paletteRGB.end(), {uint8_t(40 * i), uint8_t(i), 9});
    recipe.trnsAlpha = {10, 20};
    return recipe;
}

// Takes the list by value, appends the group `times` times and returns the result, so expected
// call sequences can be chained; a count of zero returns the list unchanged.
std::vector<std::string> Repeat(std::vector<std::string> calls, const std::vector<std::string>& group, int times) {
    for (int i = 0; i < times; ++i) calls.insert(calls.end(), group.begin(), group.end());
    return calls;
}

TEST_F(ReaderBehaviour, CallsTheDecoderInLibpngOrderAndFreesItOnce) {
    // 5 by 3 and not interlaced, so the reader should issue exactly three ReadRows calls.
    auto recipe = PaletteRecipe(5, 3, false);
    recipe.texts = {{fixture::Text::tEXt, "a", "1"}, {fixture::Text::zTXt, "b", "2"}};
    TDecodeOptions options;
    // With native pixels the palette indexes are kept, and the call list expects GetTransparency
    // after ReadEnd to build the alpha from the tRNS table.
    options.nativePixelFormat = true;
    options.spy = std::make_shared<TSpyScript>();
    const auto result = Decode(fixture::Encode(recipe), options);
    ASSERT_FALSE(result->aborted);

    // One GetTextKey/GetTextValue/NextText triple per text chunk (two here), one
    // GetPaletteColor/NextPaletteColor pair per palette entry (six), one ReadRows per row (three),
    // then ReadEnd, transparency and the decoder's release, in this order.
    std::vector<std::string> want = {"CreateReadStruct", "SetReadFunction", "ReadInfo", "GetHeader", "GetText"};
    want = Repeat(want, {"GetTextKey", "GetTextValue", "NextText"}, 2);
    want.insert(want.end(), {"GetBackgroundColor", "SetInterlaceHandling", "ReadUpdateInfo", "GetXPixelsPerMeter",
                             "GetYPixelsPerMeter", "GetPalette"});
    want = Repeat(want, {"GetPaletteColor", "NextPaletteColor"}, 6);
    want.insert(want.end(), {"GetInterlaceType", "GetChannels"});
    want = Repeat(want, {"ReadRows"}, 3);
    want.insert(want.end(), {"ReadEnd", "GetTransparency", "DestroyReadStruct"});
    EXPECT_EQ(options.spy->calls, want);
    // The decoder object must be freed exactly once, not zero or twice.
    EXPECT_EQ(options.spy->objectsFreed, 1);
}

TEST_F(ReaderBehaviour, ParametersOnlyFillsTheRecordAndLeavesBitmapAndProgressAlone) {
    // Interlaced 6 by 4, so PngIsInterlaced is checked even though no row is read.
    auto recipe = PaletteRecipe(6, 4, true);
    // 3780 pixels per metre is 3780 / 100 * 2.54 = 96.01, which rounds to 96 dpi.
    recipe.physX = 3780;
    recipe.texts = {{fixture::Text::tEXt, "Author", "me"}};
    recipe.bkgd = std::vector<uint16_t>{2};

    // The bitmap and progress record are filled with recognisable values beforehand, so the checks
    // below can prove a parameters-only read leaves them as they were.
    TDecoded result;
    ASSERT_TRUE(result.bitmap->Allocate(3, 2, iv8g));
    std::memset(result.bitmap->ScanLine(0), 0x33, 3);
    result.progress.RowsDone = 1234;
    result.progress.PercentPerRow = 4.5;
    TDecodeOptions options;
    options.parametersOnly = true;
    options.nativePixelFormat = true;
    options.spy = std::make_shared<TSpyScript>();
    DecodeInto(result, fixture::Encode(recipe), options);

    EXPECT_FALSE(result.aborted);
    const TIOParams& p = result.params;
    EXPECT_EQ(p.Width, 6);
    EXPECT_EQ(p.Height, 4);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 1);
    EXPECT_EQ(p.DpiX(), 96);
    EXPECT_EQ(p.PaletteCount(), 6);
    EXPECT_TRUE(p.PngIsInterlaced);
    EXPECT_EQ(p.PngTextKeywords, TStringList{"Author"});
    // Index 2 from bKGD, looked up in the palette built by PaletteRecipe.
    EXPECT_EQ(p.PngBackgroundColor, (TRGB{9, 2, 80}));
    EXPECT_EQ(p.FrameCount(), 1);

    EXPECT_EQ(result.bitmap->PixelFormat(), iv8g);
    EXPECT_EQ(result.bitmap->Width(), 3);
    EXPECT_EQ(result.bitmap->ScanLine(0)[2], 0x33);
    EXPECT_FALSE(result.bitmap->HasAlphaChannel());
    EXPECT_EQ(result.progress.RowsDone, 1234);
    EXPECT_EQ(result.progress.PercentPerRow, 4.5);
    // No percent was reported, so the progress handler never ran.
    EXPECT_TRUE(result.percents.empty());

    const auto& calls = options.spy->calls;
    ASSERT_GE(calls.size(), 2u);
    // The read stops right after GetInterlaceType and goes straight to DestroyReadStruct, with no
    // ReadRows or ReadEnd in between.
    EXPECT_EQ(calls[calls.size() - 2], "GetInterlaceType");
    EXPECT_EQ(calls.back(), "DestroyReadStruct");
    EXPECT_EQ(options.spy->Count("ReadEnd"), 0);
    EXPECT_EQ(options.spy->objectsFreed, 1);
}

// One route for the reader's rows: a PNG colour type and bit depth, whether native pixels are
// asked for, and whether a tRNS chunk is added.
struct TInterlaceCase {
    const char* name;
    int colorType;
    int depth;
    bool native;
    bool trns;
};

// Every row route: direct rows, 4-byte pixels through the work buffer, 1-bit palette indexes.
const TInterlaceCase kInterlaceCases[] = {
    {"rgb8", 2, 8, false, false},       {"rgba8", 6, 8, false, false},    {"grey-alpha16", 4, 16, false, false},
    {"grey2-trns", 0, 2, false, true},  {"grey1", 0, 1, false, false},    {"palette1", 3, 1, false, false},
    {"grey1-trns", 0, 1, false, true},  {"palette1-trns", 3, 1, false, true},
    {"palette4-trns", 3, 4, false, true}, {"native-palette8-trns", 3, 8, true, true},
    {"native-grey16", 0, 16, true, false},
};

TEST_F(ReaderBehaviour, InterlacedReadEqualsTheSamePictureStoredPlain) {
    for (const auto& c : kInterlaceCases) {
        SCOPED_TRACE(c.name);
        fixture::PngRecipe recipe;
        // Neither 37 nor 23 is a multiple of 8, so the last Adam7 blocks in each direction are
        // partial and every pass meets a ragged edge.
        recipe.width = 37;
        recipe.height = 23;
        recipe.colorType = c.colorType;
        recipe.bitDepth = c.depth;
        // The palette gets 2^depth entries so every index the pattern can produce exists; depth 4
        // gives 16 entries, the last being (75, 165, 240).
        if (c.colorType == 3)
            for (int i = 0; i < (1 << c.depth); ++i)
                recipe.paletteRGB.insert(recipe.paletteRGB.end(), {uint8_t(i * 5), uint8_t(i * 11), uint8_t(255 - i)});
        // Palette tRNS: index 0 fully transparent, index 1 at 77, every later index opaque.
        if (c.trns && c.colorType == 3) recipe.trnsAlpha = {0, 77};
        // The grey tRNS value must fit the depth: 1 is the only nonzero 1-bit sample, and 2 fits
        // 2-bit and wider samples.
        if (c.trns && c.colorType == 0) recipe.trnsColor = std::vector<uint16_t>{uint16_t(c.depth == 1 ? 1 : 2)};
        recipe.rows = fixture::Pattern(recipe);
        TDecodeOptions options;
        options.nativePixelFormat = c.native;

        const auto plain = Decode(fixture::Encode(recipe), options);
        recipe.interlaced = true;
        const auto interlaced = Decode(fixture::Encode(recipe), options);

        ASSERT_FALSE(plain->aborted);
        ASSERT_FALSE(interlaced->aborted);
        EXPECT_FALSE(plain->params.PngIsInterlaced);
        EXPECT_TRUE(interlaced->params.PngIsInterlaced);
        EXPECT_EQ(plain->progress.RowsDone, 23);
        // Interlaced reads count every image row once per pass, so seven passes of 23 rows give
        // 161.
        EXPECT_EQ(interlaced->progress.RowsDone, 7 * 23);
        EXPECT_EQ(interlaced->bitmap->PixelFormat(), plain->bitmap->PixelFormat());
        EXPECT_EQ(RowsOf(*interlaced->bitmap), RowsOf(*plain->bitmap));
        ASSERT_EQ(interlaced->bitmap->HasAlphaChannel(), plain->bitmap->HasAlphaChannel());
        if (plain->bitmap->HasAlphaChannel()) {
            EXPECT_EQ(RowsOf(*interlaced->bitmap->AlphaChannel()), RowsOf(*plain->bitmap->AlphaChannel()));
        }
    }
}

// Which Adam7 pass delivers pixel (x, y).
int PassOf(uint32_t x, uint32_t y) {
    // Adam7 pass, counted from 0, for each position in the repeating 8 by 8 block; pixel (4, 0),
    // for example, arrives in pass 1, the second pass.
    static const int kPattern[8][8] = {{0, 5, 3, 5, 1, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {4, 5, 4, 5, 4, 5, 4, 5},
                                       {6, 6, 6, 6, 6, 6, 6, 6}, {2, 5, 3, 5, 2, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
                                       {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6}};
    return kPattern[y % 8][x % 8];
}

// While an interlaced picture arrives, each row of the bitmap shows what its persistent row held
// when the row was last read: the pixels of the passes so far, and elsewhere what an empty row
// converts to (black and transparent; palette entry 0 for 1-bit palette pictures). Rows not yet
// read in the first pass are as allocated. Checked at every row (each row changes the percent).
TEST_F(ReaderBehaviour, InterlacedPicturesShowEveryPassAsItArrives) {
    // The format and alpha rule are passed to ExpectedPicture to get the finished picture the
    // passes build up to.
    struct TRouteCase {
        const char* name;
        int colorType;
        int depth;
        TIVPixelFormat format;
        TAlphaRule alpha;
    };
    const TRouteCase cases[] = {
        {"rgba8, through the work buffer", 6, 8, iv24RGB, TAlphaRule::Always},
        {"palette1, converted by the reader", 3, 1, iv24RGB, TAlphaRule::None},
        {"rgb8, straight into the bitmap", 2, 8, iv24RGB, TAlphaRule::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::PngRecipe recipe;
        recipe.width = 13;
        recipe.height = 9;
        recipe.colorType = c.colorType;
        recipe.bitDepth = c.depth;
        recipe.interlaced = true;
        // Two palette entries, (10, 20, 30) and (200, 150, 100), so 1-bit indexes cover both.
        if (c.colorType == 3) recipe.paletteRGB = {10, 20, 30, 200, 150, 100};
        const auto final = ExpectedPicture(recipe, c.format, c.alpha);
        // Where a row has been read but a pixel's pass has not come yet, a palette picture shows
        // entry 0 (10, 20, 30), here as TRGB{30, 20, 10}; other routes show zero.
        const TRGB empty = c.colorType == 3 ? TRGB{30, 20, 10} : TRGB{};
        const bool withAlpha = c.alpha == TAlphaRule::Always;

        TDecoded result;
        int checks = 0;
        TDecodeOptions options;
        // 13 by 9 in seven passes is 63 rows at 100/63 = 1.59 percent each, a step above 1, so the
        // truncated percent changes at every row and the handler sees each row.
        options.onProgress = [&](int32_t, bool&) {
            const int rowsDone = result.progress.RowsDone;
            // RowsDone runs from 1 to 63 over all passes; after 10 rows, for example, pass = 9 / 9
            // = 1 and lastRow = 9 % 9 = 0, the first row of the second pass.
            const int pass = (rowsDone - 1) / int(recipe.height), lastRow = (rowsDone - 1) % int(recipe.height);
            TIVBitmap& bitmap = *result.bitmap;
            for (uint32_t y = 0; y < recipe.height; ++y) {
                // Rows up to lastRow were just refreshed by the current pass; later rows still
                // show the previous pass, and in the first pass that is -1, meaning never read.
                const int shownPass = int(y) <= lastRow ? pass : pass - 1;
                const uint8_t* row = bitmap.ScanLine(int32_t(y));
                const uint8_t* alpha = withAlpha ? bitmap.AlphaChannel()->ScanLine(int32_t(y)) : nullptr;
                for (uint32_t x = 0; x < recipe.width; ++x) {
                    TRGB want{};
                    uint8_t wantAlpha = 255;
                    // A pixel whose pass has arrived shows its final colour; a pixel in a row read
                    // at least once but whose pass is still due shows the empty colour with alpha
                    // 0; a row never read keeps zero colour and alpha 255.
                    if (shownPass >= 0 && PassOf(x, y) <= shownPass) {
                        want = TRGB{final.rows[y][3 * x], final.rows[y][3 * x + 1], final.rows[y][3 * x + 2]};
                        if (withAlpha) wantAlpha = final.alpha[y][x];
                    } else if (shownPass >= 0) {
                        want = c.colorType == 3 ? empty : TRGB{};
                        wantAlpha = 0;
                    }
                    ASSERT_EQ((TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), want)
                        << "after " << rowsDone << " rows, pixel " << x << "," << y;
                    if (withAlpha) {
                        ASSERT_EQ(alpha[x], wantAlpha) << "after " << rowsDone << " rows, pixel " << x << "," << y;
                    }
                }
            }
            ++checks;
        };
        DecodeInto(result, fixture::Encode(recipe), options);
        EXPECT_FALSE(result.aborted);
        // 7 passes times 9 rows, one check per row.
        EXPECT_EQ(checks, 63);
    }
}

// The percent sequence by the reader's rule: after row k of n (over all passes) the percent is
// k * (100 / n) truncated; the handler runs when it changed and at each pass's first row.
std::vector<int32_t> ExpectedPercents(int height, int passes) {
    // Mirrors the reader's rule: perRow is 100 / (height * passes), and rows keeps counting across
    // passes.
    std::vector<int32_t> out;
    const double perRow = 100.0 / (double(height) * passes);
    int rows = 0;
    for (int pass = 0; pass < passes; ++pass) {
        // Resetting last at each pass makes the first row of every pass report even when its
        // percent equals the previous one.
        int last = -1;
        for (int r = 0; r < height; ++r) {
            // The cast truncates toward zero; with 4 plain rows, for example, perRow is 25 and the
            // list is 25, 50, 75, 100.
            const auto percent = int32_t(++rows * perRow);
            if (percent != last) out.push_back(percent);
            last = percent;
        }
    }
    return out;
}

TEST_F(ReaderBehaviour, ProgressIsReportedWhenThePercentChangesAndAtEveryPassStart) {
    struct TProgressCase {
        uint32_t height;
        bool interlaced;
    };
    // Short and long pictures, plain and interlaced; at 300 plain rows perRow is 0.33, so most
    // rows report nothing.
    for (const auto& c : {TProgressCase{4, false}, TProgressCase{300, false}, TProgressCase{3, true},
                          TProgressCase{300, true}}) {
        SCOPED_TRACE(std::to_string(c.height) + (c.interlaced ? " rows, interlaced" : " rows"));
        fixture::PngRecipe recipe;
        recipe.width = 3;
        recipe.height = c.height;
        recipe.colorType = 0;
        recipe.interlaced = c.interlaced;
        const auto result = Decode(fixture::Encode(recipe));
        ASSERT_FALSE(result->aborted);
        const int passes = c.interlaced ? 7 : 1;
        EXPECT_EQ(result->percents, ExpectedPercents(int(c.height), passes));
        EXPECT_EQ(result->percents.back(), 100);
        EXPECT_EQ(result->progress.RowsDone, int(c.height) * passes);
        EXPECT_DOUBLE_EQ(result->progress.PercentPerRow, 100.0 / (c.height * passes));
        // Every handler call must carry the progress record's own Sender.
        for (TObject* sender : result->senders) ASSERT_EQ(sender, result->progress.Sender);
    }
}

TEST_F(ReaderBehaviour, PassStartsAreReportedEvenWhenThePercentStayed) {
    // 300 rows in 7 passes: the last row of a pass and the first of the next share a percent.
    fixture::PngRecipe recipe;
    recipe.width = 2;
    recipe.height = 300;
    recipe.interlaced = true;
    const auto result = Decode(fixture::Encode(recipe));
    int repeats = 0;
    for (size_t i = 1; i < result->percents.size(); ++i) repeats += result->percents[i] == result->percents[i - 1];
    // perRow is 100 / 2100; row 300 gives 14.29 and row 301 gives 14.33, both 14, so each of the
    // six pass boundaries repeats one percent.
    EXPECT_EQ(repeats, 6);
}

TEST_F(ReaderBehaviour, WithoutAHandlerEveryRowIsStillCounted) {
    fixture::PngRecipe recipe;
    recipe.width = 4;
    recipe.height = 5;
    recipe.interlaced = true;
    TDecodeOptions options;
    // withProgress false runs the read with no handler at all.
    options.withProgress = false;
    const auto result = Decode(fixture::Encode(recipe), options);
    EXPECT_FALSE(result->aborted);
    // 5 rows in each of 7 passes.
    EXPECT_EQ(result->progress.RowsDone, 35);
    EXPECT_EQ(DifferenceFrom(*result->bitmap, ExpectedPicture(recipe, iv24RGB, TAlphaRule::None)), "");
}

TEST_F(ReaderBehaviour, AnAbortFromTheProgressHandlerStopsAfterTheCurrentRow) {
    // A native palette picture: the tRNS step must still run after the abort.
    const auto recipe = PaletteRecipe(8, 10, false);
    TDecodeOptions options;
    options.nativePixelFormat = true;
    options.spy = std::make_shared<TSpyScript>();
    options.onProgress = [](int32_t percent, bool& abortFlag) {
        // The abort is set while reporting 30, after row 3, so exactly three rows are read.
        if (percent >= 30) abortFlag = true;
    };
    const auto result = Decode(fixture::Encode(recipe), options);

    EXPECT_TRUE(result->aborted);
    EXPECT_EQ(result->progress.RowsDone, 3);
    EXPECT_EQ(result->percents, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(options.spy->Count("ReadRows"), 3);
    // No ReadEnd after an abort, yet GetTransparency still runs once and the decoder is still
    // freed once.
    EXPECT_EQ(options.spy->Count("ReadEnd"), 0);
    EXPECT_EQ(options.spy->Count("GetTransparency"), 1);
    EXPECT_EQ(options.spy->objectsFreed, 1);

    // Rows read so far stay; the rest is as allocated; transparency covers the whole bitmap.
    const auto expected = ExpectedPicture(recipe, iv8p, TAlphaRule::FromTRNSTable);
    TIVBitmap* alpha = result->bitmap->AlphaChannel();
    for (int32_t y = 0; y < 10; ++y) {
        const uint8_t* row = result->bitmap->ScanLine(y);
        for (int32_t x = 0; x < 8; ++x) {
            // Rows past the third were never written and stay at index 0, as allocated.
            const uint8_t index = y < 3 ? expected.rows[size_t(y)][size_t(x)] : 0;
            ASSERT_EQ(row[x], index) << y << "," << x;
            // Alpha comes from the tRNS table for indexes 0 and 1 and is 255 past it; unread rows,
            // being index 0, get alpha 10 as well.
            ASSERT_EQ(alpha->ScanLine(y)[x], index < 2 ? recipe.trnsAlpha[index] : 255) << y << "," << x;
        }
    }
    // The table's values 10 and 20 leave the alpha channel not fully opaque.
    EXPECT_FALSE(alpha->FullyOpaque);
}

TEST_F(ReaderBehaviour, AnAbortDuringAPassSkipsTheRemainingPasses) {
    fixture::PngRecipe recipe;
    recipe.width = 6;
    recipe.height = 6;
    recipe.interlaced = true;
    TDecodeOptions options;
    options.spy = std::make_shared<TSpyScript>();
    int calls = 0;
    options.onProgress = [&calls](int32_t, bool& abortFlag) {
        // 6 rows per pass at 100/42 = 2.38 percent per row means every row calls the handler, so
        // the eighth call follows the second row of the second pass.
        if (++calls == 8) abortFlag = true;  // the second row of the second pass
    };
    const auto result = Decode(fixture::Encode(recipe), options);
    EXPECT_TRUE(result->aborted);
    EXPECT_EQ(result->progress.RowsDone, 8);
    // Reading stops at the row that set the flag: no further rows of this pass and none of the
    // later passes.
    EXPECT_EQ(options.spy->Count("ReadRows"), 8);
}

// Expected dpi is pixels per metre / 100 * 2.54, rounded half to even, used only for unit 1 and a
// nonzero result, otherwise the default 300: 2835 gives 72.009, so 72; 2500 gives 63.5, so 64; 19
// gives 0.48, so 0, so 300.
TEST_F(ReaderBehaviour, ResolutionComesFromPixelsPerMetreRoundedHalfToEven) {
    struct TDpiCase {
        uint32_t pixelsPerMetre;
        int unit;
        int32_t dpi;
    };
    const TDpiCase cases[] = {
        {2835, 1, 72},  {3780, 1, 96},   {11811, 1, 300}, {19, 1, 300},  // 19 rounds to 0: the default
        {20, 1, 1},     {2500, 1, 64},   {7500, 1, 190},  // 63.5 and 190.5: halves go to the even side
        {3780, 0, 300}, {0xFFFFFFFFu, 1, 109092169},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixelsPerMetre) + " per unit " + std::to_string(c.unit));
        fixture::PngRecipe recipe;
        recipe.physX = c.pixelsPerMetre;
        // Half the X value, by integer division (2835 gives 1417), so Y is worked out on its own
        // and not copied from X.
        recipe.physY = c.pixelsPerMetre / 2;
        recipe.physUnit = c.unit;
        const auto result = Decode(fixture::Encode(recipe));
        ASSERT_FALSE(result->aborted);
        EXPECT_EQ(result->params.DpiX(), c.dpi);
        // std::nearbyint in the default rounding mode also rounds halves to even, so it repeats
        // the reader's rule for Y.
        const auto dpiY = std::nearbyint(c.pixelsPerMetre / 2 / 100.0 * 2.54);
        EXPECT_EQ(result->params.DpiY(), c.unit == 1 && dpiY != 0 ? int32_t(dpiY) : 300);
    }
}

TEST_F(ReaderBehaviour, ChangedDefaultResolutionsFillAFileWithoutPhysicalSize) {
    TIVGlobalSettings& settings = IVGlobalSettings();
    // The global settings are copied and put back right after the decode, so the changed defaults
    // cannot reach later tests even when a check below fails.
    const TIVGlobalSettings saved = settings;
    settings.DefaultDpiX = 150;
    settings.DefaultDpiY = 75;
    // A default recipe, which the test takes to have no pHYs chunk, so both defaults apply.
    const auto result = Decode(fixture::Encode(fixture::PngRecipe{}));
    settings = saved;
    EXPECT_EQ(result->params.DpiX(), 150);
    EXPECT_EQ(result->params.DpiY(), 75);
}

// Engine 3 hands the whole read to the imaging component's reader (its own suite, tests/wic, says
// what that makes of pictures): no decoder operation runs and the PNG road's own fields stay. The
// reader reads where the component exists (Windows) and refuses where it does not.
TEST_F(ReaderBehaviour, TheImagingComponentEngineBypassesTheDecoderAndItsFields) {
    // This engine hands the read to the imaging component, so the decoder spy below should record
    // nothing.
    UseEngine(kPngDecoderWIC);
    TDecoded result;
    // These PNG-road fields are set first to show that this engine leaves them alone.
    result.params.PngTextKeywords = {"kept"};
    result.params.PngIsInterlaced = true;
    result.params.SetDpiX(42);
    TDecodeOptions options;
    options.spy = std::make_shared<TSpyScript>();
    DecodeInto(result, fixture::Encode(fixture::PngRecipe{}), options);
    EXPECT_TRUE(options.spy->calls.empty());
    EXPECT_EQ(result.params.PngTextKeywords, TStringList{"kept"});
    EXPECT_TRUE(result.params.PngIsInterlaced);
    const bool component = os::ImagingComponentAvailable();
    // The read aborts exactly when the component is absent; when present, the component sets 96
    // dpi and a 24-bit RGB bitmap.
    EXPECT_EQ(result.aborted, !component);
    EXPECT_EQ(result.params.DpiX(), component ? 96 : 42);
    EXPECT_EQ(result.bitmap->PixelFormat(), component ? iv24RGB : ivNone);
}

}  // namespace
