// Both engines on the same bytes: libpng through the reader, and the fast plug-in beside this
// executable. Every valid picture we have must give the same outcome, record, bitmap and alpha
// plane in both layouts; damaged copies of them must fail on both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine_comparison.h"
#include "platform/framework/exceptions.h"
#include "platform/imaging/global_settings.h"
#include "platform/framework/streams.h"
#include "png/external_library.h"
#include "png/generic_png_reader.h"
#include "png/png_decoder_factory.h"
#include "png/png_format.h"
#include "tests/support/png_fixture.h"

namespace {

namespace fs = std::filesystem;

class TFastEngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        RegisterPngSupport();
        InstallExternalLibraryCheck();
        ASSERT_EQ(IVGlobalSettings().ResolvePngDecoder(), kPngDecoderExternal) << IVGlobalSettings().DiagnosticLog;
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TFastEngineEnvironment);

void ExpectSameOnBothEngines(const std::vector<uint8_t>& png, const std::string& name) {
    for (bool native : {false, true}) {
        for (bool parametersOnly : {false, true}) {
            const auto reference = differential::DecodeWith(kPngDecoderLibpng, png.data(), png.size(), native, parametersOnly);
            const auto fast = differential::DecodeWith(kPngDecoderExternal, png.data(), png.size(), native, parametersOnly);
            EXPECT_EQ(differential::Difference(reference, fast), "")
                << name << (native ? " native" : " expanded") << (parametersOnly ? " parameters only" : "");
        }
    }
}

// Every colour type, depth, interlacing, transparency and background the fixture generator makes,
// at widths that leave partial bytes and empty interlace passes.
std::vector<fixture::PngRecipe> GeneratedCorpus() {
    struct TFormat {
        int colorType;
        std::vector<int> depths;
    };
    const TFormat formats[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    // The last size is large enough for the fast engine's ISA-L path, the others take its zlib path.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {13, 7}, {33, 17}, {130, 9}, {301, 250}};
    std::vector<fixture::PngRecipe> corpus;
    for (const auto& f : formats)
        for (int depth : f.depths)
            for (bool interlaced : {false, true})
                for (const auto& [w, h] : sizes)
                    for (bool extras : {false, true}) {
                        fixture::PngRecipe r;
                        r.width = w;
                        r.height = h;
                        r.colorType = f.colorType;
                        r.bitDepth = depth;
                        r.interlaced = interlaced;
                        if (f.colorType == 3) {
                            const int entries = extras ? (1 << depth) : std::max(1, (1 << depth) / 2);
                            for (int i = 0; i < entries; ++i)
                                r.paletteRGB.insert(r.paletteRGB.end(), {uint8_t(i * 37), uint8_t(255 - i * 5), uint8_t(i * 11)});
                        }
                        if (extras) {
                            if (f.colorType == 3) {
                                r.trnsAlpha = {0, 128, 255, 7};
                                r.bkgd = std::vector<uint16_t>{1};
                            } else if (f.colorType == 0) {
                                r.trnsColor = std::vector<uint16_t>{1};
                                r.bkgd = std::vector<uint16_t>{uint16_t(depth == 16 ? 0x1234 : 1)};
                            } else if (f.colorType == 2) {
                                r.trnsColor = std::vector<uint16_t>{1, 2, 3};
                                r.bkgd = std::vector<uint16_t>{10, 20, 30};
                            }
                            r.texts = {{fixture::Text::tEXt, "Title", "fast"},
                                       {fixture::Text::zTXt, "Comment", "both engines"},
                                       {fixture::Text::iTXt, "Note", "left out"},
                                       {fixture::Text::tEXt, "After", "the image", true}};
                            r.physX = 3780;
                            r.physY = 2835;
                        }
                        corpus.push_back(r);
                    }
    return corpus;
}

TEST(Differential, GeneratedPicturesDecodeAlikeOnBothEngines) {
    for (const auto& recipe : GeneratedCorpus()) {
        const auto png = fixture::Encode(recipe);
        ExpectSameOnBothEngines(png, "type " + std::to_string(recipe.colorType) + " depth " +
                                         std::to_string(recipe.bitDepth) + (recipe.interlaced ? " interlaced " : " ") +
                                         std::to_string(recipe.width) + "x" + std::to_string(recipe.height));
    }
}

TEST(Differential, PngSuiteDecodesAlikeOnBothEngines) {
    const fs::path dir = PNGSUITE_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "PngSuite not found at " << dir << " (../shared/pngsuite)";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ExpectSameOnBothEngines(png, entry.path().filename().string());
        ++files;
    }
    EXPECT_GT(files, 100);
}

