// The viewer on a Wayland compositor: a nested weston with its desktop shell, whose output the test
// captures through the X window that shows it, at scale 1 and at scale 2 (a dense screen). The
// picture must look exactly as on X11 in device pixels, the wheel and Delete must work, and the
// error box must appear, then a black window.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/support/child_processes.h"
#include "tests/support/viewer_e2e.h"
#include "tests/support/weston_session.h"

namespace {

using namespace e2e;

// An output density: the compositor's scale, and the client area the viewer must have there in
// device pixels (the form scaled as at 96 dpi times the scale).
struct Density {
    int32_t Scale;
    int32_t ClientWidth, ClientHeight;
};
const Density kDensities[] = {{1, kClientWidth, kClientHeight}, {2, kClientWidthAt192, kClientHeightAt192}};

// The output has room for the window, the box and the shell's panel, in logical pixels.
WestonSession::Options OutputFor(int32_t scale, bool xwayland = false) {
    return scale == 1 ? WestonSession::Options{.OutputWidth = 1024, .OutputHeight = 768, .Scale = 1, .XWayland = xwayland}
                      : WestonSession::Options{.OutputWidth = 800, .OutputHeight = 620, .Scale = scale, .XWayland = xwayland};
}

// The compositor, the viewer in it and their output, at one density.
class WaylandFixture : public ::testing::Test {
protected:
    explicit WaylandFixture(Density density) : FDensity(density) {}
    void SetUp() override { ASSERT_FALSE(Folder.Path().empty()); }

    // The compositor; false (and the test skipped) without one.
    bool StartCompositor(const WestonSession::Options& options) {
        Weston = std::make_unique<WestonSession>(options);
        return Weston->Started();
    }
    bool StartCompositor() { return StartCompositor(OutputFor(FDensity.Scale)); }
    void TearDown() override {
        Viewer.reset();
        if (HasFailure()) std::cerr << "picview's output:\n" << Folder.Output() << "\n";
    }

    void StartViewer() { StartViewer(Weston->ClientEnvironment()); }
    void StartViewer(const std::vector<std::string>& env) { Viewer = e2e::StartViewer(Folder, env, LeakCheck::Off); }

    // Polls the compositor's output until the viewer's client area (of the density's size) is found
    // and check accepts it; returns that area (empty when it never was) and where it lies.
    XSession::Image ClientAreaWhen(const std::function<bool(const XSession::Image&)>& check,
                                   std::pair<int32_t, int32_t>* origin = nullptr) {
        const Density d = FDensity;
        XSession::Image area;
        PollUntil([&] {
            const auto output = Weston->CaptureOutput();
            if (!output) return false;
            const auto found = FindClientArea(*output, d.ClientWidth, d.ClientHeight);
            if (!found) return false;
            if (origin) *origin = *found;
            area = Crop(*output, found->first, found->second, d.ClientWidth, d.ClientHeight);
            return check(area);
        });
        return area;
    }

    // The known picture as Btn.png and the viewer started with env; its client area once it shows
    // the picture exactly (empty when it never does), and where that area lies in the output.
    XSession::Image ShowKnownPicture(const std::vector<std::string>& env,
                                     std::pair<int32_t, int32_t>* origin = nullptr) {
        Folder.PutPicture(KnownPicture());
        StartViewer(env);
        MovePointerAside();
        return ClientAreaWhen([&](const auto& a) { return Mismatch(a).empty(); }, origin);
    }
    std::string Mismatch(const XSession::Image& area) const {
        return KnownPictureMismatch(area, FDensity.ClientWidth, FDensity.ClientHeight);
    }

    // Input to the compositor's output window, as a user's mouse and keyboard give it.
    bool Input(const std::vector<std::string>& xdotool) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), xdotool.begin(), xdotool.end());
        const auto status = RunTool(argv, {"DISPLAY=" + Weston->X().DisplayName()});
        return status && *status == 0;
    }
    std::string OutputId() const { return std::to_string(Weston->Output()); }

    // The compositor draws its pointer into the output; over the panel it hides no pixel of the view.
    void MovePointerAside() { Input({"mousemove", "--window", OutputId(), "0", "0"}); }

    // The session ends the viewer as at logout; SDL turns that into a quit.
    void EndAndExpectNormalExit() {
        Viewer->Terminate();
        const auto status = Viewer->WaitForExit();
        ASSERT_TRUE(status.has_value()) << "picview did not end on SIGTERM";
        EXPECT_EQ(*status, 0);
    }

    const Density FDensity;
    std::unique_ptr<WestonSession> Weston;
    ScratchFolder Folder;
    std::unique_ptr<Process> Viewer;
};

class WaylandTest : public WaylandFixture, public ::testing::WithParamInterface<Density> {
protected:
    WaylandTest() : WaylandFixture(GetParam()) {}
};

std::string DensityName(const ::testing::TestParamInfo<Density>& info) {
    return "Scale" + std::to_string(info.param.Scale);
}

