// Behaviour every decoder back end shares, run once per back end present in this executable.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "decoder_harness.h"
#include "platform/framework/exceptions.h"
#include "platform/imaging/global_settings.h"
#include "png/external_library.h"
#include "tests/support/png_fixture.h"
#include "tests/support/external_library_environment.h"

using Picture = fixture::PngRecipe;
using harness::Session;

namespace {

using fixture::Encode;

// Looks up the chunk in the list from fixture::Chunks and returns the offset of the first one with
// that type. When there is none, it records a non-fatal failure and returns 0, so the caller goes
// on at the start of the file and the test still fails.
size_t ChunkOffset(const std::vector<uint8_t>& png, const std::string& type) {
    for (const auto& c : fixture::Chunks(png))
        if (c.type == type) return c.offset;
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// Builds a colour type 3 recipe with the given number of entries. Entry i is (10 + 3i, 200 - 5i,
// 7i), each cut to a byte, in file order. For example, entry 2 is (16, 190, 14), which the
// background case below expects in reverse.
Picture Palette(int bitDepth, uint32_t width, uint32_t height, int entries) {
    Picture s;
    s.colorType = 3;
    s.bitDepth = bitDepth;
    s.width = width;
    s.height = height;
    for (int i = 0; i < entries; ++i) {
        s.paletteRGB.push_back(uint8_t(10 + i * 3));
        s.paletteRGB.push_back(uint8_t(200 - i * 5));
        s.paletteRGB.push_back(uint8_t(i * 7));
    }
    return s;
}

// Sets only the header fields. Every other field of the recipe keeps whatever PngRecipe starts
// with.
Picture Plain(int colorType, int bitDepth, uint32_t width, uint32_t height, bool interlaced = false) {
    Picture s;
    s.colorType = colorType;
    s.bitDepth = bitDepth;
    s.width = width;
    s.height = height;
    s.interlaced = interlaced;
    return s;
}

// Colour type 2 gives 3 samples, 4 gives 2 and 6 gives 4. Every other type, grey 0 and palette 3
// among them, gives 1.
int Channels(int colorType) { return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1; }

// The parameter is the engine number. Each TEST_P below runs once for every value in kEngines.
class BackendTest : public ::testing::TestWithParam<uint8_t> {
protected:
    uint8_t Engine() const { return GetParam(); }
};

// --- Reading good pictures -------------------------------------------------------------------

struct FormatCase {
    const char* name;
    Picture picture;
};

// Decodes each picture without any transformation. It checks the header fields, the number of
// passes, the number of channels and every row against the rows fixture::Pattern derives from the
// same recipe.
TEST_P(BackendTest, ReadsHeaderAndStoredRowsOfEveryFormat) {
    const FormatCase cases[] = {
        {"grey 1-bit", Plain(0, 1, 13, 3)},
        {"grey 4-bit", Plain(0, 4, 5, 4)},
        {"grey 8-bit", Plain(0, 8, 7, 5)},
        {"grey 16-bit", Plain(0, 16, 3, 3)},
        {"grey+alpha 8-bit", Plain(4, 8, 4, 2)},
        {"RGB 8-bit", Plain(2, 8, 6, 4)},
        {"RGBA 16-bit", Plain(6, 16, 2, 3)},
        {"palette 2-bit", Palette(2, 9, 3, 4)},
        {"palette 8-bit", Palette(8, 4, 4, 20)},
        {"RGB 8-bit interlaced", Plain(2, 8, 11, 9, true)},
        {"palette 4-bit interlaced", [] { auto s = Palette(4, 10, 10, 16); s.interlaced = true; return s; }()},
    };
    for (const auto& c : cases) {
        // All cases share one test, so the trace names the failing case in every failure message.
        SCOPED_TRACE(c.name);
        Session s(Engine(), Encode(c.picture));
        // An assertion inside the loop ends the whole test at the first case that cannot be
        // opened.
        ASSERT_TRUE(s.Open());
        const auto r = harness::DecodeAll(s);
        EXPECT_EQ(r.header.width, c.picture.width);
        EXPECT_EQ(r.header.height, c.picture.height);
        EXPECT_EQ(r.header.bitDepth, c.picture.bitDepth);
        EXPECT_EQ(r.header.colorType, c.picture.colorType);
        EXPECT_EQ(r.header.interlace, c.picture.interlaced ? 1 : 0);
        EXPECT_EQ(r.header.compression, 0);
        EXPECT_EQ(r.header.filter, 0);
        // Interlaced pictures are read in the seven Adam7 passes, and the others in one.
        EXPECT_EQ(r.passes, c.picture.interlaced ? 7 : 1);
        EXPECT_EQ(r.channels, Channels(c.picture.colorType));
        EXPECT_EQ(s.Decoder->GetInterlaceType(), c.picture.interlaced ? 1 : 0);
        EXPECT_EQ(r.rows, fixture::Pattern(c.picture)) << "rows differ from the stored picture";
        // A good picture never reaches the error callback, so the abort flag stays down.
        EXPECT_FALSE(s.Aborted);
    }
}

// Each case pairs a transformation set on the decoder with the row it should give. DecodeAll
// applies the transformation, and expected works out the row from the untransformed one.
struct TransformCase {
    const char* name;
    Picture picture;
    std::function<void(TIVGenericPngR&)> transform;
    // The expected row from the stored row, worked out sample by sample.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& stored, const Picture&)> expected;
};

// Returns the entry's red, green and blue in file order, not TRGB's blue-green-red order. The
// index must be below the number of entries.
std::vector<uint8_t> PaletteEntry(const Picture& picture, uint8_t index) {
    return {picture.paletteRGB[index * 3], picture.paletteRGB[index * 3 + 1], picture.paletteRGB[index * 3 + 2]};
}

TEST_P(BackendTest, AppliesEachTransformation) {
    // The palette has six entries but only three alpha values. Entries 3 to 5 therefore have no
    // tRNS value, and the expected row gives them 255.
    Picture paletteWithAlpha = Palette(8, 5, 3, 6);
    paletteWithAlpha.trnsAlpha = {0, 80, 255};
    const TransformCase cases[] = {
        {"SetBGR", Plain(2, 8, 5, 3), [](TIVGenericPngR& d) { d.SetBGR(); },
         [](const std::vector<uint8_t>& in, const Picture&) {
             auto out = in;
             // Swaps the first and third byte of each three-byte pixel. Stopping at i + 2 < size
             // keeps the last swap inside the row.
             for (size_t i = 0; i + 2 < out.size(); i += 3) std::swap(out[i], out[i + 2]);
             return out;
         }},
        {"SetStrip16", Plain(0, 16, 4, 3), [](TIVGenericPngR& d) { d.SetStrip16(); },
         [](const std::vector<uint8_t>& in, const Picture&) {
             std::vector<uint8_t> out;
             // PNG stores 16-bit samples high byte first, so keeping the even bytes keeps each
             // high byte. Four samples in 8 bytes become 4 bytes.
             for (size_t i = 0; i < in.size(); i += 2) out.push_back(in[i]);
             return out;
         }},
        {"SetSwap", Plain(0, 16, 4, 3), [](TIVGenericPngR& d) { d.SetSwap(); },
         [](const std::vector<uint8_t>& in, const Picture&) {
             auto out = in;
             // Swaps the two bytes of each 16-bit sample, giving the low byte first.
             for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
             return out;
         }},
        {"SetPacking", Plain(0, 2, 7, 3), [](TIVGenericPngR& d) { d.SetPacking(); },
         [](const std::vector<uint8_t>& in, const Picture& picture) {
             std::vector<uint8_t> out;
             // Four 2-bit samples share a byte, the leftmost in the top bits. Pixel x sits in byte
             // x / 4 at shift 6 - 2 * (x % 4). For example, x = 5 is byte 1 shifted right by 4. A
             // width of 7 leaves the last two bits of byte 1 unused.
             for (uint32_t x = 0; x < picture.width; ++x) out.push_back(uint8_t((in[x / 4] >> (6 - 2 * (x % 4))) & 3));
             return out;
         }},
        {"SetExpand on a palette", Palette(4, 5, 3, 12), [](TIVGenericPngR& d) { d.SetExpand(); },
         [](const std::vector<uint8_t>& in, const Picture& picture) {
             std::vector<uint8_t> out;
             for (uint32_t x = 0; x < picture.width; ++x) {
                 // Two 4-bit indices share a byte, the even x in the high half. For example, x = 3
                 // is the low half of byte 1. The index then picks three bytes from the palette.
                 const auto e = PaletteEntry(picture, uint8_t((in[x / 2] >> (x % 2 ? 0 : 4)) & 15));
                 out.insert(out.end(), e.begin(), e.end());
             }
             return out;
         }},
        {"SetGrayToRGB", Plain(0, 8, 4, 2), [](TIVGenericPngR& d) { d.SetGrayToRGB(); },
         [](const std::vector<uint8_t>& in, const Picture&) {
             std::vector<uint8_t> out;
             // Each grey byte becomes three equal bytes.
             for (uint8_t g : in) out.insert(out.end(), {g, g, g});
             return out;
         }},
        {"SetExpand and SetTRNSToAlpha", paletteWithAlpha,
         [](TIVGenericPngR& d) {
             d.SetExpand();
             d.SetTRNSToAlpha();
         },
         [](const std::vector<uint8_t>& in, const Picture& picture) {
             std::vector<uint8_t> out;
             for (uint8_t index : in) {
                 const auto e = PaletteEntry(picture, index);
                 out.insert(out.end(), e.begin(), e.end());
                 // Each index gives four bytes. Indices past the end of the alpha table come out
                 // opaque.
                 out.push_back(index < picture.trnsAlpha.size() ? picture.trnsAlpha[index] : 255);
             }
             return out;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(Engine(), Encode(c.picture));
        ASSERT_TRUE(s.Open());
        const auto r = harness::DecodeAll(s, c.transform);
        const auto stored = fixture::Pattern(c.picture);
        // The row count is asserted before the loop indexes r.rows by y.
        ASSERT_EQ(r.rows.size(), stored.size());
        for (size_t y = 0; y < stored.size(); ++y) EXPECT_EQ(r.rows[y], c.expected(stored[y], c.picture)) << "row " << y;
    }
}

// --- Queries after ReadInfo ------------------------------------------------------------------

struct BackgroundCase {
    const char* name;
    Picture picture;
    TRGB expected;
};

// Expected colours are in blue-green-red order: the stored (200, 100, 50) becomes {50, 100, 200}.
// A 4-bit grey of 15 stays 15 and is not scaled to 8 bits. A 16-bit colour keeps the high byte of
// each sample. With no bKGD chunk, the fallback passed in comes back.
TEST_P(BackendTest, BackgroundColourComesAsBlueGreenRedOrTheDefault) {
    const TRGB fallback{1, 2, 3};
    auto rgb = Plain(2, 8, 2, 2);
    rgb.bkgd = std::vector<uint16_t>{200, 100, 50};
    auto palette = Palette(8, 2, 2, 4);
    palette.bkgd = std::vector<uint16_t>{2};
    auto grey4 = Plain(0, 4, 2, 2);
    grey4.bkgd = std::vector<uint16_t>{15};
    auto rgb16 = Plain(2, 16, 2, 2);
    rgb16.bkgd = std::vector<uint16_t>{0x1234, 0xABCD, 0x00FF};
    const BackgroundCase cases[] = {
        {"RGB 8-bit", rgb, TRGB{50, 100, 200}},
        {"palette entry 2", palette, TRGB{uint8_t(2 * 7), uint8_t(200 - 2 * 5), uint8_t(10 + 2 * 3)}},
        {"grey 4-bit, 15", grey4, TRGB{15, 15, 15}},
        {"RGB 16-bit takes the high bytes", rgb16, TRGB{0x00, 0xAB, 0x12}},
        {"no bKGD", Plain(2, 8, 2, 2), fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(Engine(), Encode(c.picture));
        ASSERT_TRUE(s.Open());
        s.Decoder->ReadInfo();
        // The colour starts as 9, 9, 9, so a call that writes nothing fails every case, including
        // the one that must write the fallback.
        TRGB got{9, 9, 9};
        s.Decoder->GetBackgroundColor(&got, fallback);
        EXPECT_EQ(got, c.expected);
    }
}

// Only unit 1 reports the pixels per metre. Unit 0 gives 0 on both axes even when values are
// stored, and so does a picture without pHYs.
TEST_P(BackendTest, ResolutionOnlyForTheMetreUnit) {
    struct Case {
        const char* name;
        std::optional<uint32_t> x, y;
        int unit;
        uint32_t expectX, expectY;
    } cases[] = {
        {"metre", 3780, 2000, 1, 3780, 2000},
        {"unit 0 (aspect ratio only)", 5, 7, 0, 0, 0},
        {"no pHYs", std::nullopt, std::nullopt, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = Plain(0, 8, 2, 2);
        picture.physX = c.x;
        picture.physY = c.y;
        picture.physUnit = c.unit;
        Session s(Engine(), Encode(picture));
        ASSERT_TRUE(s.Open());
        s.Decoder->ReadInfo();
        EXPECT_EQ(s.Decoder->GetXPixelsPerMeter(), c.expectX);
        EXPECT_EQ(s.Decoder->GetYPixelsPerMeter(), c.expectY);
    }
}

// GetPalette returns non-zero, writes the number of entries and places the cursor on entry 0.
// GetPaletteColor reads the entry under the cursor as blue, green, red, and NextPaletteColor moves
// on. Five entries are checked against the recipe in reverse byte order.
TEST_P(BackendTest, PaletteCursorStepsThroughEveryEntry) {
    const auto picture = Palette(8, 3, 2, 5);
    Session s(Engine(), Encode(picture));
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    int32_t count = -1;
    ASSERT_NE(s.Decoder->GetPalette(&count), 0);
    ASSERT_EQ(count, 5);
    for (int i = 0; i < count; ++i) {
        TRGB c{};
        s.Decoder->GetPaletteColor(&c);
        EXPECT_EQ(c, (TRGB{picture.paletteRGB[i * 3 + 2], picture.paletteRGB[i * 3 + 1], picture.paletteRGB[i * 3]})) << i;
        s.Decoder->NextPaletteColor();
    }
}

// Without a PLTE chunk, GetPalette returns 0 and writes no count. GetPaletteColor then has no
// cursor and leaves its argument as it was.
TEST_P(BackendTest, NoPaletteLeavesCountAndCursorAlone) {
    Session s(Engine(), Encode(Plain(2, 8, 2, 2)));
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    int32_t count = 1234;
    EXPECT_EQ(s.Decoder->GetPalette(&count), 0);
    EXPECT_EQ(count, 1234);
    TRGB c{7, 8, 9};
    s.Decoder->GetPaletteColor(&c);
    EXPECT_EQ(c, (TRGB{7, 8, 9})) << "no cursor was placed, so nothing is read";
}

// For a palette picture, the table points at the stored alpha values and the count is their
// number: 3, not the 4 entries.
TEST_P(BackendTest, TransparencyTableOfAPalettePicture) {
    auto picture = Palette(8, 2, 2, 4);
    picture.trnsAlpha = {0, 128, 255};
    Session s(Engine(), Encode(picture));
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    uint8_t* table = nullptr;
    int32_t count = 0;
    ASSERT_NE(s.Decoder->GetTransparency(&table, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<uint8_t>(table, table + count), picture.trnsAlpha);

    // For a grey picture libpng reports the tRNS chunk with a count of 1 but no alpha table.
    auto grey = Plain(0, 8, 2, 2);
    grey.trnsColor = std::vector<uint16_t>{7};
    Session greySession(Engine(), Encode(grey));
    ASSERT_TRUE(greySession.Open());
    greySession.Decoder->ReadInfo();
    // The table pointer is made non-null first, so the check below shows the call itself writes
    // nullptr.
    table = picture.trnsAlpha.data();
    count = 0;
    EXPECT_NE(greySession.Decoder->GetTransparency(&table, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(table, nullptr);

    // Without tRNS the call returns 0. Table and count are not checked afterwards.
    Session none(Engine(), Encode(Palette(8, 2, 2, 4)));
    ASSERT_TRUE(none.Open());
    none.Decoder->ReadInfo();
    EXPECT_EQ(none.Decoder->GetTransparency(&table, &count), 0);
}

// Only tEXt and zTXt chunks before the image are counted. iTXt, compressed or not, and the text
// after the image are skipped, and the two counted ones keep their file order.
TEST_P(BackendTest, TextsCountOnlyTextAndCompressedTextBeforeTheImage) {
    auto picture = Plain(0, 8, 2, 2);
    picture.texts = {
        {fixture::Text::iTXt, "Lead", "international first", false},
        {fixture::Text::tEXt, "Title", "a button", false},
        {fixture::Text::iTXt, "Middle", "international", false},
        {fixture::Text::iTXtCompressed, "Packed", std::string(300, 'i'), false},
        {fixture::Text::zTXt, "Comment", std::string(300, 'z'), false},
        {fixture::Text::iTXt, "Trail", "international last", false},
        {fixture::Text::tEXt, "After", "after the image", true},
    };
    Session s(Engine(), Encode(picture));
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    // GetText returns the count and places the cursor on the first entry. GetTextKey and
    // GetTextValue read that entry, and NextText moves on.
    const int32_t count = s.Decoder->GetText();
    ASSERT_EQ(count, 2);
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < count; ++i) {
        got.emplace_back(s.Decoder->GetTextKey(), s.Decoder->GetTextValue());
        s.Decoder->NextText();
    }
    const std::vector<std::pair<std::string, std::string>> expected = {{"Title", "a button"},
                                                                       {"Comment", std::string(300, 'z')}};
    EXPECT_EQ(got, expected);
}

// libpng adds the texts after the image to the same list at ReadEnd and may move the list then;
// an entry under the cursor must stay readable.
TEST_P(BackendTest, TextUnderTheCursorStaysReadableAfterReadEnd) {
    auto picture = Plain(0, 8, 2, 2);
    picture.texts = {{fixture::Text::tEXt, "Title", "before", false}};
    // Twelve texts after the image give ReadEnd a longer list to add than the one in place before
    // it.
    for (int i = 0; i < 12; ++i) picture.texts.push_back({fixture::Text::tEXt, "After" + std::to_string(i), "x", true});
    Session s(Engine(), Encode(picture));
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    ASSERT_EQ(s.Decoder->GetText(), 1);
    // Both rows are read one at a time, so ReadEnd comes after all the image data.
    s.Decoder->ReadUpdateInfo();
    std::vector<uint8_t> row(2);
    for (int y = 0; y < 2; ++y) {
        uint8_t* p = row.data();
        s.Decoder->ReadRows(&p, nullptr, 1, &s.Context);
    }
    s.Decoder->ReadEnd();
    // The cursor was placed before ReadEnd and must still read the first entry afterwards.
    EXPECT_STREQ(s.Decoder->GetTextKey(), "Title");
    EXPECT_STREQ(s.Decoder->GetTextValue(), "before");
}

TEST_P(BackendTest, NoTextCountsZero) {
    auto picture = Plain(0, 8, 2, 2);
    picture.texts = {{fixture::Text::iTXt, "Only", "international", false}};
    // Checks a file with no text and a file with only iTXt. Both count zero and leave no cursor,
    // so the key reads as an empty string.
    for (const auto& file : {Encode(Plain(0, 8, 2, 2)), Encode(picture)}) {
        Session s(Engine(), file);
        ASSERT_TRUE(s.Open());
        s.Decoder->ReadInfo();
        EXPECT_EQ(s.Decoder->GetText(), 0);
        EXPECT_STREQ(s.Decoder->GetTextKey(), "") << "no cursor was placed";
    }
}

// --- Object life -----------------------------------------------------------------------------

TEST_P(BackendTest, DestroyOnAConstructedObjectAndTwiceHasNoEffect) {
    // Destroying a decoder that never had a read structure, and destroying it twice, must not
    // raise, or the test fails.
    auto fresh = harness::MakeDecoder(Engine());
    fresh->DestroyReadStruct();
    fresh->DestroyReadStruct();

    Session s(Engine(), Encode(Plain(0, 8, 2, 2)));
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    s.Decoder->DestroyReadStruct();
    s.Decoder->DestroyReadStruct();
    // Once the read structure is gone, ReadInfo raises instead of using it.
    EXPECT_THROW(s.Decoder->ReadInfo(), Exception) << "the decoder is gone after DestroyReadStruct";
    // A second decode on the same object works from a fresh state.
    s.Stream.SetPosition(0);
    ASSERT_TRUE(s.Open());
    EXPECT_EQ(harness::DecodeAll(s).rows, fixture::Pattern(Plain(0, 8, 2, 2)));
}

// A decoder with no read structure raises on ReadInfo, ReadEnd and ReadRows. The context is built
// by hand because there is no Session here.
TEST_P(BackendTest, OperationsBeforeCreateRaiseInsteadOfCrashing) {
    auto d = harness::MakeDecoder(Engine());
    EXPECT_THROW(d->ReadInfo(), Exception);
    EXPECT_THROW(d->ReadEnd(), Exception);
    bool aborted = false;
    TIVPngErrorContext context{&aborted, false};
    uint8_t row[4];
    uint8_t* rows[] = {row};
    EXPECT_THROW(d->ReadRows(rows, nullptr, 1, &context), Exception);
}

// --- Failures --------------------------------------------------------------------------------

TEST_P(BackendTest, CrcErrorInTheImageDataSetsTheFlagAndLeavesReadRows) {
    // A chunk is 4 length bytes, 4 type bytes, its data and 4 checksum bytes. So offset + 8 +
    // length is the first checksum byte, here taken from the last IDAT.
    const auto picture = Plain(0, 8, 4, 4);
    auto png = Encode(picture);
    const auto idat = fixture::Chunks(png);
    size_t crcAt = 0;
    for (const auto& c : idat)
        if (c.type == "IDAT") crcAt = c.offset + 8 + c.length;
    ASSERT_NE(crcAt, 0u);
    png[crcAt] ^= 0x5A;  // the data stays intact, only its checksum is wrong

    Session s(Engine(), png);
    // Set beforehand: the error callback must clear it for any message but the tolerated one.
    s.Context.ExtraCompressedData = true;
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    s.Decoder->ReadUpdateInfo();
    std::vector<uint8_t> row(4);
    uint8_t* p = row.data();
    bool raised = false;
    // Rows are read one at a time, and the loop stops at the first raise.
    for (uint32_t y = 0; y < picture.height && !raised; ++y) {
        try {
            s.Decoder->ReadRows(&p, nullptr, 1, &s.Context);
        } catch (const Exception&) {
            raised = true;
        }
    }
    EXPECT_TRUE(raised) << "the checksum is checked when the last row finishes the image data";
    // A checksum error is a decoding error: the abort flag is set and the tolerated mark is
    // cleared.
    EXPECT_TRUE(s.Aborted);
    EXPECT_FALSE(s.Context.ExtraCompressedData);
}

// Tries every prefix of a palette file that has bKGD and zTXt, from empty to one byte short. Each
// must raise, leave the abort flag down and leave the mark false.
TEST_P(BackendTest, EveryCutOfTheStreamEndsInAnAbortWithoutTouchingFlagOrContext) {
    auto picture = Palette(4, 6, 5, 10);
    picture.bkgd = std::vector<uint16_t>{1};
    picture.texts = {{fixture::Text::zTXt, "k", "compressed text", false}};
    const auto png = Encode(picture);
    for (size_t cut = 0; cut < png.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(png.size()));
        // Cut 0 hands the decoder an empty stream.
        Session s(Engine(), std::vector<uint8_t>(png.begin(), png.begin() + long(cut)));
        ASSERT_TRUE(s.Open());
        EXPECT_THROW(harness::DecodeAll(s), Exception);
        EXPECT_FALSE(s.Aborted) << "a short stream is not a decoding error";
        EXPECT_FALSE(s.Context.ExtraCompressedData);
    }
}

// The signature takes 8 bytes and IHDR 25 more, so 20 bytes end inside IHDR. A short read does not
// reach the error callback, so the mark set beforehand stays true.
TEST_P(BackendTest, ShortStreamInTheHeaderLeavesATrueMarkAlone) {
    const auto png = Encode(Plain(0, 8, 2, 2));
    Session s(Engine(), std::vector<uint8_t>(png.begin(), png.begin() + 20));
    s.Context.ExtraCompressedData = true;
    ASSERT_TRUE(s.Open());
    EXPECT_THROW(s.Decoder->ReadInfo(), Exception);
    EXPECT_TRUE(s.Context.ExtraCompressedData);
    EXPECT_FALSE(s.Aborted);
}

// A stream that fails the way a file can: it raises instead of coming up short.
class RaisingStream : public TStream {
public:
    // Read copies from the data until a read would pass failAt, then raises. failAt must not
    // exceed the data size, since bytes below it are copied unchecked. Seek ignores its arguments
    // and reports the position.
    explicit RaisingStream(std::vector<uint8_t> data, size_t failAt) : FData(std::move(data)), FFailAt(failAt) {}
    int64_t Read(void* buffer, int64_t count) override {
        if (FPos + size_t(count) > FFailAt) throw EReadError("device gone");
        std::memcpy(buffer, FData.data() + FPos, size_t(count));
        FPos += size_t(count);
        return count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return int64_t(FPos); }

private:
    std::vector<uint8_t> FData;
    size_t FFailAt;
    size_t FPos = 0;
};

TEST_P(BackendTest, AStreamThatRaisesEndsTheOperationLikeAShortOne) {
    const auto png = Encode(Plain(2, 8, 3, 3));
    // Position 4 falls in the signature, 40 in the chunk after IHDR, and size - 6 inside the final
    // IEND chunk.
    for (size_t failAt : {size_t(4), size_t(40), png.size() - 6}) {
        SCOPED_TRACE(failAt);
        // Open is not called. The read structure is created directly, and SetReadFunction puts the
        // raising stream in place of the Session's own.
        Session s(Engine(), png);
        RaisingStream stream(png, failAt);
        ASSERT_TRUE(s.Decoder->CreateReadStruct(&s.Context, PngErrorCallback, PngWarningCallback));
        s.Decoder->SetReadFunction(&stream, PngReadCallback);
        EXPECT_THROW(harness::DecodeAll(s), Exception);
        // A stream that raises is treated like a short one, not as a decoding error.
        EXPECT_FALSE(s.Aborted);
    }
}

struct DamageCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
};

// Adding 8 skips the length and type fields, so at counts from the first data byte. The checksum
// is then recomputed, so the bad value is reached by the header and data checks and not caught as
// a checksum error.
void PatchChunk(std::vector<uint8_t>& png, const std::string& type, size_t at, uint8_t value) {
    const size_t offset = ChunkOffset(png, type);
    png[offset + 8 + at] = value;
    fixture::FixCrc(png, offset);
}

TEST_P(BackendTest, MalformedStreamsEndInAnAbortWithTheFlagSet) {
    // The IHDR data holds the width in bytes 0 to 3, then the height, then bit depth at 8, colour
    // type at 9, compression at 10 and interlace at 12. The IHDR checksum case flips the first
    // byte after those 13 data bytes.
    const DamageCase cases[] = {
        {"bad signature", [](auto& p) { p[1] = 'Q'; }},
        {"IHDR checksum", [](auto& p) { p[ChunkOffset(p, "IHDR") + 8 + 13] ^= 1; }},
        {"width 0", [](auto& p) { for (int i = 0; i < 4; ++i) PatchChunk(p, "IHDR", i, 0); }},
        {"width above 2^31", [](auto& p) { PatchChunk(p, "IHDR", 0, 0x80); }},
        {"bit depth 3", [](auto& p) { PatchChunk(p, "IHDR", 8, 3); }},
        {"colour type 5", [](auto& p) { PatchChunk(p, "IHDR", 9, 5); }},
        {"compression method 1", [](auto& p) { PatchChunk(p, "IHDR", 10, 1); }},
        {"interlace method 2", [](auto& p) { PatchChunk(p, "IHDR", 12, 2); }},
        {"palette missing",
         [](auto& p) {
             // Removes the whole PLTE chunk: length, type and checksum make 12 bytes besides its
             // data.
             const size_t at = ChunkOffset(p, "PLTE");
             const auto chunks = fixture::Chunks(p);
             size_t length = 0;
             for (const auto& c : chunks)
                 if (c.type == "PLTE") length = c.length;
             p.erase(p.begin() + long(at), p.begin() + long(at + 12 + length));
         }},
        {"deflate stream damaged", [](auto& p) { PatchChunk(p, "IDAT", 0, 0xFF); }},
        {"image data replaced by IEND",
         [](auto& p) {
             // Drops everything from the first IDAT on and appends an IEND chunk, so the file ends
             // with no image data.
             const size_t at = ChunkOffset(p, "IDAT");
             p.resize(at);
             const uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
             p.insert(p.end(), std::begin(iend), std::end(iend));
         }},
        {"unknown critical chunk",
         [](auto& p) {
             // Inserts a zero-length chunk with an unknown type before IDAT. Its first letter is
             // upper case, which PNG reads as critical.
             const size_t at = ChunkOffset(p, "IDAT");
             const uint8_t chunk[] = {0, 0, 0, 0, 'C', 'R', 'I', 'T', 0, 0, 0, 0};
             p.insert(p.begin() + long(at), std::begin(chunk), std::end(chunk));
             fixture::FixCrc(p, at);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh 4 by 4, 8-bit palette file with 8 entries.
        auto png = Encode(Palette(8, 4, 4, 8));
        c.damage(png);
        Session s(Engine(), png);
        ASSERT_TRUE(s.Open());
        EXPECT_THROW(harness::DecodeAll(s), Exception);
        EXPECT_TRUE(s.Aborted);
        EXPECT_FALSE(s.Context.ExtraCompressedData);
    }
}

// libpng 1.6 words data left after the deflate stream "IDAT: Extra compressed data" and, by its
// default for readers, reports it only as a warning: the picture reads in full. (Libraries that
// make it an error are tested in strict_library_test.cpp.)
TEST_P(BackendTest, DataAfterTheDeflateStreamIsOnlyAWarningByDefault) {
    const auto picture = Plain(0, 8, 4, 4);
    auto png = Encode(picture);
    const size_t at = ChunkOffset(png, "IDAT");
    const uint8_t extra[] = {1, 2, 3};
    // Reads the big-endian length of the first IDAT.
    uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
    // The three bytes go after that chunk's data and before its checksum.
    png.insert(png.begin() + long(at + 8 + length), std::begin(extra), std::end(extra));
    length += 3;
    // Writes the new length back high byte first, and the checksum is then recomputed.
    for (int i = 0; i < 4; ++i) png[at + i] = uint8_t(length >> (24 - 8 * i));
    fixture::FixCrc(png, at);

    Session s(Engine(), png);
    ASSERT_TRUE(s.Open());
    EXPECT_EQ(harness::DecodeAll(s).rows, fixture::Pattern(picture));
    EXPECT_FALSE(s.Aborted);
    // A warning touches neither the abort flag nor the mark.
    EXPECT_FALSE(s.Context.ExtraCompressedData);
}

// --- Signature -------------------------------------------------------------------------------

TEST_P(BackendTest, CompareSignatureOnAFreshObject) {
    // CompareSignature answers 0 for a match. Any slice of the signature matches. The damaged one
    // matches on its first four bytes but not on all eight. Zero bytes never match.
    const uint8_t png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    const uint8_t gif[8] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    const uint8_t late[8] = {137, 80, 78, 71, 0, 0, 0, 0};  // right start, wrong end
    struct Case {
        const char* name;
        const uint8_t* bytes;
        uint32_t start, count;
        bool match;
    } cases[] = {
        {"8 bytes", png, 0, 8, true},   {"first 4 bytes", png, 0, 4, true}, {"bytes 4 to 7", png, 4, 4, true},
        {"GIF", gif, 0, 8, false},      {"4 of a damaged one", late, 0, 4, true},
        {"8 of a damaged one", late, 0, 8, false}, {"no bytes", png, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = harness::MakeDecoder(Engine());
        const int32_t answer = d->CompareSignature(c.bytes, c.start, c.count);
        EXPECT_EQ(answer == 0, c.match) << answer;
    }
}

}  // namespace

#ifdef PV_WITH_EXTERNAL_LIBRARY
// When the external library is built in, an environment is registered and both engines run.
// Otherwise only libpng runs.
const auto* const kEnvironment = test_support::AddExternalLibraryEnvironment();
constexpr uint8_t kEngines[] = {kPngDecoderLibpng, kPngDecoderExternal};
#else
constexpr uint8_t kEngines[] = {kPngDecoderLibpng};
#endif
// Each instantiation is named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, BackendTest, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return harness::EngineName(info.param); });
