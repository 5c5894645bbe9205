/*
 * Picks the SDL video drivers to try from the display variables and explains a failure to open any
 * of them. CurrentDisplayEnvironment reads the variables once, and VideoDriversToTry orders the
 * drivers from that snapshot. The injected exists check is used only for the wayland-0 fallback,
 * and NoDisplayReason words the failure from the same snapshot and the list that was tried.
 */
#include "video_drivers.h"

#include <sys/stat.h>

#include <cstdlib>

namespace os {

namespace {

// An empty variable counts as unset throughout.
bool Set(const char* value) { return value != nullptr && *value != '\0'; }

std::string Quoted(const char* value) { return std::string("\"") + value + "\""; }

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
    return {std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
            std::getenv("XDG_RUNTIME_DIR")};
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> VideoDriversToTry(const DisplayEnvironment& env, const FileExists& exists) {
    if (Set(env.VideoDriver)) return {env.VideoDriver};
    std::vector<std::string> drivers;
    const bool runtimeDir = Set(env.RuntimeDir);
    // An absolute WAYLAND_DISPLAY names a socket path on its own; a relative one needs
    // XDG_RUNTIME_DIR.
    const bool waylandSession = Set(env.WaylandDisplay) && (env.WaylandDisplay[0] == '/' || runtimeDir);
    if (waylandSession) drivers.emplace_back("wayland");
    if (Set(env.X11Display)) drivers.emplace_back("x11");
    // Skipped whenever WAYLAND_DISPLAY is set, so "wayland" is added at most once.
    if (!Set(env.WaylandDisplay) && runtimeDir && exists(std::string(env.RuntimeDir) + "/wayland-0"))
        drivers.emplace_back("wayland");
    return drivers;
}

std::string LocalX11SocketPath(const std::string& display) {
    // The last colon splits host from number, e.g. "unix:3.1" gives host "unix" and rest "3.1".
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return {};
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return {};
    // The display number runs up to the optional ".screen".
    const std::string rest = display.substr(colon + 1);
    const size_t dot = rest.find('.');
    const std::string number = rest.substr(0, dot);
    // The nine-digit cap keeps the number short, and only digits are accepted, e.g. "3" from
    // "3.1".
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return {};
    return "/tmp/.X11-unix/X" + number;
}

std::string NoDisplayReason(const DisplayEnvironment& env, const std::vector<std::string>& tried,
                            const std::string& lastError) {
    if (Set(env.VideoDriver)) return "SDL_VIDEODRIVER=" + Quoted(env.VideoDriver) + " failed: " + lastError;
    if (tried.empty()) return "neither DISPLAY nor WAYLAND_DISPLAY names one";
    std::string reason;
    for (const auto& driver : tried) {
        if (!reason.empty()) reason += "; ";
        // Any driver other than x11 is reported as Wayland, by WAYLAND_DISPLAY when it is set,
        // else by the wayland-0 path.
        if (driver == "x11")
            reason += "no X server accepts connections at DISPLAY=" + Quoted(env.X11Display);
        else if (Set(env.WaylandDisplay))
            reason += "no Wayland compositor at WAYLAND_DISPLAY=" + Quoted(env.WaylandDisplay);
        else
            reason += "no Wayland compositor at " + std::string(env.RuntimeDir) + "/wayland-0";
    }
    return reason;
}

}  // namespace os
