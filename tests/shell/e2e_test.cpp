// The viewer end to end: picview started in a folder of its own on an Xvfb server of the test's
// own, seen and driven from outside the way a user and a window manager would. Built twice: for
// the Linux viewer, and (PICVIEW_UNDER_WINE) for picview.exe of the Windows build under Wine, with
// the cases only Windows has: its taskbar styles, a "show maximised" start and the same pixels as
// the Linux window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include "tests/support/png_fixture.h"
#include "x11_session.h"

namespace {

using e2e::XSession;

#ifdef PICVIEW_UNDER_WINE
constexpr const char* kWine = "/usr/bin/wine";
// Wine's settings for every start: the build's own prefix (made once per test run), no debug
// output, no prompts to install Wine's .NET and HTML engines.
const std::vector<std::string> kWineEnvironment = {"WINEPREFIX=" PICVIEW_WINE_PREFIX, "WINEDEBUG=-all",
                                                   "WINEDLLOVERRIDES=mscoree,mshtml="};
// One server for every case: Wine's own server process and its desktop stay with the display
// they started on, for a few seconds after the last program ends.
XSession& SharedSession() {
    static XSession session;
    return session;
}

// Wine's server stays a while after its last program; the suite ends it with its own prefix.
class TWineServerStop : public ::testing::Environment {
public:
    void TearDown() override { e2e::RunTool({"wineserver", "-k"}, kWineEnvironment); }
};
const auto* const kWineServerStop = ::testing::AddGlobalTestEnvironment(new TWineServerStop);
#endif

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
#ifdef PICVIEW_UNDER_WINE
        if (!std::filesystem::exists(PICVIEW_EXECUTABLE))
            GTEST_SKIP() << PICVIEW_EXECUTABLE << " is missing: scripts/build-windows builds it";
        if (!std::filesystem::exists(kWine)) GTEST_SKIP() << "Wine is not installed: scripts/deps.sh windows installs it";
#endif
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

    std::vector<std::string> DisplayEnv() const {
        std::vector<std::string> env = {"DISPLAY=" + X.DisplayName()};
#ifdef PICVIEW_UNDER_WINE
        env.insert(env.end(), kWineEnvironment.begin(), kWineEnvironment.end());
#endif
        return env;
    }

