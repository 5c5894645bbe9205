// The imaging component's reader (engine 3) against libpng's road on the same bytes: PngSuite and
// every format the fixture generator makes, in the expanded and the native layout. The pictures
// are equal except where this table of known differences says, and each known difference is held
// to what it is.
//
// The expectations are those of Wine's component, where the suite runs. Windows' own component
// treats 16-bit samples as linear light and may apply a file's gAMA, so on Windows itself pictures
// with 16-bit samples or a gAMA chunk only need the same format, size and alpha plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/imaging/global_settings.h"
#include "platform/os/imaging_component.h"
#include "tests/differential/engine_comparison.h"
#include "tests/support/png_fixture.h"

// Last: its macros would rename the project's own constants (VK_DELETE, say).
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

bool UnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool HasChunk(const Bytes& png, const std::string& type) {
    const auto chunks = fixture::Chunks(png);
    return std::any_of(chunks.begin(), chunks.end(), [&](const fixture::Chunk& c) { return c.type == type; });
}

int HeaderBitDepth(const Bytes& png) { return png.size() > 24 ? png[24] : 0; }

Bytes WithEveryCrcRight(Bytes png) {
    for (const auto& c : fixture::Chunks(png)) fixture::FixCrc(png, c.offset);
    return png;
}

enum class TKnown {
    ReadsDespiteBadCrc,     // libpng's road refuses the file; the component reads it as if its CRCs were right
    GreyKeyBecomesAlpha,    // native layout: the component's frame is RGBA, the picture libpng's expanded one
    GreyKeyBecomesIndexed,  // native layout: indexes that are the grey samples, alpha as libpng's expanded picture
};

struct TKnownDifference {
    const char* File;
    TKnown Kind;
    const char* Why;
};

// Where libpng's road and Wine's component part on PngSuite.
const TKnownDifference kPngSuiteDifferences[] = {
    {"xcsn0g01.png", TKnown::ReadsDespiteBadCrc, "Wine's PNG decoder does not check the image data's CRC"},
    {"xhdn0g08.png", TKnown::ReadsDespiteBadCrc, "Wine's PNG decoder does not check the header's CRC"},
    {"tbwn0g16.png", TKnown::GreyKeyBecomesAlpha,
     "the component turns a 16-bit grey picture's transparent sample into alpha itself, so its frame is RGBA; the "
     "native layout keeps grey only for grey frames"},
};

// The same for an 8-bit grey picture with a transparent sample (PngSuite has none).
const TKnownDifference kGreyKeyIndexed = {
    "", TKnown::GreyKeyBecomesIndexed,
    "the component gives an 8-bit grey picture with a transparent sample as indexes into a grey palette whose key "
    "entry is transparent; the native layout keeps them, with that alpha in the plane"};

const TKnownDifference* KnownDifference(const std::string& file) {
    for (const auto& known : kPngSuiteDifferences)
        if (file == known.File) return &known;
    return nullptr;
}

// Only the pixels of a 1-bit row count: libpng's road keeps the file's bits past the last one, the
// component's reader clears them.
void ClearPaddingBits(differential::TDecodeResult& result) {
    if (result.Format != iv1g || result.Width % 8 == 0 || result.Height == 0) return;
    const size_t rowBytes = size_t(result.Width + 7) / 8;
    for (size_t last = rowBytes - 1; last < result.Pixels.size(); last += rowBytes)
        result.Pixels[last] &= uint8_t(0xFF00 >> (result.Width % 8));
}

class WICComparison : public ::testing::Test {
protected:
    void SetUp() override {
        if (!os::ImagingComponentAvailable()) GTEST_SKIP() << "this system has no imaging component (only Windows has)";
        FSaved = IVGlobalSettings().ResolvedPngDecoder;
    }
    void TearDown() override { IVGlobalSettings().ResolvedPngDecoder = FSaved; }

    // One file in one layout: the component's picture against the one libpng's road gives.
    static void Compare(const Bytes& png, bool native, const TKnownDifference* known, const std::string& name) {
        SCOPED_TRACE(name + (native ? ", native layout" : ", expanded layout"));
        const auto component = differential::DecodeWith(kPngDecoderWIC, png.data(), png.size(), native, false);
        if (known && known->Kind == TKnown::ReadsDespiteBadCrc) {
            SCOPED_TRACE(known->Why);
            EXPECT_TRUE(differential::DecodeWith(kPngDecoderLibpng, png.data(), png.size(), native, false).Aborted);
            EXPECT_FALSE(component.Aborted);
            const Bytes repaired = WithEveryCrcRight(png);
            auto expected = differential::DecodeWith(kPngDecoderLibpng, repaired.data(), repaired.size(), native, false);
            ASSERT_FALSE(expected.Aborted) << "the file is damaged in more than its CRCs";
            ClearPaddingBits(expected);
            EXPECT_EQ(differential::PictureDifference(expected, component), "");
            return;
        }
        const bool greyKey = known && known->Kind != TKnown::ReadsDespiteBadCrc && native;
        SCOPED_TRACE(greyKey ? known->Why : "");
        auto reference = differential::DecodeWith(kPngDecoderLibpng, png.data(), png.size(), native && !greyKey, false);
        ASSERT_EQ(reference.Aborted, component.Aborted);
        if (reference.Aborted) return;
        ClearPaddingBits(reference);
        if (greyKey && known->Kind == TKnown::GreyKeyBecomesIndexed) {
            ASSERT_EQ(component.Format, iv8p);
            ASSERT_EQ(reference.Format, iv24RGB);
            ASSERT_EQ(component.Pixels.size() * 3, reference.Pixels.size());
            for (size_t i = 0; i < component.Pixels.size(); ++i)
                ASSERT_EQ(component.Pixels[i], reference.Pixels[3 * i]) << "pixel " << i;
            EXPECT_EQ(component.HasAlpha, reference.HasAlpha);
            EXPECT_EQ(component.Alpha, reference.Alpha);
            return;
        }
        if (!UnderWine() && (HeaderBitDepth(png) == 16 || HasChunk(png, "gAMA"))) {
            EXPECT_EQ(reference.Format, component.Format);
            EXPECT_EQ(reference.Width, component.Width);
            EXPECT_EQ(reference.Height, component.Height);
            EXPECT_EQ(reference.HasAlpha, component.HasAlpha);
            return;
        }
        EXPECT_EQ(differential::PictureDifference(reference, component), "");
    }

private:
    uint8_t FSaved = 0;
};

