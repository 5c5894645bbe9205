// Every colour type and bit depth, in both layouts, interlaced or not, with and without tRNS and
// the ancillary chunks: pixel format, transformation requests, record fields and pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imaging/global_settings.h"
#include "reader_harness.h"

namespace {

using namespace reader_test;

// Picks which setting of the native-pixel-format option a row covers; ExpandTable turns Either
// into one case with the option off and one with it on, while No and Yes keep only the matching
// one.
enum class TNative { Either, No, Yes };
// Limits a row to files without or with a tRNS chunk; Either lets both variants through, but only
// for colour types 0, 2 and 3.
enum class TTrns { Either, Without, With };

// One expectation for a colour type at each of the listed depths: the transformation requests the
// spy must record, the record's sample layout, and the pixel format and alpha rule the decoded
// picture is compared with.
struct TTableRow {
    int colorType;
    std::vector<int> depths;
    TNative native;
    std::vector<std::string> requests;
    int bitsPerSample;  // 0: the file's depth
    int samplesPerPixel;
    TIVPixelFormat format;
    TAlphaRule alpha;
    TTrns trns = TTrns::Either;  // the files this row holds for
};

// Short names of the requests the spy records; the whole sequence is compared with EXPECT_EQ, so
// each row lists its requests in the order they are made.
const std::string E = "SetExpand", S16 = "SetStrip16", P = "SetPacking", G = "SetGrayToRGB", B = "SetBGR",
                  W = "SetSwap", T = "SetTRNSToAlpha";

const std::vector<TTableRow> kDecisionTable = {
    {0, {1}, TNative::Either, {}, 0, 1, iv1g, TAlphaRule::None, TTrns::Without},
    // The decoder hands out no transparent grey sample, so the key becomes alpha by expansion.
    {0, {1}, TNative::Either, {E, P, G, B, T}, 0, 1, iv24RGB, TAlphaRule::WhenTRNS, TTrns::With},
    {0, {2, 4}, TNative::Either, {E, P, G, B, T}, 0, 1, iv24RGB, TAlphaRule::WhenTRNS},
    {0, {8}, TNative::No, {G, B, T}, 8, 1, iv24RGB, TAlphaRule::WhenTRNS},
    {0, {8}, TNative::Yes, {}, 8, 1, iv8g, TAlphaRule::None},
    {0, {16}, TNative::No, {S16, G, B, T}, 16, 1, iv24RGB, TAlphaRule::WhenTRNS},
    {0, {16}, TNative::Yes, {W}, 16, 1, iv16gray, TAlphaRule::None},
    {2, {8}, TNative::Either, {B, T}, 8, 3, iv24RGB, TAlphaRule::WhenTRNS},
    {2, {16}, TNative::Either, {S16, B, T}, 16, 3, iv24RGB, TAlphaRule::WhenTRNS},
    {3, {1}, TNative::Either, {}, 8, 1, iv24RGB, TAlphaRule::WhenTRNS},
    {3, {2, 4}, TNative::Either, {E, P, B, T}, 8, 1, iv24RGB, TAlphaRule::WhenTRNS},
    {3, {8}, TNative::No, {E, B, T}, 8, 1, iv24RGB, TAlphaRule::WhenTRNS},
    {3, {8}, TNative::Yes, {}, 8, 1, iv8p, TAlphaRule::FromTRNSTable},
    {4, {8}, TNative::Either, {G, B, T}, 8, 2, iv24RGB, TAlphaRule::Always},
    {4, {16}, TNative::Either, {S16, G, B, T}, 16, 2, iv24RGB, TAlphaRule::Always},
    {6, {8}, TNative::Either, {B, T}, 8, 4, iv24RGB, TAlphaRule::Always},
    {6, {16}, TNative::Either, {S16, B, T}, 16, 4, iv24RGB, TAlphaRule::Always},
};

struct TCase {
    const TTableRow* row;
    int depth;
    bool native;
    bool interlaced;
    bool trns;
    bool metadata;  // bKGD, pHYs and text chunks (tEXt, zTXt, iTXt, one after the image data)

