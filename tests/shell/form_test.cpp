// The main window class TForm1 on the headless window system: scaling to the screen's
// resolution, the wiring of FormCreate to the view, and the view inside the form's window.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "shell/Unit1.h"
#include "platform/imaging/image_io.h"
#include "shell_harness.h"
#include "tests/support/test_files.h"

namespace shelltest {
namespace {

// --- Arithmetic of the scaling step ------------------------------------------------------------

struct MulDivCase {
    int32_t A, B, C, Expected;
};

TEST(MulDivTest, RoundsToNearestWithHalvesAwayFromZero) {
    const MulDivCase cases[] = {
        {-11, 120, 96, -14},   // -13.75
        {-11, 144, 96, -17},   // -16.5
        {-11, 100, 96, -11},   // -11.46
        {525, 17, 13, 687},    // 686.54
        {462, 17, 13, 604},    // 604.15
        {5, 1, 2, 3},          // 2.5
        {-5, 1, 2, -3},        // -2.5
        {5, -1, 2, -3},        // -2.5
        {-5, -1, 2, 3},        // 2.5
        {7, 1, 3, 2},          // 2.33
        {0, 5, 3, 0},
        {INT32_MAX, 2, 2, INT32_MAX},  // the product needs 64 bits
        {7, 1, 0, -1},                 // no divisor
        {INT32_MAX, 2, 1, -1},         // does not fit
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.Expected) << c.A << " * " << c.B << " / " << c.C;
}

TEST(FontTextHeightTest, FollowsTheStoredFontsMetrics) {
    // em pixels -> round(em * 2049 / 2048) + round(em * 423 / 2048)
    const std::pair<int32_t, int32_t> cases[] = {
        {-11, 13},  // 11 + 2: the stored TextHeight at 96 dpi
        {-14, 17},  // 14 + 3
        {-17, 21},  // 17 + 4 (3.51 rounds up)
        {-22, 27},  // 22 + 5 (4.54 rounds up)
        {-8, 10},   // 8 + 2
        {-16, 19},  // 16 + 3 (3.30 rounds down)
        {13, 13},   // a positive height is the cell height
        {0, 0},
    };
    for (const auto& [height, expected] : cases) EXPECT_EQ(FontTextHeight(height), expected) << height;
}

// --- TForm1 ------------------------------------------------------------------------------------

TIVBitmap* LayerBitmap(TImageView& view, int32_t index) {
    auto* layer = dynamic_cast<TIVImageLayer*>(view.Layer(index));
    return layer ? layer->Bitmap() : nullptr;
}

TRGB PixelOf(TIVBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap.ScanLine(y) + x * 3;
    return TRGB{p[0], p[1], p[2]};
}

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStartup();
        Form1 = nullptr;
    }
    void TearDown() override { Form1 = nullptr; }
    void WriteButton(uint32_t width, uint32_t height) {
        fixture::WriteFile("Btn.png", fixture::Encode(CoordinatePicture(width, height)));
    }
    ScratchDir Dir;
};

struct ScalingCase {
    int32_t PixelsPerInch;
    int32_t FontHeight;
    int32_t TextHeight;
    int32_t ClientWidth;
    int32_t ClientHeight;
};

// Worked by hand from the text-height model: the client size scales by text height / 13.
const ScalingCase kScalingCases[] = {
    {96, -11, 13, 525, 462},
    {100, -11, 13, 525, 462},  // the font rounds back to -11: nothing else changes
    {120, -14, 17, 687, 604},
    {144, -17, 21, 848, 746},
    {192, -22, 27, 1090, 960},  // 525 * 27/13 = 1090.4, 462 * 27/13 = 959.5
    {72, -8, 10, 404, 355},
};

class ScalingTest : public Form1Test, public ::testing::WithParamInterface<ScalingCase> {};

TEST_P(ScalingTest, FontControlsAndClientSizeFollowTheScreenBeforeFormCreateRuns) {
    const ScalingCase& c = GetParam();
    WriteButton(40, 30);
    HeadlessApp h(c.PixelsPerInch);
    h.App->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Form1->Font.Height, c.FontHeight);
    EXPECT_EQ(Form1->TextHeight, c.TextHeight);
    EXPECT_EQ(Form1->PixelsPerInch, c.PixelsPerInch);
    EXPECT_EQ(Form1->ClientWidth(), c.ClientWidth);
    EXPECT_EQ(Form1->ClientHeight(), c.ClientHeight);
    const os::Window* window = Form1->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ClientWidth(), c.ClientWidth);
    EXPECT_EQ(window->ClientHeight(), c.ClientHeight);
    EXPECT_EQ(Form1->ImageView1->BoundsRect(), (TRect{0, 0, c.ClientWidth, c.ClientHeight}));
    // The picture itself is not scaled.
    TIVBitmap* picture = LayerBitmap(*Form1->ImageView1, 1);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 40);
    EXPECT_EQ(picture->Height(), 30);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScalingTest, ::testing::ValuesIn(kScalingCases),
                         [](const auto& info) { return std::to_string(info.param.PixelsPerInch) + "dpi"; });

