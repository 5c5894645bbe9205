// A quit signal while the missing-file box is open: the session's SIGTERM at logout, or SIGINT (a
// Ctrl+C in the terminal that started the viewer), ends the viewer at once with the exit status a
// quit in the event loop gives, and takes the box with it. On X11 the box is SDL's own, drawn by a
// process of the viewer's; on Wayland it is zenity, a child of the viewer's too.
#include <gtest/gtest.h>

#include <signal.h>

#include <iostream>
#include <memory>

#include "tests/support/child_processes.h"
#include "tests/support/viewer_e2e.h"
#include "tests/support/weston_session.h"

namespace {

using namespace e2e;

// A guard, not a measurement: the viewer must not wait for the user, who takes far longer to read
// and close a box.
constexpr std::chrono::seconds kWithoutTheUser{3};

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
    return info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : std::to_string(info.param);
}

// The viewer started in a folder without Btn.png, so that it opens with the error box.
class QuitSignalWithTheBoxOpen : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_FALSE(Folder.Path().empty()); }
    void TearDown() override {
        Viewer.reset();
        if (HasFailure()) std::cerr << "picview's output:\n" << Folder.Output() << "\n";
    }

    // The box's processes: the children of the viewer's with that name and the box's text.
    std::vector<pid_t> BoxProcesses(const std::string& name) const {
        std::vector<pid_t> box;
        for (const ChildProcess& child : RunningChildren(Viewer->Pid()))
            if (child.Name == name && (name != "zenity" || child.CommandLine.find("Cannot open file") != std::string::npos))
                box.push_back(child.Pid);
        return box;
    }

    // Sends the signal and expects the viewer to end by itself, with a quit's exit status, and the
    // box's processes to be gone with it.
    void SignalAndExpectTheViewerAndTheBoxGone(const std::vector<pid_t>& box) {
        Viewer->SendSignal(GetParam());
        const auto status = Viewer->WaitForExit(kWithoutTheUser);
        ASSERT_TRUE(status.has_value()) << "picview kept waiting for its box to be closed";
        EXPECT_EQ(*status, 0) << "a quit signal in the event loop ends the viewer with status 0";
        for (const pid_t process : box)
            EXPECT_TRUE(PollUntil([&] { return ProcessGone(process); })) << "the box (process " << process
                                                                        << ") outlived the viewer";
    }

    ScratchFolder Folder;
    std::unique_ptr<Process> Viewer;
};

class QuitSignalOnX11 : public QuitSignalWithTheBoxOpen {};

TEST_P(QuitSignalOnX11, EndsTheViewerAndItsErrorBoxAtOnce) {
    XSession x;
    if (!x.Started()) GTEST_SKIP() << x.Error();
    Viewer = StartViewer(Folder, {"DISPLAY=" + x.DisplayName()});
    ASSERT_TRUE(x.WaitForWindow("picview").has_value()) << "no message box appeared";
    const std::vector<pid_t> box = BoxProcesses("picview");
    ASSERT_FALSE(box.empty()) << "SDL's X11 box is drawn by a process of the viewer's";
    SignalAndExpectTheViewerAndTheBoxGone(box);
}

INSTANTIATE_TEST_SUITE_P(Signal, QuitSignalOnX11, ::testing::Values(SIGTERM, SIGINT), SignalName);

class QuitSignalOnWayland : public QuitSignalWithTheBoxOpen {};

TEST_P(QuitSignalOnWayland, EndsTheViewerAndItsErrorBoxAtOnce) {
    WestonSession weston(WestonSession::Options{});
    if (!weston.Started()) GTEST_SKIP() << weston.Error();
    // The GL driver SDL presents through on Wayland leaves reports without a library to name.
    Viewer = StartViewer(Folder, weston.ClientEnvironment(), LeakCheck::Off);
    std::vector<pid_t> box;
    PollUntil([&] { return !(box = BoxProcesses("zenity")).empty(); });
    ASSERT_FALSE(box.empty()) << "no message box helper was started (scripts/deps.sh installs zenity)";
    SignalAndExpectTheViewerAndTheBoxGone(box);
}

INSTANTIATE_TEST_SUITE_P(Signal, QuitSignalOnWayland, ::testing::Values(SIGTERM, SIGINT), SignalName);

}  // namespace