// Each byte of a small picture's chunks flipped in turn, and each cut: whatever the damage, the
// fast engine keeps the rows libpng keeps and ends as libpng does.
TEST(Differential, DamagedCopiesEndAsOnLibpng) {
    fixture::PngRecipe recipe;
    recipe.width = 9;
    recipe.height = 5;
    recipe.colorType = 3;
    recipe.bitDepth = 4;
    for (int i = 0; i < 16; ++i) recipe.paletteRGB.insert(recipe.paletteRGB.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
    recipe.trnsAlpha = {0, 1, 2};
    recipe.texts = {{fixture::Text::tEXt, "Key", "value"}, {fixture::Text::zTXt, "Packed", "words words words"}};
    const auto good = fixture::Encode(recipe);
    for (size_t i = 8; i < good.size(); ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
            auto bad = good;
            bad[i] ^= flip;
            const auto reference = differential::DecodeWith(kPngDecoderLibpng, bad.data(), bad.size(), false, false);
            const auto fast = differential::DecodeWith(kPngDecoderExternal, bad.data(), bad.size(), false, false);
            EXPECT_EQ(differential::Difference(reference, fast), "") << "byte " << i << " ^ " << int(flip);
        }
    }
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const auto reference = differential::DecodeWith(kPngDecoderLibpng, good.data(), cut, false, false);
        const auto fast = differential::DecodeWith(kPngDecoderExternal, good.data(), cut, false, false);
        EXPECT_EQ(differential::Difference(reference, fast), "") << "cut at " << cut;
    }
}

// The decoder interface itself, rows and display rows of interlaced pictures read pass by pass: a
// display row shows each pass's pixels as blocks (libpng's "rectangle" filling), a row only the
// pass's own pixels. Both buffers start as a pattern, so untouched bytes count too.
struct TRowsAndDisplay {
    bool failed = false;
    std::vector<std::vector<uint8_t>> rows, display;
};

TRowsAndDisplay ReadRowsAndDisplay(uint8_t engine, const std::vector<uint8_t>& png, bool useDisplay) {
    IVGlobalSettings().ResolvedPngDecoder = engine;
    TRowsAndDisplay out;
    TReadOnlyMemoryStream stream(png.data(), static_cast<int64_t>(png.size()));
    bool aborted = false;
    TIVPngErrorContext context;
    context.AbortFlag = &aborted;
    auto decoder = CreatePngDecoder(engine);
    try {
        if (!decoder->CreateReadStruct(&context, PngErrorCallback, PngWarningCallback)) throw EAbort();
        decoder->SetReadFunction(static_cast<TStream*>(&stream), PngReadCallback);
        decoder->ReadInfo();
        uint32_t width = 0, height = 0;
        int32_t depth = 0, colorType = 0;
        decoder->GetHeader(&width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
        decoder->SetExpand();
        if (depth == 16) decoder->SetStrip16();
        decoder->SetPacking();
        if ((colorType & 2) == 0) decoder->SetGrayToRGB();
        decoder->SetBGR();
        decoder->SetTRNSToAlpha();
        const int32_t passes = decoder->SetInterlaceHandling();
        decoder->ReadUpdateInfo();
        const size_t rowBytes = size_t{width} * 4 + 8;
        for (uint32_t y = 0; y < height; ++y) {
            std::vector<uint8_t> pattern(rowBytes);
            for (size_t i = 0; i < rowBytes; ++i) pattern[i] = static_cast<uint8_t>(i * 13 + y);
            out.rows.push_back(pattern);
            out.display.push_back(pattern);
        }
        for (int32_t pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < height; ++y) {
                uint8_t* row = out.rows[y].data();
                uint8_t* display = out.display[y].data();
                decoder->ReadRows(&row, useDisplay ? &display : nullptr, 1, &context);
            }
        decoder->ReadEnd();
    } catch (const Exception&) {
        out.failed = true;
    }
    decoder->DestroyReadStruct();
    return out;
}

TEST(Differential, InterlacedRowsAndDisplayRowsMatchLibpng) {
    for (const auto& recipe : GeneratedCorpus()) {
        if (!recipe.interlaced) continue;
        const auto png = fixture::Encode(recipe);
        for (bool useDisplay : {false, true}) {
            const auto reference = ReadRowsAndDisplay(kPngDecoderLibpng, png, useDisplay);
            const auto fast = ReadRowsAndDisplay(kPngDecoderExternal, png, useDisplay);
            const std::string name = "type " + std::to_string(recipe.colorType) + " depth " + std::to_string(recipe.bitDepth) +
                                     " " + std::to_string(recipe.width) + "x" + std::to_string(recipe.height);
            EXPECT_FALSE(reference.failed) << name;
            EXPECT_EQ(reference.failed, fast.failed) << name;
            EXPECT_TRUE(reference.rows == fast.rows) << name << (useDisplay ? " with display rows" : "");
            EXPECT_TRUE(reference.display == fast.display) << name << " display rows";
        }
    }
}

}  // namespace
