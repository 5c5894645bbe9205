// A Wayland compositor for end-to-end tests: Debian's weston nested in an Xvfb server of the
// session's own (its X11 back end shows the whole output in one X window, which the test captures
// and types into), with weston's desktop shell (windows placed on a desktop under a panel, as GNOME
// and KDE place them), on a socket in a runtime folder of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/x11_session.h"

namespace e2e {

class WestonSession {
public:
    // An output of the given size.
    WestonSession(int32_t outputWidth, int32_t outputHeight);
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    bool Started() const { return FOutput != 0; }
    const std::string& Error() const { return FError; }
    // What a client needs to reach the compositor and only it (DISPLAY empty: no X11 fallback).
    std::vector<std::string> ClientEnvironment() const;
    XSession& X() { return FX; }
    // The X window that shows the compositor's output.
    Window Output() const { return FOutput; }
    std::optional<XSession::Image> CaptureOutput() { return FX.Capture(FOutput); }

private:
    XSession FX;
    std::string FRuntimeDir;
    std::string FSocket = "picview-test";
    std::optional<Process> FCompositor;
    Window FOutput = 0;
    std::string FError;
};

}  // namespace e2e
