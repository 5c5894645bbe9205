// The PNG content test and the PNG layer's registration with the file-format registry.
#include <gtest/gtest.h>

#include <vector>

#include "platform/imaging/file_formats.h"
#include "platform/imaging/global_settings.h"
#include "png/png_format.h"
#include "png/png_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Forces the resolved engine for one test and puts the setting back afterwards.
class TEngineOverride {
public:
    explicit TEngineOverride(uint8_t engine) : FSaved(IVGlobalSettings().ResolvedPngDecoder) {
        IVGlobalSettings().ResolvedPngDecoder = engine;
    }
    ~TEngineOverride() { IVGlobalSettings().ResolvedPngDecoder = FSaved; }

private:
    uint8_t FSaved;
};

class PngFormatTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterPngSupport(); }
};

TEST_F(PngFormatTest, OnlyTheFirstFourSignatureBytesAreCompared) {
    TEngineOverride engine(kPngDecoderLibpng);
    struct Row {
        const char* label;
        Bytes bytes;
        bool png;
    };
    const Row rows[] = {
        {"whole signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, true},
        {"signature alone", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, true},
        {"first four right, next four wrong", {0x89, 'P', 'N', 'G', 'a', 'b', 'c', 'd', 0}, true},
        {"first four only", {0x89, 'P', 'N', 'G'}, true},
        {"fourth byte wrong", {0x89, 'P', 'N', 'H', 0x0D, 0x0A, 0x1A, 0x0A}, false},
        {"first byte wrong", {0x88, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, false},
        {"three bytes", {0x89, 'P', 'N'}, false},
        {"empty", {}, false},
    };
    for (const Row& r : rows) {
        TMemoryStream stream(r.bytes);
        EXPECT_EQ(IsPngStream(stream), r.png) << r.label;
        EXPECT_EQ(stream.Position(), 0) << r.label;
    }
}

TEST_F(PngFormatTest, TheStreamIsMovedBackOverWhatWasRead) {
    TEngineOverride engine(kPngDecoderLibpng);
    Bytes bytes(3, 0x55);
    const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0};
    bytes.insert(bytes.end(), signature.begin(), signature.end());
    // From the signature, from inside it, and near the end where fewer than 8 bytes are left.
    for (int64_t position : {3, 4, 9, 12, 14}) {
        TMemoryStream stream(bytes);
        stream.SetPosition(position);
        EXPECT_EQ(IsPngStream(stream), position == 3) << position;
        EXPECT_EQ(stream.Position(), position) << position;
    }
}

TEST_F(PngFormatTest, WithoutADecoderForTheEngineNothingIsPng) {
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    // 3: WIC, not available here. 2: the external library, absent from this test's machine paths.
    for (uint8_t value : {kPngDecoderWIC, kPngDecoderExternal}) {
        TEngineOverride engine(value);
        TMemoryStream stream(png);
        EXPECT_FALSE(IsPngStream(stream)) << int{value};
        EXPECT_EQ(stream.Position(), 0) << int{value};
    }
}

TEST_F(PngFormatTest, RegistrationInstallsTheReaderTheProbeAndTheLibraryCheck) {
    RegisterPngSupport();  // a second call changes nothing
    const TIVFileFormatInfo* png = FindFormatByType(kFileTypePNG);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->ReadProc, &DecodePngStream);
    ASSERT_NE(png->ProbeFunc, nullptr);
    TEngineOverride engine(kPngDecoderLibpng);
    TMemoryStream yes(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0});
    TMemoryStream no(Bytes{'G', 'I', 'F', '8', 0, 0, 0, 0, 0});
    EXPECT_TRUE(png->ProbeFunc(yes, kFileTypePNG));
    EXPECT_FALSE(png->ProbeFunc(no, kFileTypePNG));
    EXPECT_NE(IVGlobalSettings().ExternalPngLibraryAvailable, nullptr);
    // The entry stays the ninth and the only one of its type.
    EXPECT_EQ(&FileFormats()[8], png);
}

}  // namespace