TEST_F(Form1Test, TheLayoutGivesTheFormAndTheViewTheirStoredProperties) {
    WriteButton(4, 3);
    HeadlessApp h;
    h.App->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Form1->Name(), "Form1");
    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_EQ(Form1->Window()->Caption(), "Form1");
    EXPECT_TRUE(Form1->Window()->Resizable());
    EXPECT_EQ(Form1->Color(), 0xFF00000Fu);  // clBtnFace
    EXPECT_EQ(Form1->Font.Name, "Tahoma");
    EXPECT_EQ(Form1->Font.Charset, DEFAULT_CHARSET);
    EXPECT_EQ(Form1->Font.Color, 0xFF000008u);  // clWindowText
    EXPECT_EQ(Form1->Font.Style, 0);
    EXPECT_FALSE(Form1->OldCreateOrder);
    EXPECT_EQ(Form1->Position, TPosition::poDefaultPosOnly);
    EXPECT_EQ(Form1->BorderStyle, TFormBorderStyle::bsSizeable);
    EXPECT_EQ(Form1->BorderIcons, biSystemMenu | biMinimize | biMaximize);
    EXPECT_EQ(Form1->WindowState, TWindowState::wsNormal);
    EXPECT_FALSE(Form1->Visible());
    ASSERT_NE(Form1->ImageView1, nullptr);
    EXPECT_EQ(Form1->ImageView1->Name(), "ImageView1");
    EXPECT_EQ(Form1->ImageView1->Owner(), Form1);
    EXPECT_EQ(Form1->ImageView1->Parent(), Form1);
    EXPECT_EQ(Form1->ImageView1->Align(), TAlign::alClient);
    EXPECT_EQ(Form1->ImageView1->TabOrder(), 0);
    EXPECT_EQ(Form1->ComponentCount(), 1u);
    EXPECT_FALSE(Form1->Loading());
    EXPECT_FALSE(Form1->ImageView1->Loading());
    // The form has its (hidden) window; the view gets its own only when the form is shown.
    EXPECT_TRUE(Form1->WindowAllocated());
    EXPECT_FALSE(Form1->Window()->Visible());
    EXPECT_FALSE(Form1->ImageView1->HandleAllocated());
    EXPECT_EQ(h.App->MainForm(), Form1);
}

TEST_F(Form1Test, FormCreateLoadsTheButtonIntoANewLayerOverABlackPixel) {
    WriteButton(40, 30);
    HeadlessApp h;
    h.App->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    TImageView& view = *Form1->ImageView1;
    EXPECT_TRUE(h.System->ErrorBoxes().empty());
    EXPECT_EQ(view.Background(), clBlack);
    ASSERT_EQ(view.LayersCount(), 2);
    EXPECT_EQ(view.LayersCurrent(), 1);
    // Background set before the reset: the remaining background pixel is black, not clBtnFace.
    TIVBitmap* background = LayerBitmap(view, 0);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->Width(), 1);
    EXPECT_EQ(background->Height(), 1);
    EXPECT_EQ(PixelOf(*background, 0, 0), (TRGB{0, 0, 0}));
    // The layer appended before the I/O component was requested received the picture.
    TIVBitmap* picture = LayerBitmap(view, 1);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Width(), 40);
    ASSERT_EQ(picture->Height(), 30);
    EXPECT_EQ(PixelOf(*picture, 7, 5), (TRGB{0x80, 5, 7}));
    EXPECT_EQ(view.Layer(1)->PosX, 0);
    EXPECT_EQ(view.Layer(1)->PosY, 0);
    EXPECT_EQ(view.InputOutput()->TargetBitmap(), picture);
    EXPECT_EQ(view.Zoom(), 100.0);
}

TEST_F(Form1Test, AMissingButtonShowsTheOpenErrorAndLeavesABlackWindow) {
    HeadlessApp h;
    h.App->SetTitle("picview");
    h.App->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    ASSERT_EQ(h.System->ErrorBoxes().size(), 1u);
    EXPECT_EQ(h.System->ErrorBoxes()[0].Title, "picview");
    EXPECT_EQ(h.System->ErrorBoxes()[0].Text,
              "Cannot open file \"" + testfs::InWorkingDirectory("Btn.png") + "\". " + testfs::OpenErrorText(ENOENT));
    EXPECT_EQ(h.App->MainForm(), Form1);
    TImageView& view = *Form1->ImageView1;
    ASSERT_EQ(view.LayersCount(), 2);
    TIVBitmap* layer = LayerBitmap(view, 1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Width(), 1);
    EXPECT_EQ(layer->Height(), 1);
    EXPECT_EQ(PixelOf(*layer, 0, 0), (TRGB{0, 0, 0}));

    Form1->Show();
    Form1->UpdateWindow();
    auto* window = static_cast<os::HeadlessWindow*>(Form1->Window());
    ASSERT_EQ(window->PresentCount(), 1);
    for (int32_t y = 1; y < 461; y += 23)
        for (int32_t x = 1; x < 524; x += 29) ASSERT_EQ(window->PresentedPixel(x, y), 0u) << x << "," << y;
}

