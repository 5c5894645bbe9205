// The viewer on a Wayland compositor: a nested weston (kiosk shell) whose output the test captures
// through the X window that shows it. The picture must look exactly as on X11, and the error box
// must appear.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iostream>

#include "tests/support/viewer_e2e.h"
#include "tests/support/weston_session.h"

namespace {

using namespace e2e;

class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Folder.Path().empty()); }

    // The compositor, with an output of the given size; false (and the test skipped) without one.
    bool StartCompositor(int32_t width, int32_t height) {
        Weston = std::make_unique<WestonSession>(width, height);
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

// The command line of a running child of pid named name, or nothing.
std::optional<std::string> ChildCommandLine(pid_t parent, const std::string& name) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.substr(open + 1, close - open - 1) != name) continue;
        if (std::atoi(line.c_str() + close + 4) != parent) continue;
        std::ifstream cmdline("/proc/" + pid + "/cmdline");
        found = std::string(std::istreambuf_iterator<char>(cmdline), {});
        break;
    }
    ::closedir(proc);
    return found;
}

TEST_F(WaylandTest, ShowsTheKnownPictureExactlyAsOnX11) {
    // The kiosk shell sizes the window to the output: at the layout's size it stays as on X11.
    if (!StartCompositor(kClientWidth, kClientHeight)) GTEST_SKIP() << Weston->Error();
    Folder.PutPicture(KnownPicture());
    StartViewer();
    const auto area = ClientAreaWhen([](const auto& a) { return KnownPictureMismatch(a).empty(); });
    ASSERT_EQ(area.Width, kClientWidth) << "no client area of the layout's size appeared";
    EXPECT_EQ(KnownPictureMismatch(area), "");
    EndAndExpectNormalExit();
}

TEST_F(WaylandTest, WithoutTheButtonTheErrorBoxAppearsAndTakesTheKeyboard) {
    // The box needs more room than the main window (at the layout's size the kiosk shell's
    // fitting and GTK's minimum size end in a protocol error).
    if (!StartCompositor(1024, 768)) GTEST_SKIP() << Weston->Error();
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
    EndAndExpectNormalExit();
}

}  // namespace
