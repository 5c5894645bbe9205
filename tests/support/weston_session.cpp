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

WestonSession::WestonSession(const Options& options)
    : FOptions(options),
      FX(XSession::Options{.ScreenWidth = options.OutputWidth * options.Scale,
                           .ScreenHeight = options.OutputHeight * options.Scale}) {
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
    std::vector<std::string> argv = {"/usr/bin/weston", "--backend=x11-backend.so", "--use-pixman",
                                     "--shell=desktop-shell.so", "--width=" + std::to_string(options.OutputWidth),
                                     "--height=" + std::to_string(options.OutputHeight),
                                     "--scale=" + std::to_string(options.Scale), "--socket=" + FSocket,
                                     "--idle-time=0"};
    if (options.XWayland) argv.push_back("--xwayland");
    FCompositor.emplace(argv, FRuntimeDir, env, FRuntimeDir + "/weston.log");
    const std::string socket = FRuntimeDir + "/" + FSocket;
    const bool ready = PollUntil([&] {
        if (!FCompositor->Running()) return true;
        struct stat info {};
        if (::stat(socket.c_str(), &info) != 0) return false;
        if (options.XWayland && (FXWaylandDisplay = XWaylandDisplay()).empty()) return false;
        for (const auto& t : FX.TopLevels())
            if (t.Viewable && IsCompositorOutput(FX.Dpy(), t.Id)) FOutput = t.Id;
        return FOutput != 0;
    });
    // The output holds the X keyboard focus from the start. A server without a window manager lets
    // the focus follow the pointer; moving it to the output later sends weston a focus-out and a
    // focus-in in either order, and after focus-out last weston leaves its windows without the
    // keyboard.
    if (ready && FOutput != 0) FX.Focus(FOutput);
    if (!ready || FOutput == 0) {
        FOutput = 0;
        std::ifstream log(FRuntimeDir + "/weston.log");
        FError = std::string("weston did not start (scripts/deps.sh test installs it") +
                 (options.XWayland ? ", and xwayland" : "") + "); its log:\n" +
                 std::string(std::istreambuf_iterator<char>(log), {});
    }
}

std::string WestonSession::XWaylandDisplay() const {
    // "xserver listening on display :N"
    static const std::string kLine = "listening on display ";
    std::ifstream log(FRuntimeDir + "/weston.log");
    std::string line;
    while (std::getline(log, line)) {
        const size_t at = line.find(kLine);
        if (at != std::string::npos) return line.substr(at + kLine.size());
    }
    return {};
}

WestonSession::~WestonSession() {
    // Asked to end first, so that weston takes XWayland and its display's lock file with it.
    if (FCompositor) {
        FCompositor->Terminate();
        FCompositor->WaitForExit(std::chrono::seconds(5));
    }
    FCompositor.reset();
    std::error_code ignored;
    if (!FRuntimeDir.empty()) std::filesystem::remove_all(FRuntimeDir, ignored);
}

std::vector<std::string> WestonSession::ClientEnvironment() const {
    return {"DISPLAY=", "WAYLAND_DISPLAY=" + FSocket, "XDG_RUNTIME_DIR=" + FRuntimeDir};
}

std::vector<std::string> WestonSession::SessionEnvironment() const {
    return {"DISPLAY=" + FXWaylandDisplay, "WAYLAND_DISPLAY=" + FSocket, "XDG_RUNTIME_DIR=" + FRuntimeDir};
}

}  // namespace e2e