// A file named on the command line takes Btn.png's place on the same road: the same recognition
// and the same failures, and the open error names the file that was given.
struct GivenFileCase {
    const char* Name;
    const char* FileName;                  // handed to the form
    std::optional<std::vector<uint8_t>> Content;  // none: the file does not exist
    bool ErrorBox;
    int32_t Width, Height;  // of the layer afterwards
};

void PrintTo(const GivenFileCase& c, std::ostream* os) { *os << c.Name; }

std::vector<uint8_t> DamagedHeader() {
    // A flipped bit in the header's width: its checksum no longer matches, and libpng stops before
    // anything is allocated.
    auto png = fixture::Encode(CoordinatePicture(40, 30));
    png[16 + 3] ^= 0x01;
    return png;
}

const GivenFileCase kGivenFileCases[] = {
    {"APictureInAnotherFolder", "other pictures/\xC3\xA9t\xC3\xA9 1.png", fixture::Encode(CoordinatePicture(40, 30)),
     false, 40, 30},
    {"APngWithAnotherExtensionByContent", "other pictures/picture.dat", fixture::Encode(CoordinatePicture(40, 30)),
     false, 40, 30},
    {"ADamagedFile", "other pictures/damaged.png", DamagedHeader(), false, 1, 1},
    {"AMissingFile", "missing picture.png", std::nullopt, true, 1, 1},
};

class GivenFileTest : public Form1Test, public ::testing::WithParamInterface<GivenFileCase> {};

