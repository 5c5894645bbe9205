// Every file of the hostile corpus, read through the stream reader and through the load entry:
// the outcome the failure tables give, no picture-sized memory for files over the limits.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/framework/streams.h"
#include "hostile_corpus.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/image_io.h"
#include "platform/imaging/picture_limits.h"
#include "memory_probe.h"
#include "png/external_library.h"
#include "png/png_format.h"
#include "png/png_reader.h"
#include "tests/support/memory_decode.h"
#include "tests/support/png_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/external_library_environment.h"

namespace {

using namespace hostile;

// The largest block any file of the corpus may cost: every file needs far less. A file over the
// limits, or declaring more than its data can fill above the data bound's floor, refused only after
// its bitmap was asked for would need hundreds of megabytes to terabytes.
constexpr size_t kSmallBlock = 16u << 20;

#ifdef HOSTILE_WITH_EXTERNAL_LIBRARY
const auto* const kEnvironment = test_support::AddExternalLibraryEnvironment();
#endif

std::string CaseName(const ::testing::TestParamInfo<THostileCase>& info) {
    return info.param.name;
}

void ExpectMemoryBounded(const TMemoryProbe& probe, const THostileCase& c) {
    if (!TMemoryProbe::Available()) return;
    EXPECT_LT(probe.LargestBlock(), kSmallBlock) << c.name << ": a block of " << probe.LargestBlock() << " bytes";
}

// The reader's guards write why they stopped a read; a case names the guard it expects.
void ExpectGuard(const THostileCase& c) {
    const std::string& log = IVGlobalSettings().DiagnosticLog;
    if (c.guard.empty()) {
        EXPECT_EQ(log.find("PNG read stopped"), std::string::npos) << log;
    } else {
        EXPECT_NE(log.find("PNG read stopped: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.guard), std::string::npos) << log;
    }
}

class HostileStream : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileStream, EndsAsTheFailureTablesSayWithMemoryBounded) {
    const THostileCase& c = GetParam();
    const Bytes png = c.make();
    fixture::TMemoryDecode read;
    TIVBitmap& bitmap = read.Bitmap;
    TIOParams& params = read.Params;
    params.NativePixelFormat = c.nativePixelFormat;
    params.PngBackgroundColor = TRGB{1, 2, 3};
    const bool& aborted = read.Aborted;
    IVGlobalSettings().DiagnosticLog.clear();
    {
        TMemoryProbe probe;
        read.Run(png);
        ExpectMemoryBounded(probe, c);
    }
    EXPECT_EQ(aborted, c.outcome == TOutcome::Fails) << IVGlobalSettings().DiagnosticLog;
    ExpectGuard(c);
    if (c.overLimit) {
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.Height(), 0);
        EXPECT_FALSE(bitmap.HasAlphaChannel());
    }
    if (c.check) c.check({&bitmap, &params});
}

std::vector<THostileCase> OverLimitCases() {
    std::vector<THostileCase> cases;
    for (const THostileCase& c : HostileCorpus())
        if (c.overLimit) cases.push_back(c);
    return cases;
}

class HostileOverLimit : public ::testing::TestWithParam<THostileCase> {};

// A parameters-only read allocates no pixels, so a huge picture still reports its header.
TEST_P(HostileOverLimit, ParametersOnlyReadsAllocateNoPixels) {
    const THostileCase& c = GetParam();
    const Bytes png = c.make();
    fixture::TMemoryDecode read;
    const TIVBitmap& bitmap = read.Bitmap;
    const TIOParams& params = read.Params;
    const bool& aborted = read.Aborted;
    TMemoryProbe probe;
    read.Run(png, true);
    if (TMemoryProbe::Available()) {
        EXPECT_LT(probe.LargestBlock(), kSmallBlock);
    }
    EXPECT_EQ(bitmap.Width(), 0);
    // libpng itself refuses headers past its user limit, so only those below it get this far.
    if (!aborted) {
        EXPECT_GE(int64_t(params.Width) * params.Height, int64_t{16384} * 16384);
        EXPECT_EQ(params.SourceWidth, params.Width);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileStream, ::testing::ValuesIn(HostileCorpus()), CaseName);
INSTANTIATE_TEST_SUITE_P(Corpus, HostileOverLimit, ::testing::ValuesIn(OverLimitCases()), CaseName);

class HostileFile : public ::testing::TestWithParam<THostileCase> {
protected:
    void SetUp() override { RegisterPngSupport(); }
};

TEST_P(HostileFile, LoadsOrFailsThroughOpenPictureFile) {
    const THostileCase& c = GetParam();
    TScratchDir dir;
    fixture::WriteFile("hostile.png", c.make());
    TImageIO io(nullptr);
    io.NativePixelFormat = c.nativePixelFormat;
    TIVBitmap& bitmap = *io.TargetBitmap();
    const int32_t widthBefore = bitmap.Width(), heightBefore = bitmap.Height();
    bool result = false;
    IVGlobalSettings().DiagnosticLog.clear();
    {
        TMemoryProbe probe;
        result = io.OpenPictureFile("hostile.png", true);
        ExpectMemoryBounded(probe, c);
    }
    EXPECT_EQ(result, c.outcome == TOutcome::Succeeds) << IVGlobalSettings().DiagnosticLog;
    ExpectGuard(c);
    EXPECT_EQ(io.Aborted, c.outcome == TOutcome::Fails);
    if (c.overLimit) {
        EXPECT_EQ(bitmap.Width(), widthBefore);
        EXPECT_EQ(bitmap.Height(), heightBefore);
    }
    if (c.check) c.check({io.TargetBitmap(), &io.ImageParams()});
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileFile, ::testing::ValuesIn(HostileCorpus()), CaseName);

}  // namespace
