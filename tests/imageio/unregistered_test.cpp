// The imaging layer on its own, before the PNG layer has installed anything: the PNG entry exists
// but reads nothing and recognises nothing, and a load through it fails instead of passing for one
// that succeeded.
#include <gtest/gtest.h>

#include <memory>

#include "platform/framework/components.h"
#include "platform/imaging/file_formats.h"
#include "platform/imaging/image_io.h"
#include "platform/imaging/image_view.h"
#include "tests/support/png_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<uint8_t> SmallPng() {
    fixture::PngRecipe picture;
    picture.width = 4;
    picture.height = 3;
    return fixture::Encode(picture);
}

TEST(UnregisteredPngTest, ContentDetectionDoesNotRecognisePng) {
    TMemoryStream stream(fixture::Encode(fixture::PngRecipe{}));
    EXPECT_EQ(DetectStreamType(stream), 0);
    // The byte tests of the imaging layer itself still work.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    gif.resize(20, 0);
    TMemoryStream gifStream(gif);
    EXPECT_EQ(DetectStreamType(gifStream), 2);
}

TEST(UnregisteredPngTest, TheExtensionStillFindsThePngEntryButItsLoadFails) {
    TScratchDir dir;
    fixture::WriteFile("Btn.png", SmallPng());
    EXPECT_EQ(FileTypeFromExtension("Btn.png"), 8);
    TControl parent(nullptr);
    auto* view = new TImageView(&parent);
    view->SetParent(&parent);
    int loaded = 0;
    view->OnImageLoaded = [&](TObject*) { ++loaded; };
    view->AppendLayer(ivlkImage, -1, -1, 0, 0);
    TImageIO* io = view->InputOutput();
    int finished = 0;
    io->OnFinishWork = [&](TObject*) { ++finished; };
    EXPECT_FALSE(io->OpenPictureFile("Btn.png", true));
    EXPECT_TRUE(io->Aborted);
    EXPECT_EQ(loaded, 1);
    // The retry by content recognises nothing and fails at once.
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(io->ImageParams().LoadedFileType, 8);
    EXPECT_EQ(io->TargetBitmap()->Width(), 1);
}

TEST(UnregisteredPngTest, AnEntryWithoutAnyReaderFailsTheSameWay) {
    TScratchDir dir;
    fixture::WriteFile("Btn.png", SmallPng());
    ASSERT_TRUE(InstallFormatHandlers(8, nullptr, nullptr));
    TImageIO io(nullptr);
    EXPECT_FALSE(io.OpenPictureFile("Btn.png", false));
    EXPECT_TRUE(io.Aborted);
    EXPECT_EQ(io.ImageParams().LoadedFileType, 8);
}

}  // namespace