TEST_P(GivenFileTest, TakesTheButtonsRoad) {
    const GivenFileCase& c = GetParam();
    WriteButton(4, 3);  // present, but not the file asked for
    std::filesystem::create_directory("other pictures");
    if (c.Content) fixture::WriteFile(c.FileName, *c.Content);
    HeadlessApp h;
    h.App->SetTitle("picview");
    h.App->CreateForm(Form1, std::string(c.FileName));
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(Form1->PictureFile(), c.FileName);
    EXPECT_EQ(Form1->Caption(), "Form1");
    if (c.ErrorBox) {
        ASSERT_EQ(h.System->ErrorBoxes().size(), 1u);
        EXPECT_EQ(h.System->ErrorBoxes()[0].Text, "Cannot open file \"" + testfs::InWorkingDirectory(c.FileName) +
                                                      "\". " + testfs::OpenErrorText(ENOENT));
    } else {
        EXPECT_TRUE(h.System->ErrorBoxes().empty());
    }
    TIVBitmap* layer = LayerBitmap(*Form1->ImageView1, 1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Width(), c.Width);
    EXPECT_EQ(layer->Height(), c.Height);
    if (c.Width == 40) {
        EXPECT_EQ(PixelOf(*layer, 7, 5), (TRGB{0x80, 5, 7}));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, GivenFileTest, ::testing::ValuesIn(kGivenFileCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The view draws a 1-pixel border; its client area starts inside it.
constexpr int32_t kViewBorder = 1;

// Where the picture's top-left corner lands in a form of the given client size.
std::pair<int32_t, int32_t> CornerIn(int32_t clientWidth, int32_t clientHeight) {
    const int32_t w = clientWidth - 2 * kViewBorder, h = clientHeight - 2 * kViewBorder;
    return {kViewBorder + (w - 1) / 2, kViewBorder + (h - 1) / 2};
}

os::Event EventOf(os::Event::Type kind, int32_t x = 0, int32_t y = 0) {
    os::Event e;
    e.Kind = kind;
    e.X = x;
    e.Y = y;
    return e;
}

TEST_F(Form1Test, ShownTheViewDrawsThePictureAtTheCentreAndFollowsResizeWheelAndDelete) {
    WriteButton(300, 260);  // wider and taller than half the view: cut off at the edges
    HeadlessApp h;
    h.App->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    TImageView& view = *Form1->ImageView1;
    auto* window = static_cast<os::HeadlessWindow*>(Form1->Window());

    Form1->Show();
    EXPECT_TRUE(view.HandleAllocated());
    Form1->UpdateWindow();
    ASSERT_EQ(window->PresentCount(), 1);
    auto [cx, cy] = CornerIn(525, 462);
    EXPECT_EQ(window->PresentedPixel(cx, cy), CoordinatePixel(0, 0));
    EXPECT_EQ(window->PresentedPixel(cx - 1, cy), 0u);
    EXPECT_EQ(window->PresentedPixel(cx, cy - 1), 0u);
    EXPECT_EQ(window->PresentedPixel(cx + 17, cy + 9), CoordinatePixel(17, 9));
    // The last column and row inside the border still show the picture: it is cut off there.
    EXPECT_EQ(window->PresentedPixel(523, cy + 3), CoordinatePixel(523 - cx, 3));
    EXPECT_EQ(window->PresentedPixel(cx + 2, 460), CoordinatePixel(2, 460 - cy));

    // Nothing changed: no repaint.
    Form1->UpdateWindow();
    EXPECT_EQ(window->PresentCount(), 1);

    // The user resizes the window: the view follows and the corner stays at the centre.
    window->SetClientSize(401, 301);
    Form1->HandleWindowEvent(EventOf(os::Event::Type::Resized, 401, 301));
    EXPECT_EQ(view.BoundsRect(), (TRect{0, 0, 401, 301}));
    Form1->UpdateWindow();
    ASSERT_EQ(window->PresentCount(), 2);
    std::tie(cx, cy) = CornerIn(401, 301);
    EXPECT_EQ(window->PresentedPixel(cx, cy), CoordinatePixel(0, 0));
    EXPECT_EQ(window->PresentedPixel(cx - 1, cy - 1), 0u);

    // The wheel does nothing until a click has given the view the focus.
    os::Event wheel = EventOf(os::Event::Type::MouseWheel, 200, 150);
    wheel.WheelSteps = 1;
    Form1->HandleWindowEvent(wheel);
    EXPECT_EQ(view.Zoom(), 100.0);
    Form1->HandleWindowEvent(EventOf(os::Event::Type::MouseDown, 50, 50));
    EXPECT_EQ(Form1->ActiveControl(), &view);
    EXPECT_TRUE(view.Focused());
    EXPECT_EQ(view.Zoom(), 100.0);  // the click itself zooms nothing
    Form1->HandleWindowEvent(wheel);  // away from the user: out
    EXPECT_EQ(view.Zoom(), 92.0);
    wheel.WheelSteps = -1;
    Form1->HandleWindowEvent(wheel);  // towards the user: in, by max(1, round(8% of 92)) = 7
    EXPECT_EQ(view.Zoom(), 99.0);

    // Delete removes the picture layer: black remains.
    os::Event key = EventOf(os::Event::Type::KeyDown);
    key.KeyCode = os::Key::Delete;
    Form1->HandleWindowEvent(key);
    EXPECT_EQ(view.LayersCount(), 1);
    Form1->UpdateWindow();
    for (int32_t y = 1; y < 300; y += 7)
        for (int32_t x = 1; x < 400; x += 9) ASSERT_EQ(window->PresentedPixel(x, y), 0u) << x << "," << y;
}

TEST_F(Form1Test, TheCornerSitsAtTheCentreForOddAndEvenClientSizes) {
    WriteButton(20, 20);
    HeadlessApp h;
    h.App->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    Form1->Show();
    auto* window = static_cast<os::HeadlessWindow*>(Form1->Window());
    const std::pair<int32_t, int32_t> sizes[] = {{100, 80}, {101, 81}, {102, 83}, {7, 9}};
    for (const auto& [w, hgt] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(hgt));
        window->SetClientSize(w, hgt);
        Form1->HandleWindowEvent(EventOf(os::Event::Type::Resized, w, hgt));
        Form1->UpdateWindow();
        const auto [cx, cy] = CornerIn(w, hgt);
        EXPECT_EQ(window->PresentedPixel(cx, cy), CoordinatePixel(0, 0));
        EXPECT_EQ(window->PresentedPixel(cx - 1, cy), 0u);
        EXPECT_EQ(window->PresentedPixel(cx, cy - 1), 0u);
    }
}

TEST_F(Form1Test, RunClosesNormallyAfterTheMissingButtonBox) {
    HeadlessApp h;
    h.App->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    const uint32_t id = Form1->Window()->Id();
    size_t boxesBeforeLoop = 0;
    bool shownAtClose = false;
    h.System->OnEvent = [&](const os::Event&) {
        boxesBeforeLoop = h.System->ErrorBoxes().size();
        shownAtClose = Form1->Window()->Visible();
    };
    os::Event close = EventOf(os::Event::Type::CloseRequested);
    close.WindowId = id;
    h.System->PushEvent(close);
    h.App->Run();
    EXPECT_EQ(boxesBeforeLoop, 1u);
    EXPECT_TRUE(shownAtClose);
    EXPECT_EQ(h.App->ComponentCount(), 0u);
    EXPECT_EQ(h.App->ExitCode(), 0);
}

}  // namespace
}  // namespace shelltest
