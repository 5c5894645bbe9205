// The fifth start-up call: Btn.png read through the view's input/output component into the new
// layer, and what the view then shows. The picture is generated for each test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/exceptions.h"
#include "png/png_format.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_files.h"
#include "view_host.h"

using namespace viewtest;

namespace {

// A fresh working directory for one test, removed afterwards.
class WorkDir {
public:
    // Makes the temporary directory and changes into it, so that tests write and load Btn.png by a
    // bare relative name; the old working directory is saved first so the destructor can return to
    // it.
    WorkDir() {
        FPath = testfs::MakeTemporaryDirectory("view-load");
        if (FPath.empty()) throw std::runtime_error("cannot make a temporary directory");
        FPrevious = std::filesystem::current_path();
        std::filesystem::current_path(FPath);
    }
    // Returns to the old directory before removing the temporary one, and passes error codes so
    // that neither step can throw from the destructor.
    ~WorkDir() {
        std::error_code ignored;
        std::filesystem::current_path(FPrevious, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

private:
    std::filesystem::path FPath, FPrevious;
};

// 5 x 4 RGBA picture: colour from the position, alpha from a short table that holds 0, 128, 255.
constexpr int32_t kW = 5, kH = 4;
// Seven table entries under a modulus of seven, so every (x, y) has an alpha: x=2, y=0 gives index
// 2, alpha 0; x=1, y=0 gives 128; x=4, y=3 gives index 3, alpha 255.
uint8_t AlphaAt(int32_t x, int32_t y) {
    static const uint8_t kAlphas[] = {255, 128, 0, 255, 64, 200, 255};
    return kAlphas[(x + 2 * y) % 7];
}
// Each channel stays within a byte: red runs 40..200 over x=0..4, green 30..180 over y=0..3, and
// blue is fixed at 0x99.
uint32_t ColourAt(int32_t x, int32_t y) {
    return static_cast<uint32_t>(40 + 40 * x) << 16 | static_cast<uint32_t>(30 + 50 * y) << 8 | 0x99;
}

std::vector<uint8_t> RgbaPicture() {
    fixture::PngRecipe picture;
    picture.width = kW;
    picture.height = kH;
    // PNG colour type 6 is truecolour with alpha, which matches the four bytes per pixel (red,
    // green, blue, alpha) written below.
    picture.colorType = 6;
    picture.bkgd = std::vector<uint16_t>{255, 0, 0};  // a red background chunk the view must ignore
    for (int32_t y = 0; y < kH; ++y) {
        std::vector<uint8_t> row;
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t c = ColourAt(x, y);
            row.insert(row.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                   static_cast<uint8_t>(c), AlphaAt(x, y)});
        }
        picture.rows.push_back(row);
    }
    return fixture::Encode(picture);
}

// Each channel times alpha over black: round(c * a / 255).
uint32_t OverBlack(uint32_t c, uint32_t a) {
    // Rounds per channel as the repaint must. For example, red 200 at alpha 128 gives 200*128/255
    // = 100.39, so 100. The top byte stays 0, as in a frame pixel.
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= static_cast<uint32_t>(std::lround(((c >> shift) & 0xFF) * a / 255.0)) << shift;
    return out;
}

class ImageViewLoad : public ::testing::Test {
protected:
    // SetUp runs after the fixture's members are built, so the working directory already exists
    // when PNG support is registered.
    void SetUp() override { RegisterPngSupport(); }
    WorkDir dir;
};

}  // namespace

TEST_F(ImageViewLoad, LoadingPutsThePictureIntoTheNewLayerOnly) {
    fixture::WriteFile("Btn.png", RgbaPicture());
    ViewHost h;
    TImageIO* io = h.StartUp(4);
    TImageView& v = *h.view;
    TIVBitmap* target = v.CurrentBitmap();
    std::vector<int32_t> changes;
    // Records the source of every change notification, so the check below can require that the
    // last one came from source 0.
    v.OnImageChange = [&](TObject*, int32_t source) { changes.push_back(source); };

    EXPECT_TRUE(io->OpenPictureFile("Btn.png", true));

    ASSERT_EQ(v.LayersCount(), 2);
    EXPECT_EQ(v.LayersCurrent(), 1);
    auto* layer = dynamic_cast<TIVImageLayer*>(v.Layer(1));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Bitmap(), target) << "the load wrote into the new layer's own bitmap";
    EXPECT_EQ(target->Width(), kW);
    EXPECT_EQ(target->Height(), kH);
    EXPECT_EQ(target->PixelFormat(), iv24RGB);
    ASSERT_TRUE(target->HasAlphaChannel());
    EXPECT_EQ(layer->PosX, 0);
    EXPECT_EQ(layer->PosY, 0);
    EXPECT_EQ(layer->Width, 0);
    EXPECT_EQ(layer->DisplayWidth(), kW) << "the layer follows its bitmap's size";
    EXPECT_EQ(layer->DisplayHeight(), kH);
    auto* bg = dynamic_cast<TIVImageLayer*>(v.Layer(0));
    EXPECT_EQ(bg->Bitmap()->Width(), 1);
    EXPECT_EQ(bg->Bitmap()->Height(), 1);
    // The canvas still has the 1x1 background layer's size; the loaded picture does not enlarge
    // it.
    EXPECT_EQ(v.CanvasRect(), (TRect{0, 0, 1, 1}));
    EXPECT_EQ(v.Background(), clBlack) << "the picture's background chunk leaves the view alone";
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), 0);
}

TEST_F(ImageViewLoad, TheFirstRepaintShowsThePictureBlendedOverBlackAtTheCentre) {
    fixture::WriteFile("Btn.png", RgbaPicture());
    const struct {
        int32_t w, h;
    } sizes[] = {{525, 462}, {526, 463}};
    for (const auto& s : sizes) {
        ViewHost h(s.w, s.h);
        h.StartUp(4)->OpenPictureFile("Btn.png", true);
        h.view->CreateHandle();
        const Frame f = h.Paint();
        // The picture's top-left pixel sits at the integer centre of the client area; a client
        // width of 10 puts it at offset 4.
        const int32_t cx = h.ClientX() + (h.view->ClientWidth() - 1) / 2;
        const int32_t cy = h.ClientY() + (h.view->ClientHeight() - 1) / 2;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                EXPECT_EQ(f.At(cx + x, cy + y), OverBlack(ColourAt(x, y), AlphaAt(x, y)))
                    << s.w << "x" << s.h << " at " << x << "," << y << " alpha " << int(AlphaAt(x, y));
        // The pixels just left of the picture and just past its bottom-right corner show the black
        // view background.
        EXPECT_EQ(f.At(cx - 1, cy), 0x000000u);
        EXPECT_EQ(f.At(cx + kW, cy + kH), 0x000000u);
    }
}

TEST_F(ImageViewLoad, AMissingFileRaisesAndLeavesABlackView) {
    ViewHost h;
    TImageIO* io = h.StartUp(4);
    // The failed open throws, but the start-up layers remain, and the current bitmap keeps its
    // 1-pixel width.
    EXPECT_THROW(io->OpenPictureFile("Btn.png", true), EFOpenError);
    TImageView& v = *h.view;
    ASSERT_EQ(v.LayersCount(), 2);
    EXPECT_EQ(v.CurrentBitmap()->Width(), 1);
    const Frame f = h.Paint();
    const TRect c = v.ClientRect();
    for (int32_t y = c.Top; y < c.Bottom; ++y)
        for (int32_t x = c.Left; x < c.Right; ++x) ASSERT_EQ(f.At(x, y), 0x000000u) << x << "," << y;
}
