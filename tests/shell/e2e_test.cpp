// The viewer end to end: picview started in a folder of its own on an Xvfb server of the test's
// own, seen and driven from outside the way a user and a window manager would. Built twice: for
// the Linux viewer, and (PICVIEW_UNDER_WINE) for picview.exe of the Windows build under Wine, with
// the cases only Windows has: its taskbar styles, a "show maximised" start and the same pixels as
// the Linux window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "tests/support/png_fixture.h"
#include "tests/support/viewer_e2e.h"

namespace {

using namespace e2e;

#ifdef PICVIEW_UNDER_WINE
constexpr const char* kWine = "/usr/bin/wine";
// Wine's settings for every start: the build's own prefix (made once per test run), no debug
// output, no prompts to install Wine's .NET and HTML engines, and a UTF-8 locale: Wine turns the
// arguments into the UTF-16 command line, and the program's output back, by the locale's character
// set, which under the C locale mangles every name outside ASCII.
const std::vector<std::string> kWineEnvironment = {"WINEPREFIX=" PICVIEW_WINE_PREFIX, "WINEDEBUG=-all",
                                                   "WINEDLLOVERRIDES=mscoree,mshtml=", "LC_ALL=C.UTF-8"};
// One server for every case: Wine's own server process and its desktop stay with the display
// they started on, for a few seconds after the last program ends.
XSession& SharedSession() {
    static XSession session;
    return session;
}

// Wine's server stays a while after its last program; the suite ends it with its own prefix.
class TWineServerStop : public ::testing::Environment {
public:
    void TearDown() override { RunTool({"wineserver", "-k"}, kWineEnvironment); }
};
const auto* const kWineServerStop = ::testing::AddGlobalTestEnvironment(new TWineServerStop);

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

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!X.Started()) GTEST_SKIP() << X.Error();
#ifdef PICVIEW_UNDER_WINE
        if (!std::filesystem::exists(PICVIEW_WINDOWS_EXECUTABLE))
            GTEST_SKIP() << PICVIEW_WINDOWS_EXECUTABLE << " is missing: scripts/build-windows builds it";
        if (!std::filesystem::exists(kWine)) GTEST_SKIP() << "Wine is not installed: scripts/deps.sh windows installs it";
#endif
        ASSERT_FALSE(Folder.Path().empty());
    }
    void TearDown() override {
        Viewer.reset();
        if (HasFailure()) std::cerr << "picview's output:\n" << Folder.Output() << "\n";
    }

    std::vector<std::string> DisplayEnv() const {
        // Only the test's own X server: a Wayland session the tests run in would be taken first.
        std::vector<std::string> env = {"DISPLAY=" + X.DisplayName(), "WAYLAND_DISPLAY="};
#ifdef PICVIEW_UNDER_WINE
        env.insert(env.end(), kWineEnvironment.begin(), kWineEnvironment.end());
        // Wine's trace of the libraries it loads, in place of no output at all.
        if (TraceLoadedLibraries)
            std::replace(env.begin(), env.end(), std::string("WINEDEBUG=-all"), std::string("WINEDEBUG=+loaddll"));
#endif
        return env;
    }

