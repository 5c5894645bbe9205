// The viewer end to end: picview started in a folder of its own on an Xvfb server of the test's
// own, seen and driven from outside the way a user and a window manager would.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "tests/support/png_fixture.h"
#include "x11_session.h"

namespace {

using e2e::XSession;

// The window's client area is the view; the view draws a 1-pixel border inside it.
constexpr int32_t kViewBorder = 1;
// The layout's client size at 96 pixels per inch.
constexpr int32_t kClientWidth = 525;
constexpr int32_t kClientHeight = 462;
// The known picture: pixel (x, y) is red x, green y, blue 0x80; wider and taller than half the
// view, so the view cuts it off at its right and bottom edges.
constexpr uint32_t kPictureWidth = 300;
constexpr uint32_t kPictureHeight = 260;

uint32_t PicturePixel(uint32_t x, uint32_t y) { return (x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x80; }

std::vector<uint8_t> KnownPicture() {
    fixture::PngRecipe png;
    png.width = kPictureWidth;
    png.height = kPictureHeight;
    png.colorType = 2;
    png.rows.assign(kPictureHeight, std::vector<uint8_t>(kPictureWidth * 3));
    for (uint32_t y = 0; y < kPictureHeight; ++y)
        for (uint32_t x = 0; x < kPictureWidth; ++x) {
            png.rows[y][x * 3] = uint8_t(x);
            png.rows[y][x * 3 + 1] = uint8_t(y);
            png.rows[y][x * 3 + 2] = 0x80;
        }
    return fixture::Encode(png);
}

// Where the picture's top-left corner lands: the centre of the view's client area.
std::pair<int32_t, int32_t> Corner(int32_t clientWidth, int32_t clientHeight) {
    return {kViewBorder + (clientWidth - 2 * kViewBorder - 1) / 2, kViewBorder + (clientHeight - 2 * kViewBorder - 1) / 2};
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!X.Started()) GTEST_SKIP() << X.Error();
        char pattern[] = "/tmp/picview-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        Viewer.reset();
        if (HasFailure() && !Dir.empty() && std::filesystem::exists(Dir + "/output.txt")) {
            const auto out = fixture::ReadFile(Dir + "/output.txt");
            std::cerr << "picview's output:\n" << std::string(out.begin(), out.end()) << "\n";
        }
        std::error_code ignored;
        if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);
    }

    std::vector<std::string> DisplayEnv() const { return {"DISPLAY=" + X.DisplayName()}; }

    void StartViewer() {
        // The sanitizer build's leak check must not count what X11 and SDL keep until exit.
        Viewer = std::make_unique<e2e::Process>(
            std::vector<std::string>{PICVIEW_EXECUTABLE}, Dir,
            std::vector<std::string>{"DISPLAY=" + X.DisplayName(), "LSAN_OPTIONS=suppressions=" PICVIEW_LSAN_SUPP},
            Dir + "/output.txt");
    }

    Window WaitForMainWindow() {
        const auto window = X.WaitForWindow("Form1");
        EXPECT_TRUE(window.has_value()) << "no viewable window named Form1 appeared";
        return window.value_or(0);
    }

    // Polls captures until check accepts one; returns the last capture.
    XSession::Image CaptureWhen(Window window, const std::function<bool(const XSession::Image&)>& check) {
        XSession::Image last;
        e2e::PollUntil([&] {
            const auto image = X.Capture(window);
            if (!image) return false;
            last = *image;
            return check(last);
        });
        return last;
    }

    bool Tool(const std::vector<std::string>& argv, const std::string& input = "") {
        const auto status = e2e::RunTool(argv, DisplayEnv(), input);
        return status && *status == 0;
    }

    // Closes the window as a window manager would and expects a normal exit.
    void CloseAndExpectNormalExit(Window window) {
        X.SendDeleteWindow(window);
        const auto status = Viewer->WaitForExit();
        ASSERT_TRUE(status.has_value()) << "picview did not end after WM_DELETE_WINDOW";
        EXPECT_EQ(*status, 0);
    }

    XSession X;
    std::string Dir;
    std::unique_ptr<e2e::Process> Viewer;
};