TEST_F(WICComparison, PngSuiteReadsAsOnLibpngsRoadSaveTheKnownDifferences) {
    const fs::path dir = PNGSUITE_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "PngSuite not found at " << dir << " (../shared/pngsuite)";
    int files = 0;
    size_t knownSeen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().filename().string();
        const Bytes png = fixture::ReadFile(entry.path().string());
        const TKnownDifference* known = KnownDifference(name);
        knownSeen += known != nullptr;
        for (bool native : {false, true}) Compare(png, native, known, name);
        ++files;
    }
    EXPECT_GT(files, 170);
    EXPECT_EQ(knownSeen, std::size(kPngSuiteDifferences));
}

// Every generated format; the known differences are those of 8- and 16-bit grey pictures with a
// transparent sample in the native layout.
TEST_F(WICComparison, GeneratedPicturesReadAsOnLibpngsRoad) {
    const TKnownDifference& greyKeyAlpha = kPngSuiteDifferences[2];
    for (const auto& recipe : fixture::FormatCorpus()) {
        const std::string name = "type " + std::to_string(recipe.colorType) + " depth " + std::to_string(recipe.bitDepth) +
                                 (recipe.interlaced ? " interlaced " : " ") + std::to_string(recipe.width) + "x" +
                                 std::to_string(recipe.height) + (recipe.trnsColor || !recipe.trnsAlpha.empty() ? " tRNS" : "");
        const bool keyed = recipe.colorType == 0 && recipe.trnsColor.has_value();
        const TKnownDifference* known = !keyed                ? nullptr
                                        : recipe.bitDepth == 16 ? &greyKeyAlpha
                                        : recipe.bitDepth == 8  ? &kGreyKeyIndexed
                                                                : nullptr;
        const Bytes png = fixture::Encode(recipe);
        for (bool native : {false, true}) Compare(png, native, known, name);
    }
}

// The record: the size and frame count as libpng's road has them, the samples of the component's
// frame, and the resolution the component reports.
TEST_F(WICComparison, PngSuiteRecordsTakeTheFramesSizeSamplesAndResolution) {
    const fs::path dir = PNGSUITE_DIR;
    if (!fs::is_directory(dir)) GTEST_SKIP() << "PngSuite not found at " << dir << " (../shared/pngsuite)";
    const struct {
        const char* File;
        int32_t BitsPerSample, SamplesPerPixel, Dpi;
    } cases[] = {
        {"basn0g01.png", 1, 1, 96},  // no pHYs: the component's 96, where libpng's road has 300
        {"basn0g16.png", 16, 1, 96},
        {"basn2c08.png", 8, 3, 96},
        {"basn3p04.png", 4, 1, 96},  // indexes of the file's depth; libpng's road records 8 for palettes
        {"basn4a08.png", 8, 4, 96},  // no grey-with-alpha frames: BGRA
        {"basn6a16.png", 16, 4, 96},
        {"tbrn2c08.png", 8, 4, 96},  // RGB with a transparent colour: an RGBA frame
        {"cdsn2c08.png", 8, 3, 96},  // pHYs without a unit is no resolution
        {"cdun2c08.png", 8, 3, 25},  // 1000 pixels per metre
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const Bytes png = fixture::ReadFile((dir / c.File).string());
        const auto reference = differential::DecodeWith(kPngDecoderLibpng, png.data(), png.size(), false, false);
        const auto component = differential::DecodeWith(kPngDecoderWIC, png.data(), png.size(), false, false);
        ASSERT_FALSE(component.Aborted);
        const TIOParams& p = component.Params;
        EXPECT_EQ(p.Width, reference.Params.Width);
        EXPECT_EQ(p.Height, reference.Params.Height);
        EXPECT_EQ(p.SourceWidth, reference.Params.SourceWidth);
        EXPECT_EQ(p.SourceHeight, reference.Params.SourceHeight);
        EXPECT_EQ(p.FrameCount(), 1);
        EXPECT_EQ(p.BitsPerSample, c.BitsPerSample);
        EXPECT_EQ(p.SamplesPerPixel, c.SamplesPerPixel);
        EXPECT_EQ(p.DpiX(), c.Dpi);
        EXPECT_EQ(p.DpiY(), c.Dpi);
    }
}

}  // namespace
