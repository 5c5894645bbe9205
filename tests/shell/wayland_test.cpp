// The viewer on a Wayland compositor: a nested weston with its desktop shell, whose output the test
// captures through the X window that shows it. The picture must look exactly as on X11, and the
// error box must appear, then a black window.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/support/child_processes.h"
#include "tests/support/viewer_e2e.h"
#include "tests/support/weston_session.h"

namespace {

using namespace e2e;

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Folder.Path().empty()); }

    // The compositor; false (and the test skipped) without one. The output has room for the
    // window, the box and the shell's panel.
    bool StartCompositor() {
        Weston = std::make_unique<WestonSession>(1024, 768);
        return Weston->Started();
    }
    void TearDown() override {
        Viewer.reset();
        if (HasFailure()) std::cerr << "picview's output:\n" << Folder.Output() << "\n";
    }

    void StartViewer() { Viewer = e2e::StartViewer(Folder, Weston->ClientEnvironment(), LeakCheck::Off); }

    // Polls the compositor's output until the viewer's client area is found and check accepts
    // it; returns that area (empty when it never was).
    XSession::Image ClientAreaWhen(const std::function<bool(const XSession::Image&)>& check) {
        XSession::Image area;
        PollUntil([&] {
            const auto output = Weston->CaptureOutput();
            if (!output) return false;
            const auto origin = FindClientArea(*output);
            if (!origin) return false;
            area = Crop(*output, origin->first, origin->second, kClientWidth, kClientHeight);
            return check(area);
        });
        return area;
    }

    // The compositor draws its pointer into the output; over the panel it hides no pixel of the view.
    void MovePointerAside() {
        const std::string output = std::to_string(Weston->Output());
        RunTool({"xdotool", "mousemove", "--window", output, "0", "0"}, {"DISPLAY=" + Weston->X().DisplayName()});
    }

    // The session ends the viewer as at logout; SDL turns that into a quit.
    void EndAndExpectNormalExit() {
        Viewer->Terminate();
        const auto status = Viewer->WaitForExit();
        ASSERT_TRUE(status.has_value()) << "picview did not end on SIGTERM";
        EXPECT_EQ(*status, 0);
    }

    std::unique_ptr<WestonSession> Weston;
    ScratchFolder Folder;
    std::unique_ptr<Process> Viewer;
};

TEST_F(WaylandTest, ShowsTheKnownPictureExactlyAsOnX11) {
    if (!StartCompositor()) GTEST_SKIP() << Weston->Error();
    Folder.PutPicture(KnownPicture());
    StartViewer();
    MovePointerAside();
    const auto area = ClientAreaWhen([](const auto& a) { return KnownPictureMismatch(a).empty(); });
    ASSERT_EQ(area.Width, kClientWidth) << "no client area of the layout's size appeared";
    EXPECT_EQ(KnownPictureMismatch(area), "");
    EndAndExpectNormalExit();
}

TEST_F(WaylandTest, WithoutTheButtonTheErrorBoxAppearsAndTakesTheKeyboardThenTheWindowIsBlack) {
    if (!StartCompositor()) GTEST_SKIP() << Weston->Error();
    StartViewer();
    // The box is SDL's Wayland message box, drawn by its helper program.
    std::optional<std::string> box;
    PollUntil([&] { return (box = ChildCommandLine(Viewer->Pid(), "zenity")).has_value(); });
    ASSERT_TRUE(box.has_value()) << "no message box helper was started (scripts/deps.sh installs zenity)";
    EXPECT_NE(box->find("Cannot open file"), std::string::npos) << *box;
    // Return in the compositor's window goes to the box, which has the keyboard focus: the box
    // ends and the viewer runs on.
    const std::string output = std::to_string(Weston->Output());
    const auto env = std::vector<std::string>{"DISPLAY=" + Weston->X().DisplayName()};
    const bool dismissed = PollUntil([&] {
        if (!ChildCommandLine(Viewer->Pid(), "zenity")) return true;
        RunTool({"xdotool", "windowfocus", "--sync", output, "key", "Return"}, env);
        return !ChildCommandLine(Viewer->Pid(), "zenity");
    });
    ASSERT_TRUE(dismissed) << "the box did not take Return: it was not on screen";
    EXPECT_TRUE(Viewer->Running());
    MovePointerAside();
    const auto area = ClientAreaWhen([](const auto& a) { return NonBlackInside(a).empty(); });
    ASSERT_EQ(area.Width, kClientWidth) << "no client area of the layout's size appeared";
    EXPECT_EQ(NonBlackInside(area), "");
    EndAndExpectNormalExit();
}

}  // namespace