// Every pixel inside the view's border is black.
::testing::AssertionResult AllBlackInside(const XSession::Image& image) {
    for (int32_t y = kViewBorder; y < image.Height - kViewBorder; ++y)
        for (int32_t x = kViewBorder; x < image.Width - kViewBorder; ++x)
            if (image.At(x, y) != 0)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << image.At(x, y);
    return ::testing::AssertionSuccess();
}

TEST_F(EndToEndTest, ShowsTheButtonAtTheCentreOfAWindowCaptionedForm1) {
    fixture::WriteFile(Dir + "/Btn.png", KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(X.WindowName(window), "Form1");
    EXPECT_EQ(X.WindowSize(window), (std::pair<int32_t, int32_t>{kClientWidth, kClientHeight}));

    const auto corner = Corner(kClientWidth, kClientHeight);
    const int32_t cx = corner.first, cy = corner.second;
    const auto image = CaptureWhen(window, [&](const auto& i) { return i.At(cx, cy) == PicturePixel(0, 0); });
    ASSERT_EQ(image.Width, kClientWidth);
    EXPECT_EQ(image.At(cx, cy), PicturePixel(0, 0));
    EXPECT_EQ(image.At(cx - 1, cy), 0u);
    EXPECT_EQ(image.At(cx, cy - 1), 0u);
    EXPECT_EQ(image.At(cx + 40, cy + 30), PicturePixel(40, 30));
    // Black at the top-left; the picture is cut off at the right and bottom edges.
    EXPECT_EQ(image.At(kViewBorder + 1, kViewBorder + 1), 0u);
    const int32_t right = kClientWidth - kViewBorder - 1, bottom = kClientHeight - kViewBorder - 1;
    EXPECT_EQ(image.At(right, cy + 5), PicturePixel(uint32_t(right - cx), 5));
    EXPECT_EQ(image.At(cx + 7, bottom), PicturePixel(7, uint32_t(bottom - cy)));
    EXPECT_EQ(image.At(kViewBorder + 1, bottom), 0u);

    CloseAndExpectNormalExit(window);
}

TEST_F(EndToEndTest, ALogicalResolutionOf144ScalesTheClientSizeButNotThePicture) {
    ASSERT_TRUE(Tool({"xrdb", "-merge"}, "Xft.dpi: 144\n")) << "xrdb failed";
    fixture::WriteFile(Dir + "/Btn.png", KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    // Font -11 -> -17 at 144 dpi, text height 13 -> 21: 525 x 462 scaled by 21/13.
    EXPECT_EQ(X.WindowSize(window), (std::pair<int32_t, int32_t>{848, 746}));
    const auto corner = Corner(848, 746);
    const int32_t cx = corner.first, cy = corner.second;
    const auto image = CaptureWhen(window, [&](const auto& i) { return i.At(cx, cy) == PicturePixel(0, 0); });
    EXPECT_EQ(image.At(cx, cy), PicturePixel(0, 0));
    EXPECT_EQ(image.At(cx + 1, cy + 1), PicturePixel(1, 1));  // 100 percent: one pixel per pixel
    EXPECT_EQ(image.At(cx - 1, cy), 0u);
    CloseAndExpectNormalExit(window);
}

TEST_F(EndToEndTest, WithoutTheButtonTheOpenErrorIsShownThenABlackWindow) {
    StartViewer();
    // SDL's own message box, titled with the application's title, before the main window shows.
    const auto box = X.WaitForWindow("picview");
    ASSERT_TRUE(box.has_value()) << "no message box appeared";
    bool mainWindowShown = false;
    for (const auto& t : X.TopLevels()) mainWindowShown |= t.Name == "Form1" && t.Viewable;
    EXPECT_FALSE(mainWindowShown);
    ASSERT_TRUE(Tool({"xdotool", "windowfocus", "--sync", std::to_string(*box)}));
    ASSERT_TRUE(Tool({"xdotool", "key", "Return"}));

    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const auto image = CaptureWhen(window, [](const auto& i) { return AllBlackInside(i); });
    EXPECT_TRUE(AllBlackInside(image));
    CloseAndExpectNormalExit(window);
}

TEST_F(EndToEndTest, WheelStepsZoomAboutTheCornerAfterAClick) {
    fixture::WriteFile(Dir + "/Btn.png", KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const auto corner = Corner(kClientWidth, kClientHeight);
    const int32_t cx = corner.first, cy = corner.second;
    CaptureWhen(window, [&](const auto& i) { return i.At(cx, cy) == PicturePixel(0, 0); });
    const std::string id = std::to_string(window);

    // The picture pixel shown 92 screen pixels right of the corner: 92 at 100 %, ~100 at 92 %.
    const auto redAt92 = [&](const XSession::Image& i) { return int((i.At(cx + 92, cy + 20) >> 16) & 0xFF); };
    ASSERT_TRUE(Tool({"xdotool", "mousemove", "--window", id, "50", "50", "click", "1"}));
    ASSERT_TRUE(Tool({"xdotool", "click", "4"}));  // away from the user: zoom out to 92 %
    auto image = CaptureWhen(window, [&](const auto& i) { return redAt92(i) >= 99; });
    EXPECT_NEAR(redAt92(image), 100, 1);
    EXPECT_EQ(image.At(cx, cy), PicturePixel(0, 0));  // the corner stays at the centre
    EXPECT_EQ(image.At(cx - 1, cy), 0u);

    ASSERT_TRUE(Tool({"xdotool", "click", "5"}));  // towards the user: zoom in by 7 to 99 %
    image = CaptureWhen(window, [&](const auto& i) { return redAt92(i) < 99; });
    EXPECT_NEAR(redAt92(image), 93, 1);
    EXPECT_EQ(image.At(cx, cy), PicturePixel(0, 0));
    CloseAndExpectNormalExit(window);
}

TEST_F(EndToEndTest, DeleteAfterAClickLeavesOnlyBlack) {
    fixture::WriteFile(Dir + "/Btn.png", KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const auto corner = Corner(kClientWidth, kClientHeight);
    const int32_t cx = corner.first, cy = corner.second;
    CaptureWhen(window, [&](const auto& i) { return i.At(cx, cy) == PicturePixel(0, 0); });
    const std::string id = std::to_string(window);
    ASSERT_TRUE(Tool({"xdotool", "mousemove", "--window", id, "50", "50", "click", "1"}));
    ASSERT_TRUE(Tool({"xdotool", "windowfocus", "--sync", id}));
    ASSERT_TRUE(Tool({"xdotool", "key", "Delete"}));
    const auto image = CaptureWhen(window, [](const auto& i) { return AllBlackInside(i); });
    EXPECT_TRUE(AllBlackInside(image));
    CloseAndExpectNormalExit(window);
}

TEST_F(EndToEndTest, ResizingKeepsTheCornerAtTheCentre) {
    fixture::WriteFile(Dir + "/Btn.png", KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const auto corner = Corner(kClientWidth, kClientHeight);
    const int32_t cx = corner.first, cy = corner.second;
    CaptureWhen(window, [&](const auto& i) { return i.At(cx, cy) == PicturePixel(0, 0); });

    X.Resize(window, 401, 301);
    const auto resizedCorner = Corner(401, 301);
    const int32_t nx = resizedCorner.first, ny = resizedCorner.second;
    const auto image = CaptureWhen(window, [&](const auto& i) {
        return i.Width == 401 && i.Height == 301 && i.At(nx, ny) == PicturePixel(0, 0);
    });
    ASSERT_EQ(image.Width, 401);
    ASSERT_EQ(image.Height, 301);
    EXPECT_EQ(image.At(nx, ny), PicturePixel(0, 0));
    EXPECT_EQ(image.At(nx - 1, ny - 1), 0u);
    EXPECT_EQ(image.At(399, ny + 2), PicturePixel(uint32_t(399 - nx), 2));
    CloseAndExpectNormalExit(window);
}

}  // namespace
