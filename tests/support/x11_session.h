// End-to-end support: an Xvfb server of the test's own, programs started in it, and an Xlib
// connection that finds windows by name, captures them and sends them what a window manager would.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
// How long a step may take before the test gives up on it: a guard against hangs, not a
// measurement. Windows usually map within a second; one start in fifty takes longer.
constexpr std::chrono::seconds kDeadline{20};

// Calls check until it returns true or the deadline passes; the last answer is returned.
bool PollUntil(const std::function<bool()>& check, std::chrono::milliseconds deadline = kDeadline);

// A child process. The destructor kills it (by its own id) if it is still running.
class Process {
public:
    // Starts argv[0] (a path) in dir with the extra environment entries; its standard output goes
    // to outputFile, its standard error to errorFile (to outputFile as well when that is empty).
    // The quit signals (SIGINT, SIGTERM) are neither ignored nor blocked in it, as a desktop session
    // starts programs, whatever the test runner left them.
    Process(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
            const std::string& outputFile, const std::string& errorFile = std::string());
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return FPid; }
    // The exit status once the process ended within the deadline (-1: killed by a signal).
    std::optional<int> WaitForExit(std::chrono::milliseconds deadline = kDeadline);
    bool Running();
    // Asks the process to end (SIGTERM), as a session does at logout.
    void Terminate();
    // Sends the signal (SIGINT: a Ctrl+C in its terminal, say).
    void SendSignal(int signal);

private:
    pid_t FPid = -1;
    std::optional<int> FStatus;
};

// Runs a tool to its end, feeding it input; its exit status, or nothing when it hung.
std::optional<int> RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& input = "");

// An Xvfb server on a free display number, stopped when the session ends.
class XSession {
public:
    struct Options {
        // Real servers reset when their last client leaves and refuse connections meanwhile; a
        // test server normally does not.
        bool ResetWhenLastClientLeaves = false;
        // Hold a connection for finding, capturing and driving windows (which also keeps a
        // resetting server from resetting).
        bool Connect = true;
        // The screen; a window is captured only where it lies on it.
        int32_t ScreenWidth = 1280;
        int32_t ScreenHeight = 1024;
    };
    XSession() : XSession(Options{}) {}
    explicit XSession(const Options& options);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // False when the server could not be started or connected to (the reason is in Error()).
    bool Started() const { return FStarted; }
    const std::string& Error() const { return FError; }
    const std::string& DisplayName() const { return FDisplayName; }
    Display* Dpy() const { return FDisplay; }
    // Opens the session's connection (retrying while a resetting server refuses) or closes it.
    bool Connect(std::chrono::milliseconds deadline = kDeadline);
    void Disconnect();

    struct TopLevel {
        Window Id;
        std::string Name;
        bool Viewable;
        pid_t Owner;  // the process that made it (_NET_WM_PID), 0 when it does not say
    };
    // The top-level windows with their names, as xwininfo -root -children lists them.
    std::vector<TopLevel> TopLevels();
    // A viewable top-level window of that name, polled until the deadline.
    std::optional<Window> WaitForWindow(const std::string& name, std::chrono::milliseconds deadline = kDeadline);
    // The same, made by that process: a program that just ended can still have its windows listed
    // until the server has noticed its connection close, and a close sent to such a window is lost.
    std::optional<Window> WaitForWindowOf(pid_t owner, const std::string& name,
                                          std::chrono::milliseconds deadline = kDeadline);

    struct Image {
        int32_t Width = 0, Height = 0;
        std::vector<uint32_t> Pixels;  // 0x00RRGGBB
        uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
    };
    // The window's client area as the server holds it.
    std::optional<Image> Capture(Window window);
    std::string WindowName(Window window);
    pid_t WindowOwner(Window window);
    // The window's size; nothing once it is gone.
    std::optional<std::pair<int32_t, int32_t>> WindowSize(Window window);
    // The names of the atoms an ATOM-list property holds (such as _NET_WM_STATE); empty when unset.
    std::vector<std::string> AtomNames(Window window, const char* property);
    // What a window manager sends when the user clicks the close button.
    void SendDeleteWindow(Window window);
    void Resize(Window window, int32_t width, int32_t height);
    // Gives the window the keyboard, as a window manager does when it is clicked.
    void Focus(Window window);

private:
    pid_t FServer = -1;
    bool FStarted = false;
    Display* FDisplay = nullptr;
    std::string FDisplayName;
    std::string FError;
};

}  // namespace e2e
