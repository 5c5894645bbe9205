// The imaging component's reader entry and content test, as the PNG road calls them under engine
// 3: what it reads and leaves alone, the frame index, progress, where in the stream it reads, the
// picture limits, damaged and hostile files. Without the component (every system but Windows) it
// must refuse cleanly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/streams.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/wic_reader.h"
#include "platform/os/imaging_component.h"
#include "png/png_format.h"
#include "tests/hostile/hostile_corpus.h"
#include "tests/support/png_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One call of the reader entry with a record and bitmap that carry marks of an earlier load.
struct TWICRead {
    TIVBitmap Bitmap;
    TIOParams Params;
    TIVProgressInfo Progress;
    bool Aborted = false;
    bool Result = false;
    std::vector<std::pair<TObject*, int32_t>> ProgressCalls;

    TWICRead() {
        Progress.AbortFlag = &Aborted;
        Progress.RowsDone = 5;
        Progress.PercentPerRow = 2.5;
        Progress.ProgressCallback = [this](TObject* sender, int32_t percent) { ProgressCalls.emplace_back(sender, percent); };
        Bitmap.Allocate(2, 3, iv8g);
        Params.PngTextKeywords = {"kept"};
        Params.PngTextStrings = {"from before"};
        Params.PngBackgroundColor = TRGB{1, 2, 3};
        Params.PngIsInterlaced = true;
        Params.AllocatePalette(2);
        Params.SetFrameCount(7);
        Params.SetDpiX(42);
    }
    void Run(TStream& stream) { Result = ReadWICPicture(stream, 8, Bitmap, Params, Progress, false); }
    void Run(const Bytes& png) {
        TMemoryStream stream(png);
        Run(stream);
    }
};

fixture::PngRecipe Rgba(uint32_t width, uint32_t height) {
    fixture::PngRecipe r;
    r.width = width;
    r.height = height;
    r.colorType = 6;
    return r;
}

class WICReader : public ::testing::Test {
protected:
    void SetUp() override {
        if (!os::ImagingComponentAvailable()) GTEST_SKIP() << "this system has no imaging component (only Windows has)";
        FSavedLimits = IVGlobalSettings().Limits;
    }
    void TearDown() override { IVGlobalSettings().Limits = FSavedLimits; }

private:
    TPictureLimits FSavedLimits;
};

TEST(WICReaderWithoutTheComponent, ReadsNothingRecognisesNothingAndStillReportsTheEnd) {
    if (os::ImagingComponentAvailable()) GTEST_SKIP() << "this system has the imaging component";
    TWICRead read;
    const Bytes png = fixture::Encode(Rgba(4, 4));
    read.Run(png);
    EXPECT_FALSE(read.Result);
    EXPECT_TRUE(read.Aborted);
    EXPECT_EQ(read.Bitmap.PixelFormat(), iv8g);
    EXPECT_EQ(read.Params.FrameCount(), 7);
    EXPECT_EQ(read.ProgressCalls, (std::vector<std::pair<TObject*, int32_t>>{{nullptr, 100}}));
    TMemoryStream stream(png);
    EXPECT_FALSE(TIVWICReader(stream).IsPngStream());
    EXPECT_EQ(stream.Position(), 0);
}

TEST_F(WICReader, ReadsTheFrameAndLeavesThePngFieldsAlone) {
    fixture::PngRecipe recipe = Rgba(5, 3);
    recipe.physX = 3780;
    recipe.physY = 2835;
    recipe.texts = {{fixture::Text::tEXt, "Title", "not read here"}};
    recipe.bkgd = std::vector<uint16_t>{9, 9, 9};
    TWICRead read;
    read.Run(fixture::Encode(recipe));
    ASSERT_TRUE(read.Result) << IVGlobalSettings().DiagnosticLog;
    EXPECT_FALSE(read.Aborted);
    EXPECT_EQ(read.Bitmap.PixelFormat(), iv24RGB);
    EXPECT_EQ(read.Bitmap.Width(), 5);
    ASSERT_TRUE(read.Bitmap.HasAlphaChannel());
    EXPECT_FALSE(read.Bitmap.AlphaChannel()->FullyOpaque);
    EXPECT_EQ(read.Params.FrameCount(), 1);
    EXPECT_EQ(read.Params.Width, 5);
    EXPECT_EQ(read.Params.Height, 3);
    EXPECT_EQ(read.Params.DpiX(), 96);
    EXPECT_EQ(read.Params.DpiY(), 72);
    // The PNG road's own fields are this reader's business no more than RowsDone is.
    EXPECT_EQ(read.Params.PngTextKeywords, TStringList{"kept"});
    EXPECT_EQ(read.Params.PngTextStrings, TStringList{"from before"});
    EXPECT_EQ(read.Params.PngBackgroundColor.r, 3);
    EXPECT_TRUE(read.Params.PngIsInterlaced);
    EXPECT_EQ(read.Params.PaletteCount(), 2);
    EXPECT_EQ(read.Progress.RowsDone, 5);
    EXPECT_EQ(read.Progress.PercentPerRow, 2.5);
}

