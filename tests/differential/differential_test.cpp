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

// Runs once before any test. It registers PNG support, installs the check for the external
// library, and asserts that decoder resolution picks the external engine. Without that, every
// comparison below would run libpng against itself.
class TFastEngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        RegisterPngSupport();
        InstallExternalLibraryCheck();
        // The diagnostic log is printed so that a plug-in that is missing or refused shows why
        // resolution fell back.
        ASSERT_EQ(IVGlobalSettings().ResolvePngDecoder(), kPngDecoderExternal) << IVGlobalSettings().DiagnosticLog;
    }
};
// The namespace-scope constant makes registration happen during static initialisation, before the
// tests run. Google Test takes ownership of the environment object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TFastEngineEnvironment);

// Tries all four combinations of expanded or native layout and full decode or parameters only.
// Each combination decodes with libpng as the reference and with the fast engine. Difference
// returns "" when the results match, else a description of the first mismatch, and the failure
// message adds the picture name and the combination.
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

TEST(Differential, GeneratedPicturesDecodeAlikeOnBothEngines) {
    for (const auto& recipe : fixture::FormatCorpus()) {
        // For example, a recipe of colour type 6, depth 16, interlaced, 3x5 is reported as "type 6
        // depth 16 interlaced 3x5".
        const auto png = fixture::Encode(recipe);
        ExpectSameOnBothEngines(png, "type " + std::to_string(recipe.colorType) + " depth " +
                                         std::to_string(recipe.bitDepth) + (recipe.interlaced ? " interlaced " : " ") +
                                         std::to_string(recipe.width) + "x" + std::to_string(recipe.height));
    }
}

TEST(Differential, PngSuiteDecodesAlikeOnBothEngines) {
    const fs::path dir = PNGSUITE_DIR;
    // A missing suite skips the test instead of failing it, so builds without the shared pictures
    // still pass.
    if (!fs::is_directory(dir)) GTEST_SKIP() << "PngSuite not found at " << dir << " (../shared/pngsuite)";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The file is opened in binary mode and read through istreambuf_iterator, which skips no
        // whitespace, so the vector holds the file byte for byte.
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ExpectSameOnBothEngines(png, entry.path().filename().string());
        ++files;
    }
    // Requiring more than 100 pictures stops a nearly empty or wrong directory from passing
    // silently.
    EXPECT_GT(files, 100);
}

// Each byte of a small picture's chunks flipped in turn, and each cut: whatever the damage, the
// fast engine keeps the rows libpng keeps and ends as libpng does.
TEST(Differential, DamagedCopiesEndAsOnLibpng) {
    const auto good = fixture::Encode(fixture::DamageBase());
    // Starting at 8 skips the 8-byte PNG signature, so only chunk bytes are damaged.
    for (size_t i = 8; i < good.size(); ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
            // Each flip starts from a fresh copy of the good file, so exactly one byte differs
            // from it.
            auto bad = good;
            bad[i] ^= flip;
            const auto reference = differential::DecodeWith(kPngDecoderLibpng, bad.data(), bad.size(), false, false);
            const auto fast = differential::DecodeWith(kPngDecoderExternal, bad.data(), bad.size(), false, false);
            EXPECT_EQ(differential::Difference(reference, fast), "") << "byte " << i << " ^ " << int(flip);
        }
    }
    // Every prefix is tried, from empty input up to one byte short of the whole file.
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
    // Set only when decoding throws an Exception.
    bool failed = false;
    // Both hold one buffer per picture row, in row order.
    std::vector<std::vector<uint8_t>> rows, display;
};

// Drives the decoder interface directly. It creates the read struct, reads from a memory stream,
// reads the header, requests the transforms, and then reads every row once per pass into both
// pattern buffers. The read struct is destroyed on success and failure alike.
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
        // Cutting 16-bit samples to 8 bits keeps each output pixel within 4 bytes, the size the
        // buffers below assume.
        if (depth == 16) decoder->SetStrip16();
        decoder->SetPacking();
        // In PNG colour types, the value 2 marks colour. Types 0 and 4 are therefore widened from
        // gray, while type 3 (3 & 2 = 2) is left to SetExpand.
        if ((colorType & 2) == 0) decoder->SetGrayToRGB();
        decoder->SetBGR();
        decoder->SetTRNSToAlpha();
        const int32_t passes = decoder->SetInterlaceHandling();
        decoder->ReadUpdateInfo();
        // With at most 4 bytes per pixel after these transforms, every row has at least 8 spare
        // bytes past its end. Stray writes there show as differences.
        const size_t rowBytes = size_t{width} * 4 + 8;
        for (uint32_t y = 0; y < height; ++y) {
            std::vector<uint8_t> pattern(rowBytes);
            // The pattern differs per row (row 2, byte 3 holds 3*13+2 = 41, mod 256). A byte left
            // untouched, or written into the wrong row, therefore shows in the comparison.
            for (size_t i = 0; i < rowBytes; ++i) pattern[i] = static_cast<uint8_t>(i * 13 + y);
            out.rows.push_back(pattern);
            out.display.push_back(pattern);
        }
        for (int32_t pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < height; ++y) {
                uint8_t* row = out.rows[y].data();
                uint8_t* display = out.display[y].data();
                // Without display rows, the display buffers keep their pattern and are still
                // compared below.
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
    for (const auto& recipe : fixture::FormatCorpus()) {
        if (!recipe.interlaced) continue;
        const auto png = fixture::Encode(recipe);
        for (bool useDisplay : {false, true}) {
            const auto reference = ReadRowsAndDisplay(kPngDecoderLibpng, png, useDisplay);
            const auto fast = ReadRowsAndDisplay(kPngDecoderExternal, png, useDisplay);
            const std::string name = "type " + std::to_string(recipe.colorType) + " depth " + std::to_string(recipe.bitDepth) +
                                     " " + std::to_string(recipe.width) + "x" + std::to_string(recipe.height);
            // The reference must decode every generated picture, and the fast engine must match
            // its outcome, not merely avoid failing.
            EXPECT_FALSE(reference.failed) << name;
            EXPECT_EQ(reference.failed, fast.failed) << name;
            EXPECT_TRUE(reference.rows == fast.rows) << name << (useDisplay ? " with display rows" : "");
            EXPECT_TRUE(reference.display == fast.display) << name << " display rows";
        }
    }
}

}  // namespace