// At scale 2 the form is scaled as at 192 dpi and drawn at device resolution: the picture one
// picture pixel per device pixel, not a doubled, smoothed copy.
TEST_P(WaylandTest, ShowsTheKnownPictureOnePixelPerDevicePixel) {
    if (!StartCompositor()) GTEST_SKIP() << Weston->Error();
    const auto area = ShowKnownPicture(Weston->ClientEnvironment());
    ASSERT_EQ(area.Width, FDensity.ClientWidth) << "no client area of " << FDensity.ClientWidth << "x"
                                                << FDensity.ClientHeight << " appeared";
    EXPECT_EQ(Mismatch(area), "");
    EndAndExpectNormalExit();
}

TEST_P(WaylandTest, WithoutTheButtonTheErrorBoxAppearsAndTakesTheKeyboardThenTheWindowIsBlack) {
    if (!StartCompositor()) GTEST_SKIP() << Weston->Error();
    StartViewer();
    // The box is SDL's Wayland message box, drawn by its helper program.
    std::optional<std::string> box;
    PollUntil([&] { return (box = ChildCommandLine(Viewer->Pid(), "zenity")).has_value(); });
    ASSERT_TRUE(box.has_value()) << "no message box helper was started (scripts/deps.sh installs zenity)";
    EXPECT_NE(box->find("Cannot open file"), std::string::npos) << *box;
    // Return in the compositor's window goes to the box, which has the keyboard focus: the box
    // ends and the viewer runs on.
    const bool dismissed = PollUntil([&] {
        if (!ChildCommandLine(Viewer->Pid(), "zenity")) return true;
        Input({"windowfocus", "--sync", OutputId(), "key", "Return"});
        return !ChildCommandLine(Viewer->Pid(), "zenity");
    });
    ASSERT_TRUE(dismissed) << "the box did not take Return: it was not on screen";
    EXPECT_TRUE(Viewer->Running());
    MovePointerAside();
    const auto area = ClientAreaWhen([](const auto& a) { return NonBlackInside(a).empty(); });
    ASSERT_EQ(area.Width, FDensity.ClientWidth) << "no client area of the density's size appeared";
    EXPECT_EQ(NonBlackInside(area), "");
    EndAndExpectNormalExit();
}

// The wheel and Delete work in device pixels as on X11: one wheel step away from the user shows
// 92 device pixels right of the corner the picture pixel 100 (zoom 92 %); Delete leaves black.
TEST_P(WaylandTest, WheelAndDeleteActInDevicePixelsAfterAClick) {
    if (!StartCompositor()) GTEST_SKIP() << Weston->Error();
    const Density d = FDensity;
    std::pair<int32_t, int32_t> origin;
    auto area = ShowKnownPicture(Weston->ClientEnvironment(), &origin);
    ASSERT_EQ(area.Width, d.ClientWidth);
    const auto [cx, cy] = Corner(d.ClientWidth, d.ClientHeight);
    // The pointer goes into the view for the click and the wheel (Wayland sends the wheel to the
    // window under the pointer), then aside again for the capture.
    ASSERT_TRUE(Input({"mousemove", "--window", OutputId(), std::to_string(origin.first + 50),
                       std::to_string(origin.second + 50), "click", "1", "click", "4"}));
    MovePointerAside();
    const auto redAt92 = [&](const XSession::Image& i) { return int((i.At(cx + 92, cy + 20) >> 16) & 0xFF); };
    area = ClientAreaWhen([&](const auto& a) { return redAt92(a) >= 99; });
    ASSERT_EQ(area.Width, d.ClientWidth);
    EXPECT_NEAR(redAt92(area), 100, 1) << "the wheel did not zoom out to 92 %";
    EXPECT_EQ(area.At(cx, cy), PicturePixel(0, 0)) << "the corner left the centre";
    EXPECT_EQ(area.At(cx - 1, cy), 0u);

    ASSERT_TRUE(Input({"key", "Delete"}));
    area = ClientAreaWhen([](const auto& a) { return NonBlackInside(a).empty(); });
    ASSERT_EQ(area.Width, d.ClientWidth);
    EXPECT_EQ(NonBlackInside(area), "");
    EndAndExpectNormalExit();
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandTest, ::testing::ValuesIn(kDensities), DensityName);

// A desktop session that runs XWayland beside the compositor sets both DISPLAY and WAYLAND_DISPLAY.
// The viewer takes Wayland: through XWayland the compositor would double the whole window at scale
// 2, so the client area would not have the 192-dpi size and the picture would be smoothed.
class WaylandSessionWithXWaylandTest : public WaylandFixture {
protected:
    WaylandSessionWithXWaylandTest() : WaylandFixture(kDensities[1]) {}
};

TEST_F(WaylandSessionWithXWaylandTest, TakesWaylandAndShowsThePictureOnePixelPerDevicePixel) {
    if (!StartCompositor(OutputFor(2, true))) GTEST_SKIP() << Weston->Error();
    const auto area = ShowKnownPicture(Weston->SessionEnvironment());
    ASSERT_EQ(area.Width, FDensity.ClientWidth) << "no client area of the 192-dpi size appeared";
    EXPECT_EQ(Mismatch(area), "");
    EndAndExpectNormalExit();
}

}  // namespace