#ifdef PICVIEW_UNDER_WINE
    // The name a Windows user gives for a file of the scratch folders: Wine's drive Z: is the root.
    static std::string SystemPath(const std::string& path) {
        std::string windowsPath = "Z:" + path;
        std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
        return windowsPath;
    }
    // maximised: started with the request to show the window maximised.
    void StartViewer(bool maximised = false, const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv = {kWine, PICVIEW_WINDOWS_EXECUTABLE};
        // start /d: Wine's start would otherwise run the program in a directory of its own choice.
        if (maximised)
            argv = {kWine, "start", "/wait", "/max", "/d", SystemPath(Folder.Path()),
                    "/unix", PICVIEW_WINDOWS_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Viewer = std::make_unique<Process>(argv, Folder.Path(), DisplayEnv(), Folder.OutputFile(), Folder.ErrorFile());
    }
#else
    static std::string SystemPath(const std::string& path) { return path; }
    void StartViewer(bool = false, const std::vector<std::string>& arguments = {}) {
        Viewer = e2e::StartViewer(Folder, DisplayEnv(), LeakCheck::On, arguments);
    }
#endif

    Window WaitForMainWindow() {
#ifdef PICVIEW_UNDER_WINE
        // Wine's windows carry the process id of whichever Wine process shows them (`start` runs
        // the viewer as a child); the cases run one viewer at a time, so the name tells.
        const auto window = X.WaitForWindow("Form1");
#else
        const auto window = X.WaitForWindowOf(Viewer->Pid(), "Form1");
#endif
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

    // Btn.png as the Linux viewer (wine false) or the Windows one shows it, captured once ready
    // accepts the capture; the viewer is then closed.
    std::optional<XSession::Image> CaptureShown(bool wine, const std::function<bool(const XSession::Image&)>& ready) {
        SCOPED_TRACE(wine ? "Wine" : "Linux");
#ifdef PICVIEW_UNDER_WINE
        if (wine)
            StartViewer();
        else
#endif
            Viewer = e2e::StartViewer(Folder, {"DISPLAY=" + X.DisplayName(), "WAYLAND_DISPLAY="});
        const Window window = WaitForMainWindow();
        if (window == 0) return std::nullopt;
        auto shot = CaptureWhen(window, ready);
        CloseAndExpectNormalExit(window);
        return shot;
    }

#ifdef PICVIEW_UNDER_WINE
    XSession& X = SharedSession();
    bool TraceLoadedLibraries = false;
#else
    XSession X;
#endif
    ScratchFolder Folder;
    std::unique_ptr<e2e::Process> Viewer;
};

#ifdef PICVIEW_UNDER_WINE
// Pixels of two captures of the same size that differ, and those of the second that are not black.
struct TCaptureComparison {
    size_t Differing = 0;
    size_t Drawn = 0;
};
TCaptureComparison CompareCaptures(const XSession::Image& a, const XSession::Image& b) {
    TCaptureComparison c;
    for (size_t p = 0; p < a.Pixels.size() && p < b.Pixels.size(); ++p) {
        c.Differing += a.Pixels[p] != b.Pixels[p];
        c.Drawn += b.Pixels[p] != 0;
    }
    return c;
}
#endif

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

// The desktop's logical resolution scales the form (font -11 at 96 dpi, text height 13): 144 dpi
// gives font -17, text height 21 and 525 x 462 scaled by 21/13; 192 dpi font -22, text height 27
// and 27/13. The picture stays at 100 percent: one picture pixel per device pixel.
TEST_F(EndToEndTest, ALogicalResolutionScalesTheClientSizeButNotThePicture) {
    const struct {
        int PixelsPerInch;
        int32_t ClientWidth, ClientHeight;
    } cases[] = {{144, 848, 746}, {192, kClientWidthAt192, kClientHeightAt192}};
    Folder.PutPicture(KnownPicture());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.PixelsPerInch) + " dpi");
#ifdef PICVIEW_UNDER_WINE
        TScreenResolution dpi(c.PixelsPerInch, [this](const std::vector<std::string>& argv) { return Tool(argv); });
        ASSERT_TRUE(dpi.Set()) << "wine reg failed";
#else
        ASSERT_TRUE(Tool({"xrdb", "-merge"}, "Xft.dpi: " + std::to_string(c.PixelsPerInch) + "\n")) << "xrdb failed";
#endif
        StartViewer();
        const Window window = WaitForMainWindow();
        ASSERT_NE(window, 0u);
        EXPECT_EQ(X.WindowSize(window), (std::pair<int32_t, int32_t>{c.ClientWidth, c.ClientHeight}));
        const auto image = CaptureWhen(window, [&](const auto& i) {
            return KnownPictureMismatch(i, c.ClientWidth, c.ClientHeight).empty();
        });
        EXPECT_EQ(KnownPictureMismatch(image, c.ClientWidth, c.ClientHeight), "");
        CloseAndExpectNormalExit(window);
    }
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