    // maximised: started with the request to show the window maximised (Windows only).
    void StartViewer(bool maximised = false) {
#ifdef PICVIEW_UNDER_WINE
        std::vector<std::string> argv = {kWine, PICVIEW_EXECUTABLE};
        // start /d: Wine's start would otherwise run the program in a directory of its own choice.
        std::string windowsDir = "Z:" + Dir;
        std::replace(windowsDir.begin(), windowsDir.end(), '/', '\\');
        if (maximised) argv = {kWine, "start", "/wait", "/max", "/d", windowsDir, "/unix", PICVIEW_EXECUTABLE};
#else
        (void)maximised;
        std::vector<std::string> argv = {PICVIEW_EXECUTABLE};
#endif
        // The sanitizer build's leak check must not count what X11 and SDL keep until exit.
        std::vector<std::string> env = DisplayEnv();
        env.push_back("LSAN_OPTIONS=suppressions=" PICVIEW_LSAN_SUPP);
        Viewer = std::make_unique<e2e::Process>(argv, Dir, env, Dir + "/output.txt");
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

#ifdef PICVIEW_UNDER_WINE
    XSession& X = SharedSession();
#else
    XSession X;
#endif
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

#ifdef PICVIEW_UNDER_WINE
// Wine's screen resolution (the registry value its display settings write) for one test.
class TScreenResolution {
public:
    TScreenResolution(int dpi, std::function<bool(const std::vector<std::string>&)> tool) : FTool(std::move(tool)) {
        FSet = FTool({kWine, "reg", "add", kKey, "/v", "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"});
    }
    ~TScreenResolution() { FTool({kWine, "reg", "delete", kKey, "/v", "LogPixels", "/f"}); }
    bool Set() const { return FSet; }

private:
    static constexpr const char* kKey = "HKCU\\Control Panel\\Desktop";
    std::function<bool(const std::vector<std::string>&)> FTool;
    bool FSet = false;
};
#endif

TEST_F(EndToEndTest, ALogicalResolutionOf144ScalesTheClientSizeButNotThePicture) {
#ifdef PICVIEW_UNDER_WINE
    TScreenResolution dpi(144, [this](const std::vector<std::string>& argv) { return Tool(argv); });
    ASSERT_TRUE(dpi.Set()) << "wine reg failed";
#else
    ASSERT_TRUE(Tool({"xrdb", "-merge"}, "Xft.dpi: 144\n")) << "xrdb failed";
#endif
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

#ifdef PICVIEW_UNDER_WINE
// The main window has its own taskbar button: it is owned by the hidden application window (so
// it would have none without WS_EX_APPWINDOW), and Wine tells the desktop not to skip it.
TEST_F(EndToEndTest, TheMainWindowHasItsOwnTaskbarButton) {
    fixture::WriteFile(Dir + "/Btn.png", KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(X.Dpy(), window, &owner)) << "the main window has no owner";
    const auto state = X.AtomNames(window, "_NET_WM_STATE");
    EXPECT_EQ(std::count(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), 0);
    EXPECT_EQ(X.AtomNames(window, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    // The hidden application window never shows.
    for (const auto& t : X.TopLevels()) {
        if (t.Id == owner) {
            EXPECT_FALSE(t.Viewable);
        }
    }
    CloseAndExpectNormalExit(window);
}

// Started with the request to show it maximised, the window asks the desktop for the maximised
// state; sized as a window manager then does, its view shows the corner at the new centre.
TEST_F(EndToEndTest, AShowMaximisedStartOpensTheWindowMaximised) {
    fixture::WriteFile(Dir + "/Btn.png", KnownPicture());
    StartViewer(true);
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const auto state = X.AtomNames(window, "_NET_WM_STATE");
    EXPECT_EQ(std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"), 1);
    EXPECT_EQ(std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT"), 1);
    // There is no window manager on the test's server: play its part (within the screen, where
    // the window can be captured).
    X.Resize(window, 1200, 960);
    const auto corner = Corner(1200, 960);
    const int32_t cx = corner.first, cy = corner.second;
    const auto image = CaptureWhen(window, [&](const auto& i) {
        return i.Width == 1200 && i.Height == 960 && i.At(cx, cy) == PicturePixel(0, 0);
    });
    ASSERT_EQ(image.Width, 1200);
    ASSERT_EQ(image.Height, 960);
    EXPECT_EQ(image.At(cx, cy), PicturePixel(0, 0));
    EXPECT_EQ(image.At(cx - 1, cy - 1), 0u);
    CloseAndExpectNormalExit(window);
}

// A normal start makes no such request.
TEST_F(EndToEndTest, ANormalStartIsNotMaximised) {
    fixture::WriteFile(Dir + "/Btn.png", KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const auto state = X.AtomNames(window, "_NET_WM_STATE");
    EXPECT_EQ(std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"), 0);
    CloseAndExpectNormalExit(window);
}

// The bundled sample in the Wine window is, pixel for pixel, what the Linux window shows.
TEST_F(EndToEndTest, TheSampleLooksExactlyAsInTheLinuxWindow) {
    std::filesystem::copy_file(PICVIEW_SAMPLE_BTN, Dir + "/Btn.png");
    std::optional<XSession::Image> shots[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "Linux" : "Wine");
        if (i == 0) {
            std::vector<std::string> env = {"DISPLAY=" + X.DisplayName(), "LSAN_OPTIONS=suppressions=" PICVIEW_LSAN_SUPP};
            Viewer = std::make_unique<e2e::Process>(std::vector<std::string>{PICVIEW_LINUX_EXECUTABLE}, Dir, env,
                                                    Dir + "/output.txt");
        } else {
            StartViewer();
        }
        const Window window = WaitForMainWindow();
        ASSERT_NE(window, 0u);
        const auto corner = Corner(kClientWidth, kClientHeight);
        // The sample's top-left pixel is transparent: wait for a pixel inside the button.
        shots[i] = CaptureWhen(window, [&](const auto& image) { return image.At(corner.first + 20, corner.second + 20) != 0; });
        CloseAndExpectNormalExit(window);
    }
    ASSERT_EQ(shots[0]->Width, shots[1]->Width);
    ASSERT_EQ(shots[0]->Height, shots[1]->Height);
    size_t differing = 0, drawn = 0;
    for (size_t p = 0; p < shots[0]->Pixels.size(); ++p) {
        differing += shots[0]->Pixels[p] != shots[1]->Pixels[p];
        drawn += shots[1]->Pixels[p] != 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(drawn, 1000u) << "the sample was not drawn";
}
#endif

}  // namespace
