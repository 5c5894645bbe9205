// A Wayland compositor for end-to-end tests: Debian's weston nested in an Xvfb server of the
// session's own (its X11 back end shows the whole output in one X window, which the test captures
// and types into), with weston's desktop shell (windows placed on a desktop under a panel, as GNOME
// and KDE place them), on a socket in a runtime folder of its own. Optionally with a scaled output
// (scale 2: every logical pixel is two device pixels each way, as on a dense laptop screen) and
// with XWayland beside it, as GNOME and KDE run it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/x11_session.h"

namespace e2e {

class WestonSession {
public:
    struct Options {
        // The output in logical pixels; its X window is Scale times as large.
        int32_t OutputWidth = 1024;
        int32_t OutputHeight = 768;
        int32_t Scale = 1;
        // An X server for X11 clients (weston's xwayland module, package xwayland).
        bool XWayland = false;
    };
    explicit WestonSession(const Options& options);
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    bool Started() const { return FOutput != 0; }
    const std::string& Error() const { return FError; }
    // What a client needs to reach the compositor and only it (DISPLAY empty: no X11 fallback).
    std::vector<std::string> ClientEnvironment() const;
    // What a desktop session with XWayland gives its programs: both the compositor and the X
    // display (empty without XWayland).
    std::vector<std::string> SessionEnvironment() const;
    XSession& X() { return FX; }
    // The X window that shows the compositor's output.
    Window Output() const { return FOutput; }
    std::optional<XSession::Image> CaptureOutput() { return FX.Capture(FOutput); }

private:
    // The display XWayland listens on, from weston's log; empty until it says.
    std::string XWaylandDisplay() const;

    Options FOptions;
    XSession FX;
    std::string FRuntimeDir;
    std::string FSocket = "picview-test";
    std::string FXWaylandDisplay;
    std::optional<Process> FCompositor;
    Window FOutput = 0;
    std::string FError;
};

}  // namespace e2e
