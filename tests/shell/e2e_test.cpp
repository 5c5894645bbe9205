// The viewer end to end: picview started in a folder of its own on an Xvfb server of the test's
// own, seen and driven from outside the way a user and a window manager would.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/support/viewer_e2e.h"

namespace {

using namespace e2e;

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!X.Started()) GTEST_SKIP() << X.Error();
        ASSERT_FALSE(Folder.Path().empty());
    }
    void TearDown() override {
        Viewer.reset();
        if (HasFailure()) std::cerr << "picview's output:\n" << Folder.Output() << "\n";
    }

    std::vector<std::string> DisplayEnv() const { return {"DISPLAY=" + X.DisplayName()}; }

    void StartViewer() { Viewer = e2e::StartViewer(Folder, DisplayEnv()); }

    Window WaitForMainWindow() {
        const auto window = X.WaitForWindowOf(Viewer->Pid(), "Form1");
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

    // The common start: the known picture as Btn.png, the viewer started, its window found and the
    // picture's corner shown at the centre. Returns the window (0 after a failure).
    Window ShowKnownPicture() {
        Folder.PutPicture(KnownPicture());
        StartViewer();
        const Window window = WaitForMainWindow();
        if (window == 0) return 0;
        const auto [cx, cy] = Corner(kClientWidth, kClientHeight);
        const auto image = CaptureWhen(window, [&](const auto& i) { return i.At(cx, cy) == PicturePixel(0, 0); });
        EXPECT_EQ(image.At(cx, cy), PicturePixel(0, 0)) << "the picture did not appear";
        return window;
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
    ScratchFolder Folder;
    std::unique_ptr<e2e::Process> Viewer;
};

TEST_F(EndToEndTest, ShowsTheButtonAtTheCentreOfAWindowCaptionedForm1) {
    const Window window = ShowKnownPicture();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(X.WindowName(window), "Form1");
    EXPECT_EQ(X.WindowSize(window), (std::pair<int32_t, int32_t>{kClientWidth, kClientHeight}));
    const auto image = X.Capture(window);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(KnownPictureMismatch(*image), "");
    CloseAndExpectNormalExit(window);
}

TEST_F(EndToEndTest, ALogicalResolutionOf144ScalesTheClientSizeButNotThePicture) {
    ASSERT_TRUE(Tool({"xrdb", "-merge"}, "Xft.dpi: 144\n")) << "xrdb failed";
    Folder.PutPicture(KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    // Font -11 -> -17 at 144 dpi, text height 13 -> 21: 525 x 462 scaled by 21/13.
    EXPECT_EQ(X.WindowSize(window), (std::pair<int32_t, int32_t>{848, 746}));
    const auto [cx, cy] = Corner(848, 746);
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
    const auto image = CaptureWhen(window, [](const auto& i) { return NonBlackInside(i).empty(); });
    EXPECT_EQ(NonBlackInside(image), "");
    CloseAndExpectNormalExit(window);
}

TEST_F(EndToEndTest, WheelStepsZoomAboutTheCornerAfterAClick) {
    const Window window = ShowKnownPicture();
    ASSERT_NE(window, 0u);
    const auto [cx, cy] = Corner(kClientWidth, kClientHeight);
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
    const Window window = ShowKnownPicture();
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    ASSERT_TRUE(Tool({"xdotool", "mousemove", "--window", id, "50", "50", "click", "1"}));
    ASSERT_TRUE(Tool({"xdotool", "windowfocus", "--sync", id}));
    ASSERT_TRUE(Tool({"xdotool", "key", "Delete"}));
    const auto image = CaptureWhen(window, [](const auto& i) { return NonBlackInside(i).empty(); });
    EXPECT_EQ(NonBlackInside(image), "");
    CloseAndExpectNormalExit(window);
}

TEST_F(EndToEndTest, ResizingKeepsTheCornerAtTheCentre) {
    const Window window = ShowKnownPicture();
    ASSERT_NE(window, 0u);
    X.Resize(window, 401, 301);
    const auto [nx, ny] = Corner(401, 301);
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

// A close the window manager sends, and the session's SIGTERM at logout, are honoured at once,
// every time: a lost one leaves a window that ignores its close button.
TEST_F(EndToEndTest, EveryCloseEndsTheViewerWithinASecond) {
    const struct {
        const char* Name;
        int Starts;
        std::function<void(Window)> End;
    } ways[] = {
        {"WM_DELETE_WINDOW", 100, [&](Window window) { X.SendDeleteWindow(window); }},
        {"SIGTERM", 30, [&](Window) { Viewer->Terminate(); }},
    };
    Folder.PutPicture(KnownPicture());
    for (const auto& way : ways)
        for (int i = 0; i < way.Starts; ++i) {
            SCOPED_TRACE(std::string(way.Name) + ", start " + std::to_string(i + 1));
            StartViewer();
            const Window window = WaitForMainWindow();
            ASSERT_NE(window, 0u);
            way.End(window);
            const auto status = Viewer->WaitForExit(std::chrono::seconds(1));
            ASSERT_TRUE(status.has_value()) << "picview was still running a second later";
            ASSERT_EQ(*status, 0);
        }
}

}  // namespace
