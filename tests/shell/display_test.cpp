// Starting without a display, and against an X server that resets between clients: the viewer
// either shows its window or ends at once with one line saying why, never runs unseen.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iostream>

#include "tests/support/viewer_e2e.h"
#include "tests/support/numbered_name.h"

namespace {

using namespace e2e;

constexpr const char* kNoDisplayLine = "cannot open the display";

bool StartsWithTheLine(const std::string& output) { return output.rfind(kNoDisplayLine, 0) == 0; }

// A display number nobody serves here: no socket file for it.
std::string UnusedDisplay() {
    for (int number = 899; number > 100; --number) {
        struct stat info {};
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (::stat(socket.c_str(), &info) != 0) return fixture::NumberedName(":", number);
    }
    return ":899";
}

TEST(DisplayTest, WithoutADisplayTheViewerEndsAtOnceWithOneLine) {
    const struct {
        const char* Name;
        std::vector<std::string> Env;
    } cases[] = {
        {"a display nobody serves", {"DISPLAY=" + UnusedDisplay(), "WAYLAND_DISPLAY="}},
        {"no display named", {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR="}},
        {"a Wayland socket nobody serves", {"DISPLAY=", "WAYLAND_DISPLAY=/nonexistent/wayland-9"}},
        {"an empty driver choice is no choice", {"DISPLAY=" + UnusedDisplay(), "SDL_VIDEODRIVER="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ScratchFolder folder;
        folder.PutPicture(KnownPicture());
        auto viewer = StartViewer(folder, c.Env);
        const auto status = viewer->WaitForExit(std::chrono::seconds(1));
        ASSERT_TRUE(status.has_value()) << "still running after a second";
        EXPECT_NE(*status, 0);
        const std::string output = folder.Output();
        EXPECT_TRUE(StartsWithTheLine(output)) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

// Xvfb without -noreset resets whenever its last client leaves and refuses connections meanwhile:
// each start below follows the previous viewer's exit at once.
TEST(DisplayTest, StartsAgainstAResettingServerShowTheWindowOrSayWhyAndNeverHang) {
    constexpr int kStarts = 50;
    XSession x(XSession::Options{.ResetWhenLastClientLeaves = true, .Connect = false});
    if (!x.Started()) GTEST_SKIP() << x.Error();
    ScratchFolder folder;
    folder.PutPicture(KnownPicture());
    int shown = 0, refused = 0;
    for (int i = 0; i < kStarts; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        auto viewer = StartViewer(folder, {"DISPLAY=" + x.DisplayName(), "WAYLAND_DISPLAY="});
        std::optional<Window> window;
        PollUntil([&] {
            if (!viewer->Running()) return true;
            if (!x.Connect()) return false;
            window = x.WaitForWindowOf(viewer->Pid(), "Form1", std::chrono::milliseconds(0));
            if (!window) x.Disconnect();  // let the server reset again if the viewer never came
            return window.has_value();
        });
        if (window) {
            ++shown;
            x.SendDeleteWindow(*window);
            x.Disconnect();
            const auto status = viewer->WaitForExit(std::chrono::seconds(1));
            ASSERT_TRUE(status.has_value()) << "the viewer did not end after its window was closed";
            EXPECT_EQ(*status, 0);
        } else {
            const auto status = viewer->WaitForExit(std::chrono::seconds(1));
            ASSERT_TRUE(status.has_value()) << "neither a window nor an exit: the viewer runs unseen";
            ++refused;
            EXPECT_NE(*status, 0);
            EXPECT_TRUE(StartsWithTheLine(folder.Output())) << folder.Output();
        }
    }
    std::cout << "shown " << shown << ", refused " << refused << " of " << kStarts << " starts\n";
}

}  // namespace