    std::string Name() const {
        return "colour type " + std::to_string(row->colorType) + ", depth " + std::to_string(depth) +
               (native ? ", native" : ", expanded") + (interlaced ? ", interlaced" : "") + (trns ? ", tRNS" : "") +
               (metadata ? ", metadata" : "");
    }
};

// Expands every row into depth × native × interlaced × tRNS × metadata cases, dropping the
// combinations a row does not hold for; the sum over the seventeen rows is 208, e.g. the grey
// depth 2 and 4 row gives 2 × 2 × 2 × 2 × 2 = 32.
std::vector<TCase> ExpandTable() {
    std::vector<TCase> cases;
    for (const auto& row : kDecisionTable)
        for (int depth : row.depths)
            for (bool native : {false, true}) {
                if ((row.native == TNative::No && native) || (row.native == TNative::Yes && !native)) continue;
                // Grey with alpha (4) and RGBA (6) carry an alpha channel, so their rows get no
                // tRNS variant and yield half as many cases.
                const bool trnsAllowed = row.colorType == 0 || row.colorType == 2 || row.colorType == 3;
                for (bool interlaced : {false, true})
                    for (bool trns : {false, true}) {
                        if (trns && !trnsAllowed) continue;
                        if ((row.trns == TTrns::Without && trns) || (row.trns == TTrns::With && !trns)) continue;
                        for (bool metadata : {false, true})
                            cases.push_back(TCase{&row, depth, native, interlaced, trns, metadata});
                    }
            }
    return cases;
}

// Builds the file for one case; the recipe's pixels come from fixture::Pattern, so the same recipe
// is used again to compute the expected picture.
fixture::PngRecipe RecipeFor(const TCase& c) {
    fixture::PngRecipe recipe;
    recipe.width = 13;  // odd: partial bytes and every Adam7 pass in use
    recipe.height = 9;
    recipe.colorType = c.row->colorType;
    recipe.bitDepth = c.depth;
    recipe.interlaced = c.interlaced;
    if (recipe.colorType == 3) {
        // Palette size: 200 entries at depth 8 (fewer than the 256 the format allows) and the full
        // 2, 4 or 16 entries at depths 1, 2 and 4.
        const int entries = c.depth == 8 ? 200 : 1 << c.depth;
        for (int i = 0; i < entries; ++i) {
            // Components wrap through uint8_t; entry 0 is (1, 255, 5) and entry 1 is (8, 252, 18).
            recipe.paletteRGB.push_back(uint8_t(i * 7 + 1));
            recipe.paletteRGB.push_back(uint8_t(255 - i * 3));
            recipe.paletteRGB.push_back(uint8_t(i * 13 + 5));
        }
    }
    if (c.trns) {
        if (recipe.colorType == 3) {
            recipe.trnsAlpha = {0, 90, 180};
            // At most three alpha values, cut to the palette's size, so a depth-1 palette of two
            // entries gets {0, 90}.
            recipe.trnsAlpha.resize(std::min<size_t>(3, recipe.paletteRGB.size() / 3));
        } else {
            // The colour of the first pixel, so that some pixels really are transparent.
            const auto rows = fixture::Pattern(recipe);
            std::vector<uint16_t> key;
            const int samples = recipe.colorType == 2 ? 3 : 1;
            for (int s = 0; s < samples; ++s) {
                // 16-bit samples are two big-endian bytes each; depth-8 samples are one byte each;
                // below depth 8 only grey takes this path, and the first pixel is the top bits of
                // the first byte, e.g. depth 2 takes rows[0][0] >> 6.
                if (c.depth == 16) key.push_back(uint16_t(rows[0][2 * s] << 8 | rows[0][2 * s + 1]));
                else if (c.depth == 8) key.push_back(rows[0][s]);
                else key.push_back(uint16_t(rows[0][0] >> (8 - c.depth)));
            }
            recipe.trnsColor = key;
        }
    }
    if (c.metadata) {
        // Palette background index 1 always exists, since the smallest palette has two entries;
        // grey backgrounds are the largest value for the depth, e.g. 15 at depth 4.
        if (recipe.colorType == 3) recipe.bkgd = std::vector<uint16_t>{1};
        else if (recipe.colorType == 0 || recipe.colorType == 4)
            // 16-bit backgrounds use equal bytes: which byte a back end keeps is its own business.
            recipe.bkgd = std::vector<uint16_t>{uint16_t(c.depth == 16 ? 0x5A5A : (1 << c.depth) - 1)};
        else if (c.depth == 16)
            recipe.bkgd = std::vector<uint16_t>{0x1212, 0x3434, 0x5656};
        else
            recipe.bkgd = std::vector<uint16_t>{200, 100, 50};
        recipe.physX = 2835;
        recipe.physY = 3780;
        // Of these five chunks, CheckCase expects only the tEXt and zTXt ones ahead of the image
        // data, so "Intl" (iTXt) and "Late" do not appear, while the repeated "Title" keyword is
        // kept twice.
        recipe.texts = {{fixture::Text::tEXt, "Title", "First"},
                      {fixture::Text::iTXt, "Intl", "Zweite"},
                      {fixture::Text::zTXt, "Comment", "Third, compressed"},
                      {fixture::Text::tEXt, "Title", "Fourth"},
                      {fixture::Text::tEXt, "Late", "after the image", true}};
    }
    return recipe;
}

// TRGB is filled blue, green, red throughout, the reverse of the palette's stored order; without
// bKGD the decoder's default colour is expected.
TRGB ExpectedBackground(const fixture::PngRecipe& recipe, TRGB defaultColor) {
    if (!recipe.bkgd) return defaultColor;
    const auto& v = *recipe.bkgd;
    if (recipe.colorType == 3)
        return TRGB{recipe.paletteRGB[3 * v[0] + 2], recipe.paletteRGB[3 * v[0] + 1], recipe.paletteRGB[3 * v[0]]};
    if (recipe.colorType == 0 || recipe.colorType == 4) {
        // Grey keeps the low byte unscaled, so depth 4 gives 15, not 255; the 16-bit value 0x5A5A
        // has equal bytes, so either byte gives 0x5A.
        const auto g = uint8_t(v[0] & 0xFF);
        return TRGB{g, g, g};
    }
    // RGB also keeps low bytes; the 16-bit values repeat their bytes, so 0x1212 yields 0x12.
    return TRGB{uint8_t(v[2] & 0xFF), uint8_t(v[1] & 0xFF), uint8_t(v[0] & 0xFF)};
}

void CheckCase(const TCase& c) {
    const fixture::PngRecipe recipe = RecipeFor(c);
    const auto png = fixture::Encode(recipe);

    TDecoded result;
    // Leftovers of an earlier load that the read must replace.
    result.params.PngTextKeywords = {"stale"};
    result.params.PngTextStrings = {"stale text"};
    result.params.SetFrameCount(5);
    result.params.AllocatePalette(4);
    TDecodeOptions options;
    options.nativePixelFormat = c.native;
    // The spy records each transformation request and counts freed decoder objects; exactly one
    // free is expected per load.
    options.spy = std::make_shared<TSpyScript>();
    DecodeInto(result, png, options);

    ASSERT_FALSE(result.aborted);
    EXPECT_EQ(options.spy->Requests(), c.row->requests);
    EXPECT_EQ(options.spy->objectsFreed, 1);

    const TIOParams& p = result.params;
    EXPECT_EQ(p.Width, int(recipe.width));
    EXPECT_EQ(p.Height, int(recipe.height));
    EXPECT_EQ(p.SourceWidth, int(recipe.width));
    EXPECT_EQ(p.SourceHeight, int(recipe.height));
    EXPECT_EQ(p.BitsPerSample, c.row->bitsPerSample ? c.row->bitsPerSample : c.depth);
    EXPECT_EQ(p.SamplesPerPixel, c.row->samplesPerPixel);
    // The stale frame count of 5 must come back as a single frame.
    EXPECT_EQ(p.FrameCount(), 1);
    EXPECT_EQ(p.ImageCount(), 1);
    EXPECT_EQ(p.PngIsInterlaced, c.interlaced);
    // Without pHYs the record falls back to 300 dots per inch on both axes.
    EXPECT_EQ(p.DpiX(), c.metadata ? 72 : 300);
    EXPECT_EQ(p.DpiY(), c.metadata ? 96 : 300);
    EXPECT_EQ(p.PngBackgroundColor, ExpectedBackground(recipe, options.defaultBackground));
    if (c.metadata) {
        EXPECT_EQ(p.PngTextKeywords, (TStringList{"Title", "Comment", "Title"}));
        EXPECT_EQ(p.PngTextStrings, (TStringList{"First", "Third, compressed", "Fourth"}));
    } else {
        EXPECT_TRUE(p.PngTextKeywords.empty());
        EXPECT_TRUE(p.PngTextStrings.empty());
    }
    // The stale four-entry palette must be replaced: non-palette files expect a count of zero,
    // palette files exactly their own entries.
    const size_t entries = recipe.paletteRGB.size() / 3;
    ASSERT_EQ(size_t(p.PaletteCount()), entries);
    for (size_t i = 0; i < entries; ++i) {
        const TRGB want{recipe.paletteRGB[3 * i + 2], recipe.paletteRGB[3 * i + 1], recipe.paletteRGB[3 * i]};
        ASSERT_EQ(p.Palette()[i], want) << "palette entry " << i;
    }

    const TIVBitmap& bitmap = *result.bitmap;
    EXPECT_EQ(bitmap.Width(), int(recipe.width));
    EXPECT_EQ(bitmap.Height(), int(recipe.height));
    EXPECT_EQ(DifferenceFrom(bitmap, ExpectedPicture(recipe, c.row->format, c.row->alpha)), "");
    if (c.row->format == iv8p) {
        // A paletted bitmap reports 256 entries even when the file holds 200, 16 or fewer; only
        // the file's entries are compared.
        EXPECT_EQ(bitmap.UsedPaletteSize(), 256);
        for (size_t i = 0; i < entries; ++i) ASSERT_EQ(bitmap.PaletteEntry(int(i)), p.Palette()[i]) << i;
    }
    // Progress counts every row once per Adam7 pass, so the interlaced 9-row picture expects 63.
    EXPECT_EQ(result.progress.RowsDone, int(recipe.height) * (c.interlaced ? 7 : 1));
}

TEST(DecisionTable, EveryRowHoldsForEveryVariant) {
    UseEngine(EngineUnderTest());
    const auto cases = ExpandTable();
    ASSERT_EQ(cases.size(), 208u);  // the table expanded as intended: no row silently dropped
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name());
        CheckCase(c);
    }
}

}  // namespace