// The scroll bars of the view: the zoomed 1 x 1 canvas outgrows the 523 x 460 client after 80 wheel
// steps towards the user (475 pixels: the vertical bar) and 81 (514, wider than the 506 beside that
// bar: the horizontal one too). Dragging the horizontal thumb to the left scrolls to the start.
TEST_F(EndToEndTest, ScrollBarsAppearWhenTheZoomedCanvasOutgrowsTheViewAndTheThumbDrags) {
    constexpr uint32_t kTrack = 0xF0F0F0, kThumb = 0xCDCDCD;
    const auto bar = [](uint32_t p) { return p == kTrack || p == kThumb; };
    const Window window = ShowKnownPicture();
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    ASSERT_TRUE(Tool({"xdotool", "mousemove", "--window", id, "50", "50", "click", "1"}));
    ASSERT_TRUE(Tool({"xdotool", "click", "--repeat", "79", "--delay", "2", "5"}));
    // 79 steps: 44027 %, the canvas 440 pixels wide from x = 1 + 41, no bars yet.
    auto image = CaptureWhen(window, [&](const auto& i) { return i.At(41, 200) == 0 && i.At(42, 200) == PicturePixel(0, 0); });
    EXPECT_EQ(image.At(42, 200), PicturePixel(0, 0)) << "the wheel did not zoom to 44027 %";
    EXPECT_FALSE(bar(image.At(515, 200)));
    EXPECT_FALSE(bar(image.At(200, 452)));

    ASSERT_TRUE(Tool({"xdotool", "click", "5"}));
    image = CaptureWhen(window, [&](const auto& i) { return bar(i.At(515, 200)); });
    EXPECT_TRUE(bar(image.At(515, 200))) << "no vertical bar at 475 pixels";
    EXPECT_FALSE(bar(image.At(200, 452))) << "a horizontal bar while 475 fits beside the vertical one";

    ASSERT_TRUE(Tool({"xdotool", "click", "5"}));
    // 514 in 506: range 8, centred at 4; the thumb 464 long at 22..486 of the track 18..490.
    image = CaptureWhen(window, [&](const auto& i) { return bar(i.At(200, 452)); });
    ASSERT_TRUE(bar(image.At(200, 452))) << "no horizontal bar at 514 pixels";
    EXPECT_EQ(image.At(515, 452), kTrack) << "the corner between the bars";
    EXPECT_EQ(image.At(19, 452), kTrack);
    EXPECT_EQ(image.At(484, 452), kThumb);

    ASSERT_TRUE(Tool({"xdotool", "mousemove", "--window", id, "250", "452", "mousedown", "1", "mousemove", "--window", id,
                      "150", "452", "mouseup", "1"}));
    image = CaptureWhen(window, [&](const auto& i) { return i.At(19, 452) == kThumb; });
    EXPECT_EQ(image.At(19, 452), kThumb) << "the thumb did not follow the drag to the start";
    EXPECT_EQ(image.At(484, 452), kTrack);
    EXPECT_EQ(image.At(42, 200), PicturePixel(0, 0)) << "the canvas shows the picture's first pixel";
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

#ifndef PICVIEW_UNDER_WINE
// A close the window manager sends, and the session's SIGTERM at logout, are honoured at once,
// every time: a lost one leaves a window that ignores its close button. (Under Wine each start
// takes seconds; every Wine case ends with a close instead.)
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

#endif

#ifdef PICVIEW_UNDER_WINE
// The main window has its own taskbar button: it is owned by the hidden application window (so
// it would have none without WS_EX_APPWINDOW), and Wine tells the desktop not to skip it.
TEST_F(EndToEndTest, TheMainWindowHasItsOwnTaskbarButton) {
    Folder.PutPicture(KnownPicture());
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
    Folder.PutPicture(KnownPicture());
    StartViewer(true);
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const auto state = X.AtomNames(window, "_NET_WM_STATE");
    EXPECT_EQ(std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"), 1);
    EXPECT_EQ(std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT"), 1);
    // There is no window manager on the test's server: play its part (within the screen, where
    // the window can be captured).
    X.Resize(window, 1200, 960);
    const auto [cx, cy] = Corner(1200, 960);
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
    Folder.PutPicture(KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const auto state = X.AtomNames(window, "_NET_WM_STATE");
    EXPECT_EQ(std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"), 0);
    CloseAndExpectNormalExit(window);
}

// The bundled sample in the Wine window is, pixel for pixel, what the Linux window shows.
TEST_F(EndToEndTest, TheSampleLooksExactlyAsInTheLinuxWindow) {
    std::filesystem::copy_file(PICVIEW_SAMPLE_BTN, Folder.Path() + "/Btn.png");
    const auto [cx, cy] = Corner(kClientWidth, kClientHeight);
    // The sample's top-left pixel is transparent: wait for a pixel inside the button.
    const auto ready = [&](const XSession::Image& image) { return image.At(cx + 20, cy + 20) != 0; };
    const auto onLinux = CaptureShown(false, ready);
    const auto underWine = CaptureShown(true, ready);
    ASSERT_TRUE(onLinux && underWine);
    ASSERT_EQ(onLinux->Width, underWine->Width);
    ASSERT_EQ(onLinux->Height, underWine->Height);
    const TCaptureComparison c = CompareCaptures(*onLinux, *underWine);
    EXPECT_EQ(c.Differing, 0u);
    EXPECT_GT(c.Drawn, 1000u) << "the sample was not drawn";
}

// PngSuite pictures of every colour type, depth, interlacing and transparency look in the Wine
// window exactly as in the Linux window, both viewers decoding through the fast engine beside
// them (Wine's trace of loaded libraries names imgext-mp.dll).
TEST_F(EndToEndTest, PngSuitePicturesLookExactlyAsInTheLinuxWindowThroughTheFastEngine) {
    if (!std::filesystem::is_directory(PNGSUITE_DIR))
        GTEST_SKIP() << "PngSuite not found at " PNGSUITE_DIR " (../shared/pngsuite)";
    const auto fastEngine = std::filesystem::path(PICVIEW_WINDOWS_EXECUTABLE).parent_path() / "imgext-mp.dll";
    if (!std::filesystem::exists(fastEngine))
        GTEST_SKIP() << fastEngine << " is missing: the Windows build has no fast engine";
    const char* files[] = {"basn0g01.png", "basn0g02.png", "basn0g16.png", "basn2c16.png", "basn3p01.png",
                           "basn3p04.png", "basn4a16.png", "basn6a08.png", "basi6a16.png", "tbrn2c08.png",
                           "tbbn3p08.png", "PngSuite.png"};
    const auto [cx, cy] = Corner(kClientWidth, kClientHeight);
    // Every one of these has a pixel that is not black among its top-left 32 x 32.
    const auto ready = [&](const XSession::Image& image) {
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x)
                if (image.At(cx + x, cy + y) != 0) return true;
        return false;
    };
    TraceLoadedLibraries = true;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::filesystem::copy_file(std::string(PNGSUITE_DIR) + "/" + file, Folder.Path() + "/Btn.png",
                                   std::filesystem::copy_options::overwrite_existing);
        const auto onLinux = CaptureShown(false, ready);
        const auto underWine = CaptureShown(true, ready);
        ASSERT_TRUE(onLinux && underWine);
        EXPECT_NE(Folder.Output().find("imgext-mp.dll"), std::string::npos) << "the Windows viewer did not load the fast engine";
        ASSERT_EQ(onLinux->Width, underWine->Width);
        ASSERT_EQ(onLinux->Height, underWine->Height);
        const TCaptureComparison c = CompareCaptures(*onLinux, *underWine);
        EXPECT_EQ(c.Differing, 0u);
        EXPECT_GT(c.Drawn, 0u);
    }
}

// Runs the Windows build's helper that moves the viewer's window to monitors of these resolutions
// one after the other, as a per-monitor aware Windows desktop would.
bool MoveToResolutions(const std::vector<std::string>& env, const std::vector<int>& dpis) {
    std::vector<std::string> argv = {kWine, PICVIEW_DPI_MESSAGE, "Form1"};
    for (int dpi : dpis) argv.push_back(std::to_string(dpi));
    const auto status = e2e::RunTool(argv, env);
    return status && *status == 0;
}

// After a move the window has the size a start at that resolution gives (the Linux window's), the
// picture 1:1 with its corner at the new centre; twenty crossings end at the size they began at.
TEST_F(EndToEndTest, AMoveToAMonitorOfAnotherDensityRescalesTheWindowNotThePicture) {
    if (!std::filesystem::exists(PICVIEW_DPI_MESSAGE))
        GTEST_SKIP() << PICVIEW_DPI_MESSAGE << " is missing: scripts/build-windows --tests builds it";
    const Window window = ShowKnownPicture();
    ASSERT_NE(window, 0u);
    const struct {
        int Dpi;
        int32_t Width, Height;
    } moves[] = {{144, 848, 746},
                 {192, kClientWidthAt192, kClientHeightAt192},
                 {120, 687, 604},
                 {96, kClientWidth, kClientHeight}};
    for (const auto& m : moves) {
        SCOPED_TRACE(std::to_string(m.Dpi) + " dpi");
        ASSERT_TRUE(MoveToResolutions(DisplayEnv(), {m.Dpi}));
        const auto image =
            CaptureWhen(window, [&](const auto& i) { return KnownPictureMismatch(i, m.Width, m.Height).empty(); });
        EXPECT_EQ(KnownPictureMismatch(image, m.Width, m.Height), "");
    }
    std::vector<int> crossings;
    for (int i = 0; i < 20; ++i) crossings.insert(crossings.end(), {i % 2 ? 144 : 192, 96});
    ASSERT_TRUE(MoveToResolutions(DisplayEnv(), crossings));
    // The last move's size may be reported after an earlier one's: wait for the whole picture.
    const auto image = CaptureWhen(window, [](const auto& i) { return KnownPictureMismatch(i).empty(); });
    EXPECT_EQ(KnownPictureMismatch(image), "");
    CloseAndExpectNormalExit(window);
}

// Started at 192 dpi, moved to a 96-dpi monitor and back, the window has the start size of each.
TEST_F(EndToEndTest, AStartAt192DpiThenAMoveTo96AndBack) {
    if (!std::filesystem::exists(PICVIEW_DPI_MESSAGE))
        GTEST_SKIP() << PICVIEW_DPI_MESSAGE << " is missing: scripts/build-windows --tests builds it";
    TScreenResolution dpi(192, [this](const std::vector<std::string>& argv) { return Tool(argv); });
    ASSERT_TRUE(dpi.Set()) << "wine reg failed";
    Folder.PutPicture(KnownPicture());
    StartViewer();
    const Window window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    const struct {
        int MoveTo;  // 0: the start itself
        int32_t Width, Height;
    } steps[] = {{0, kClientWidthAt192, kClientHeightAt192}, {96, kClientWidth, kClientHeight},
                 {192, kClientWidthAt192, kClientHeightAt192}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.MoveTo ? "moved to " + std::to_string(step.MoveTo) + " dpi" : std::string("started"));
        if (step.MoveTo) {
            ASSERT_TRUE(MoveToResolutions(DisplayEnv(), {step.MoveTo}));
        }
        const auto image = CaptureWhen(
            window, [&](const auto& i) { return KnownPictureMismatch(i, step.Width, step.Height).empty(); });
        EXPECT_EQ(KnownPictureMismatch(image, step.Width, step.Height), "");
    }
    CloseAndExpectNormalExit(window);
}
#endif

// --- The command line ----------------------------------------------------------------------------
// The real executable started as a user would, with each kind of argument list. The working
// directory holds a Btn.png that is not the known picture, so a start that fell back to it shows.

struct CommandLineCase {
    const char* Name;
    // "<other>" stands for the other folder, named as this system names it.
    std::vector<std::string> Arguments;
    enum class TOutcome { Picture, OpenErrorThenBlack, Black, Refused, Printed } Outcome;
    const char* Part;  // Refused: in the line on stderr; Printed: on stdout
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.Name; }

using TOutcome = CommandLineCase::TOutcome;
// A folder beside the working directory whose name needs quoting and UTF-8.
constexpr const char* kOtherFolder = "other pictures \xC3\xA9t\xC3\xA9";

const CommandLineCase kCommandLineCases[] = {
    {"APictureInAnotherFolder", {"<other>/a b \xE2\x98\x80.png"}, TOutcome::Picture, ""},
    {"ALeadingDashAfterTheEnd", {"--", "-dash.png"}, TOutcome::Picture, ""},
    {"AMissingFile", {"<other>/missing.png"}, TOutcome::OpenErrorThenBlack, ""},
    {"ADamagedFile", {"<other>/damaged.png"}, TOutcome::Black, ""},
    {"TwoFiles", {"<other>/a b \xE2\x98\x80.png", "Btn.png"}, TOutcome::Refused,
     "one file at a time, but 2 were given"},
    {"AnUnknownOption", {"--zoom"}, TOutcome::Refused, "unknown option \"--zoom\""},
    {"ALeadingDashWithoutTheEnd", {"-dash.png"}, TOutcome::Refused, "unknown option \"-dash.png\""},
    {"ADirectory", {"<other>"}, TOutcome::Refused, "is a directory"},
    {"Help", {"--help"}, TOutcome::Printed, "Usage: picview [--] [FILE]"},
    {"Version", {"--version"}, TOutcome::Printed, "picview 1."},
};

class CommandLineEndToEndTest : public EndToEndTest, public ::testing::WithParamInterface<CommandLineCase> {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (IsSkipped()) return;
        fixture::PngRecipe other;  // 64 x 64 of the fixture's pattern: not the known picture
        other.width = other.height = 64;
        Folder.PutPicture(fixture::Encode(other));
        const std::string folder = Folder.Path() + "/" + kOtherFolder;
        std::filesystem::create_directory(folder);
        fixture::WriteFile(folder + "/a b \xE2\x98\x80.png", KnownPicture());
        fixture::WriteFile(Folder.Path() + "/-dash.png", KnownPicture());
        // A flipped bit in the header's width: the checksum fails, nothing is read.
        auto damaged = KnownPicture();
        damaged[16 + 3] ^= 0x01;
        fixture::WriteFile(folder + "/damaged.png", damaged);
    }
    std::vector<std::string> Arguments() const {
        std::vector<std::string> arguments = GetParam().Arguments;
        for (auto& a : arguments)
            if (a.rfind("<other>", 0) == 0) a = SystemPath(Folder.Path() + "/" + kOtherFolder + a.substr(7));
        return arguments;
    }
    bool MainWindowListed() {
        for (const auto& t : X.TopLevels())
            if (t.Name == "Form1" && t.Viewable) return true;
        return false;
    }
};

TEST_P(CommandLineEndToEndTest, DoesWhatTheArgumentsAsk) {
    const CommandLineCase& c = GetParam();
    StartViewer(false, Arguments());
    switch (c.Outcome) {
    case TOutcome::Picture: {
        // The load runs before the window shows, and an error box would hold the window back:
        // a window showing the picture means no box came first.
        const Window window = WaitForMainWindow();
        ASSERT_NE(window, 0u);
        const auto [cx, cy] = Corner(kClientWidth, kClientHeight);
        const auto image = CaptureWhen(window, [&](const auto& i) { return i.At(cx, cy) == PicturePixel(0, 0); });
        EXPECT_EQ(KnownPictureMismatch(image), "");
        EXPECT_EQ(X.WindowName(window), "Form1");
        CloseAndExpectNormalExit(window);
        break;
    }
    case TOutcome::OpenErrorThenBlack: {
        const auto box = X.WaitForWindow("picview");
        ASSERT_TRUE(box.has_value()) << "no message box appeared";
        EXPECT_FALSE(MainWindowListed());
        ASSERT_TRUE(Tool({"xdotool", "windowfocus", "--sync", std::to_string(*box)}));
        ASSERT_TRUE(Tool({"xdotool", "key", "Return"}));
        const Window window = WaitForMainWindow();
        ASSERT_NE(window, 0u);
        const auto image = CaptureWhen(window, [](const auto& i) {
            return i.Width > 0 && i.At(0, 0) == kViewBorderColor && NonBlackInside(i).empty();
        });
        EXPECT_EQ(NonBlackInside(image), "");
        CloseAndExpectNormalExit(window);
        break;
    }
    case TOutcome::Black: {
        const Window window = WaitForMainWindow();
        ASSERT_NE(window, 0u);
        // Once the view's border is drawn, the first paint is complete.
        const auto image =
            CaptureWhen(window, [](const auto& i) { return i.Width > 0 && i.At(0, 0) == kViewBorderColor; });
        EXPECT_EQ(NonBlackInside(image), "");
        CloseAndExpectNormalExit(window);
        break;
    }
    case TOutcome::Refused:
    case TOutcome::Printed: {
        const auto status = Viewer->WaitForExit();
        ASSERT_TRUE(status.has_value()) << "picview did not end";
        EXPECT_FALSE(MainWindowListed());
        const std::string out = Folder.StandardOutput(), err = Folder.StandardError();
        if (c.Outcome == TOutcome::Refused) {
            EXPECT_EQ(*status, 2);
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find(c.Part), std::string::npos) << err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
        } else {
            EXPECT_EQ(*status, 0);
            EXPECT_NE(out.find(c.Part), std::string::npos) << out;
            EXPECT_EQ(err, "");
        }
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineEndToEndTest, ::testing::ValuesIn(kCommandLineCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
