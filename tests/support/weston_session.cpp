#include "tests/support/weston_session.h"

#include <X11/Xutil.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace e2e {

namespace {

// Weston names its output window only in _NET_WM_NAME; its class is fixed.
bool IsCompositorOutput(Display* display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    const bool weston = hint.res_class != nullptr && std::string(hint.res_class) == "Weston Compositor";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return weston;
}

}  // namespace

WestonSession::WestonSession(int32_t outputWidth, int32_t outputHeight) {
    if (!FX.Started()) {
        FError = FX.Error();
        return;
    }
    char pattern[] = "/tmp/picview-wayland-XXXXXX";  // mkdtemp makes it 0700, as libwayland wants
    if (::mkdtemp(pattern) == nullptr) {
        FError = "cannot make a runtime folder";
        return;
    }
    FRuntimeDir = pattern;
    const std::vector<std::string> env = {"DISPLAY=" + FX.DisplayName(), "XDG_RUNTIME_DIR=" + FRuntimeDir,
                                          "WAYLAND_DISPLAY="};
    FCompositor.emplace(std::vector<std::string>{"/usr/bin/weston", "--backend=x11-backend.so", "--use-pixman",
                                                 "--shell=desktop-shell.so", "--width=" + std::to_string(outputWidth),
                                                 "--height=" + std::to_string(outputHeight),
                                                 "--socket=" + FSocket, "--idle-time=0"},
                        FRuntimeDir, env, FRuntimeDir + "/weston.log");
    const std::string socket = FRuntimeDir + "/" + FSocket;
    const bool ready = PollUntil([&] {
        if (!FCompositor->Running()) return true;
        struct stat info {};
        if (::stat(socket.c_str(), &info) != 0) return false;
        for (const auto& t : FX.TopLevels())
            if (t.Viewable && IsCompositorOutput(FX.Dpy(), t.Id)) FOutput = t.Id;
        return FOutput != 0;
    });
    if (!ready || FOutput == 0) {
        std::ifstream log(FRuntimeDir + "/weston.log");
        FError = "weston did not start (scripts/deps.sh test installs it); its log:\n" +
                 std::string(std::istreambuf_iterator<char>(log), {});
    }
}

WestonSession::~WestonSession() {
    FCompositor.reset();
    std::error_code ignored;
    if (!FRuntimeDir.empty()) std::filesystem::remove_all(FRuntimeDir, ignored);
}

std::vector<std::string> WestonSession::ClientEnvironment() const {
    return {"DISPLAY=", "WAYLAND_DISPLAY=" + FSocket, "XDG_RUNTIME_DIR=" + FRuntimeDir};
}

}  // namespace e2e
