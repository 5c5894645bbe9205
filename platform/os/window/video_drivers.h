// Which SDL video drivers the viewer may start on. Only drivers that put a window on a screen the
// user sees qualify: SDL's own list ends in off-screen drivers, where window creation "succeeds"
// and the viewer would run unseen until killed. A driver the user named in SDL_VIDEODRIVER is
// taken as given.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os {

// The variables that say where the display is; null when unset.
struct DisplayEnvironment {
    const char* VideoDriver = nullptr;     // SDL_VIDEODRIVER
    const char* X11Display = nullptr;      // DISPLAY
    const char* WaylandDisplay = nullptr;  // WAYLAND_DISPLAY
    const char* RuntimeDir = nullptr;      // XDG_RUNTIME_DIR
};

DisplayEnvironment CurrentDisplayEnvironment();

// Tells whether a file exists (the real file system outside tests).
using FileExists = std::function<bool(const std::string& path)>;
bool PathExists(const std::string& path);

// The drivers to try, in order: the user's choice; else wayland first when WAYLAND_DISPLAY names a
// compositor, since a Wayland session's DISPLAY is its XWayland server, whose windows the
// compositor scales on dense outputs; x11 when DISPLAY is set; and last wayland-0 in
// XDG_RUNTIME_DIR when WAYLAND_DISPLAY is unset. A relative WAYLAND_DISPLAY without
// XDG_RUNTIME_DIR is left out: libwayland would only complain.
std::vector<std::string> VideoDriversToTry(const DisplayEnvironment& env, const FileExists& exists);

// The socket file of a display on this machine (":0", "unix:3.1" -> "/tmp/.X11-unix/X0", ...);
// "" for a display on another host or a name that is not a display.
std::string LocalX11SocketPath(const std::string& display);

// An X server that has just lost its last client resets and refuses connections for a moment
// (28-90 ms measured with Xvfb); while the display's socket is still there, the connection is
// retried for this long before the viewer gives up.
inline constexpr int kX11ResetWaitMilliseconds = 500;
inline constexpr int kX11RetryIntervalMilliseconds = 20;

// The line's explanation after "cannot open the display: ", naming what was tried.
std::string NoDisplayReason(const DisplayEnvironment& env, const std::vector<std::string>& tried,
                            const std::string& lastError);

}  // namespace os