TEST_F(WICReader, ProgressIsOneCallAt100WithNoSenderWhetherOrNotTheReadSucceeds) {
    const std::pair<const char*, Bytes> files[] = {
        {"sound", fixture::Encode(Rgba(8, 8))},
        {"not a picture", Bytes(40, 0x42)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        TWICRead read;
        read.Run(bytes);
        EXPECT_EQ(read.ProgressCalls, (std::vector<std::pair<TObject*, int32_t>>{{nullptr, 100}}));
    }
    // Without a handler nothing is called and the read is the same.
    TWICRead quiet;
    quiet.Progress.ProgressCallback = nullptr;
    quiet.Run(fixture::Encode(Rgba(8, 8)));
    EXPECT_TRUE(quiet.Result);
    EXPECT_TRUE(quiet.ProgressCalls.empty());
}

TEST_F(WICReader, AFrameIndexOutsideThePictureFailsAndLeavesTheBitmap) {
    for (int32_t index : {1, 2, -1}) {
        SCOPED_TRACE(index);
        TWICRead read;
        read.Params.FrameIndex = index;
        read.Run(fixture::Encode(Rgba(4, 4)));
        EXPECT_FALSE(read.Result);
        EXPECT_TRUE(read.Aborted);
        EXPECT_EQ(read.Bitmap.PixelFormat(), iv8g);
        EXPECT_EQ(read.Bitmap.Width(), 2);
    }
}

// The load hands over its stream at the picture's first byte, which need not be the stream's
// first: the component sees the picture from there.
TEST_F(WICReader, ReadsAndRecognisesFromTheStreamsCurrentPosition) {
    const Bytes png = fixture::Encode(Rgba(6, 2));
    Bytes shifted = {'j', 'u', 'n', 'k'};
    shifted.insert(shifted.end(), png.begin(), png.end());
    TMemoryStream stream(shifted);
    stream.SetPosition(4);
    EXPECT_TRUE(TIVWICReader(stream).IsPngStream());
    EXPECT_EQ(stream.Position(), 4);
    TWICRead read;
    read.Run(stream);
    EXPECT_TRUE(read.Result) << IVGlobalSettings().DiagnosticLog;
    EXPECT_EQ(read.Bitmap.Width(), 6);
}

TEST_F(WICReader, TheComponentsPngDecoderDecidesWhatIsPngAndThePositionIsKept) {
    const Bytes png = fixture::Encode(Rgba(3, 3));
    Bytes badColourType = png;
    badColourType[25] = 5;  // IHDR colour type
    fixture::FixCrc(badColourType, 8);
    const struct {
        const char* Name;
        Bytes Data;
        bool Png;
    } cases[] = {
        {"a sound picture", png, true},
        {"the signature alone", Bytes(png.begin(), png.begin() + 8), false},
        {"the start of the signature and junk", {0x89, 'P', 'N', 'G', 'x', 'x', 'x', 'x', 'x', 'x'}, false},
        {"a header of no colour type", badColourType, false},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream stream(c.Data);
        EXPECT_EQ(TIVWICReader(stream).IsPngStream(), c.Png);
        EXPECT_EQ(stream.Position(), 0);
    }
}

// The PNG layer's content test hands engine 3 to the component.
TEST_F(WICReader, ThePngContentTestAsksTheComponentUnderEngine3) {
    TIVGlobalSettings& settings = IVGlobalSettings();
    const uint8_t saved = settings.ResolvedPngDecoder;
    settings.ResolvedPngDecoder = kPngDecoderWIC;
    TMemoryStream png(fixture::Encode(Rgba(2, 2)));
    TMemoryStream signatureOnly(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0});
    EXPECT_TRUE(IsPngStream(png));
    EXPECT_FALSE(IsPngStream(signatureOnly));
    settings.ResolvedPngDecoder = saved;
}

TEST_F(WICReader, APictureOverTheLimitFailsBeforeItsBitmapIsAskedFor) {
    IVGlobalSettings().Limits.MaxPictureBytes = 100 * 100 * 3;  // less than bitmap, alpha plane and frame
    IVGlobalSettings().DiagnosticLog.clear();
    TWICRead read;
    read.Run(fixture::Encode(Rgba(100, 100)));
    EXPECT_FALSE(read.Result);
    EXPECT_TRUE(read.Aborted);
    EXPECT_EQ(read.Bitmap.PixelFormat(), iv8g);
    EXPECT_NE(IVGlobalSettings().DiagnosticLog.find("WIC read stopped: Picture needs more memory"), std::string::npos)
        << IVGlobalSettings().DiagnosticLog;
}

// Whatever the damage, a read either fails or delivers the whole picture the header names.
void ExpectFailedOrWhole(const Bytes& bytes, const std::string& what) {
    TWICRead read;
    read.Run(bytes);
    EXPECT_EQ(read.Result, !read.Aborted) << what;
    if (read.Result) {
        EXPECT_EQ(read.Bitmap.Width(), read.Params.Width) << what;
        EXPECT_EQ(read.Bitmap.Height(), read.Params.Height) << what;
    }
}

TEST_F(WICReader, EveryFlippedByteAndEveryCutFailsOrReadsWhole) {
    const Bytes good = fixture::Encode(fixture::DamageBase());
    for (size_t i = 0; i < good.size(); ++i)
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
            Bytes bad = good;
            bad[i] ^= flip;
            ExpectFailedOrWhole(bad, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
        }
    for (size_t cut = 0; cut < good.size(); ++cut)
        ExpectFailedOrWhole(Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)), "cut at " + std::to_string(cut));
}

// The hostile corpus (forged sizes, broken zlib streams, thousands of chunks, ...) through the
// component: its verdicts are its own, but none may crash, hang or hand over a partial bitmap as a
// success.
TEST_F(WICReader, TheHostileCorpusFailsOrReadsWhole) {
    for (const auto& c : hostile::HostileCorpus()) ExpectFailedOrWhole(c.make(), c.name);
}

}  // namespace
