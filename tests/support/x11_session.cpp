/*
 * Runs and drives the processes the end-to-end tests need: programs with their own environment and
 * output files, one-shot tools, and an Xvfb server that XSession starts, connects to and queries.
 * Waiting is done by polling every 20 ms up to a deadline, never by blocking on X events. Each
 * Process or XSession owns its child and kills and reaps it on destruction if it has not been seen
 * to exit. Window queries go through one Display connection, whose protocol errors the
 * process-wide handler ignores.
 */
#include "x11_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

// execve and posix_spawn take the environment as an array, and Environment builds each child's
// from this process's own.
extern char** environ;

namespace e2e {

namespace {

// The sleep between checks in every polling loop here, so a wait can run past its deadline by
// about this much plus one check.
constexpr std::chrono::milliseconds kPollInterval{20};

// Xlib reports protocol errors through a process-wide handler; a window that went away between
// listing and asking is normal here, so errors are noted rather than fatal.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The pointers point into the strings, which must outlive the array and stay unchanged; the
// trailing null ends the array, as execve and posix_spawn require.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // An entry without '=' makes find return npos, so the whole entry is its key.
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        // An extra entry with the same key drops the inherited one, so "DISPLAY=" among the extras
        // empties DISPLAY rather than adding a second entry.
        for (const auto& x : extra) replaced |= x.substr(0, x.find('=')) == key;
        if (!replaced) env.push_back(entry);
    }
    // The extras go at the end, in the order given.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Polls with WNOHANG, not a blocking wait, so a hung child cannot keep the test waiting past the
// deadline.
std::optional<int> WaitPid(pid_t pid, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A normal exit gives its exit code; death by a signal gives -1, as does a wait error
        // other than EINTR. nullopt means the child was still running at the deadline.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        // With a zero deadline this checks once and returns.
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

bool PollUntil(const std::function<bool()>& check, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        // check runs before the first sleep, so a condition that already holds costs no wait.
        if (check()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

Process::Process(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
                 const std::string& outputFile, const std::string& errorFile) {
    // The copies are mutable, as CStrings needs, and the pointer arrays are built before fork, so
    // the child only has to pass them to execve.
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = Environment(env);
    auto cargs = CStrings(args);
    auto cenv = CStrings(envs);
    // A failed fork leaves FPid negative, and every member then behaves as if there were no child.
    FPid = ::fork();
    if (FPid == 0) {
        // O_CLOEXEC closes the originals at execve, leaving only the copies on descriptors 1 and
        // 2.
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // An empty errorFile sends stderr into the same file as stdout.
        const int err =
            errorFile.empty() ? out : ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) ::dup2(out, 1);
        if (err >= 0) ::dup2(err, 2);
        // Exit code 126 marks a directory that could not be entered, and 127 an execve that
        // failed.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        sigset_t quit;
        sigemptyset(&quit);
        // SIGINT and SIGTERM may be ignored or blocked in the test process, and both settings
        // survive fork and execve; resetting them lets Terminate end the child.
        for (const int signal : {SIGINT, SIGTERM}) {
            ::signal(signal, SIG_DFL);
            sigaddset(&quit, signal);
        }
        ::sigprocmask(SIG_UNBLOCK, &quit, nullptr);
        ::execve(cargs[0], cargs.data(), cenv.data());
        ::_exit(127);
    }
}

Process::~Process() {
    // A child not yet seen to exit is killed and reaped, so neither a running process nor a zombie
    // outlives the object.
    if (FPid > 0 && !FStatus) {
        ::kill(FPid, SIGKILL);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
}

std::optional<int> Process::WaitForExit(std::chrono::milliseconds deadline) {
    // The status is kept once known, because a child can be reaped only once; later calls return
    // it without waiting.
    if (!FStatus && FPid > 0) FStatus = WaitPid(FPid, deadline);
    return FStatus;
}

bool Process::Running() {
    if (FStatus || FPid <= 0) return false;
    // A zero deadline makes this a single non-blocking check; if it reaps the child, the status is
    // kept.
    FStatus = WaitPid(FPid, std::chrono::milliseconds(0));
    return !FStatus;
}

void Process::Terminate() {
    SendSignal(SIGTERM);
}

void Process::SendSignal(int signal) {
    // No signal is sent after the child has been reaped, because its pid could by then name
    // another process.
    if (FPid > 0 && !FStatus) ::kill(FPid, signal);
}

std::optional<int> RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& input) {
    int pipeFds[2];
    // The tool's stdin is the read end of this pipe. O_CLOEXEC keeps the write end out of the
    // tool, so closing it here gives the tool end of input.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    // Nothing a tool leaves running (Wine's server, say) may hold the test's own output open.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = Environment(env);
    auto cargs = CStrings(args);
    auto cenv = CStrings(envs);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0] and returns an error number rather than setting
    // errno.
    const int rc = ::posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (rc != 0) {
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (!input.empty() && ::write(pipeFds[1], input.data(), input.size()) != ssize_t(input.size())) {
    }
    ::close(pipeFds[1]);
    // A tool still running after kDeadline is killed and reaped, and the result is nullopt, as for
    // a failed spawn.
    const auto status = WaitPid(pid, kDeadline);
    if (!status) {
        ::kill(pid, SIGKILL);
        int ignored = 0;
        ::waitpid(pid, &ignored, 0);
    }
    return status;
}

XSession::XSession(const Options& options) {
    int fds[2];
    if (::pipe(fds) != 0) {
        FError = "pipe failed";
        return;
    }
    // -displayfd: the server picks a free display number and writes it when it accepts clients.
    const std::string screen = std::to_string(options.ScreenWidth) + "x" + std::to_string(options.ScreenHeight) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp"};
    // Without -noreset, Xvfb resets whenever its last client disconnects.
    if (!options.ResetWhenLastClientLeaves) args.push_back("-noreset");
    auto cargs = CStrings(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child needs only the write end, which it names to Xvfb by its number.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawnp(&FServer, "Xvfb", &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        FServer = -1;
        FError = "Xvfb could not be started (" + std::string(std::strerror(rc)) + "); scripts/deps.sh test installs it";
        return;
    }
    std::string number;
    const auto end = Clock::now() + kDeadline;
    // Reads until a newline ends the number or kDeadline passes; poll waits at most 100 ms so the
    // deadline is checked often. For example, "99\n" gives the display name ":99".
    while (number.find('\n') == std::string::npos && Clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // A read of 0 means Xvfb closed its end without sending a full line.
        if (n <= 0) break;
        number.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        FError = "Xvfb did not report a display";
        return;
    }
    number.resize(number.find('\n'));
    FDisplayName = ':';
    FDisplayName += number;
    // Without Connect, the server is running but the caller connects later with Connect().
    if (!options.Connect) {
        FStarted = true;
        return;
    }
    XSetErrorHandler(IgnoreXError);
    FDisplay = XOpenDisplay(FDisplayName.c_str());
    FStarted = FDisplay != nullptr;
    if (!FDisplay) FError = "cannot connect to " + FDisplayName;
}

XSession::~XSession() {
    Disconnect();
    if (FServer > 0) {
        ::kill(FServer, SIGTERM);
        // SIGTERM comes first; SIGKILL only if Xvfb has not exited within kDeadline. Either way
        // the server is reaped.
        if (!WaitPid(FServer, kDeadline)) {
            ::kill(FServer, SIGKILL);
            int status = 0;
            ::waitpid(FServer, &status, 0);
        }
    }
}

bool XSession::Connect(std::chrono::milliseconds deadline) {
    if (FDisplay) return true;
    XSetErrorHandler(IgnoreXError);
    // The server may not accept clients yet, so opening is retried until it succeeds or the
    // deadline passes; the assignment keeps the last result, null if none.
    PollUntil([&] { return (FDisplay = XOpenDisplay(FDisplayName.c_str())) != nullptr; }, deadline);
    return FDisplay != nullptr;
}

void XSession::Disconnect() {
    if (FDisplay) XCloseDisplay(FDisplay);
    FDisplay = nullptr;
}

std::string XSession::WindowName(Window window) {
    // WM_NAME as text of any 8-bit encoding: SDL's message box stores it as UTF8_STRING, which
    // XFetchName does not return.
    XTextProperty property{};
    std::string out;
    // Only 8-bit text is taken, copied as exactly nitems bytes so that no terminator is needed.
    if (XGetWMName(FDisplay, window, &property) && property.value && property.format == 8)
        out.assign(reinterpret_cast<const char*>(property.value), property.nitems);
    if (property.value) XFree(property.value);
    return out;
}

pid_t XSession::WindowOwner(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    pid_t owner = 0;
    // Reads one 32-bit CARDINAL. Xlib returns format-32 items as long in memory, hence the cast;
    // an owner of 0 means the window has no _NET_WM_PID.
    if (XGetWindowProperty(FDisplay, window, XInternAtom(FDisplay, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &left, &data) == Success &&
        data && format == 32 && count == 1)
        owner = pid_t(*reinterpret_cast<const long*>(data));
    if (data) XFree(data);
    return owner;
}

std::vector<XSession::TopLevel> XSession::TopLevels() {
    std::vector<TopLevel> out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed; windows nested deeper are not.
    if (!XQueryTree(FDisplay, DefaultRootWindow(FDisplay), &root, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // A window that vanished after the listing fails XGetWindowAttributes, the handler ignores
        // the error, and the window counts as not viewable.
        const bool viewable = XGetWindowAttributes(FDisplay, children[i], &attributes) && attributes.map_state == IsViewable;
        out.push_back({children[i], WindowName(children[i]), viewable, WindowOwner(children[i])});
    }
    if (children) XFree(children);
    return out;
}

std::optional<Window> XSession::WaitForWindow(const std::string& name, std::chrono::milliseconds deadline) {
    std::optional<Window> found;
    PollUntil(
        [&] {
            for (const auto& t : TopLevels())
                if (t.Viewable && t.Name == name) found = t.Id;
            return found.has_value();
        },
        deadline);
    return found;
}

std::optional<Window> XSession::WaitForWindowOf(pid_t owner, const std::string& name,
                                                std::chrono::milliseconds deadline) {
    std::optional<Window> found;
    PollUntil(
        [&] {
            for (const auto& t : TopLevels())
                if (t.Viewable && t.Name == name && t.Owner == owner) found = t.Id;
            return found.has_value();
        },
        deadline);
    return found;
}

std::optional<std::pair<int32_t, int32_t>> XSession::WindowSize(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(FDisplay, window, &attributes)) return std::nullopt;
    return std::pair<int32_t, int32_t>{attributes.width, attributes.height};
}

std::optional<XSession::Image> XSession::Capture(Window window) {
    const auto size = WindowSize(window);
    // An unknown or zero-sized window gives nothing rather than an empty image.
    if (!size || size->first <= 0 || size->second <= 0) return std::nullopt;
    XImage* image = XGetImage(FDisplay, window, 0, 0, unsigned(size->first), unsigned(size->second), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Image out;
    out.Width = size->first;
    out.Height = size->second;
    out.Pixels.resize(size_t(out.Width) * size_t(out.Height));
    for (int32_t y = 0; y < out.Height; ++y)
        for (int32_t x = 0; x < out.Width; ++x)
            out.Pixels[size_t(y) * size_t(out.Width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return out;
}

std::vector<std::string> XSession::AtomNames(Window window, const char* property) {
    std::vector<std::string> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 1024 32-bit items; a longer list is cut off.
    if (XGetWindowProperty(FDisplay, window, XInternAtom(FDisplay, property, False), 0, 1024, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(FDisplay, atoms[i]);
            if (name) {
                out.emplace_back(name);
                XFree(name);
            }
        }
    }
    if (data) XFree(data);
    return out;
}

void XSession::SendDeleteWindow(Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(FDisplay, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    // WM_DELETE_WINDOW under WM_PROTOCOLS is the ICCCM close request a window manager would send;
    // with no event mask, XSendEvent delivers it to the client that created the window.
    e.xclient.data.l[0] = long(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(FDisplay, window, False, NoEventMask, &e);
    // Flushed at once, since nothing else may send on this connection soon.
    XFlush(FDisplay);
}

void XSession::Resize(Window window, int32_t width, int32_t height) {
    XResizeWindow(FDisplay, window, unsigned(width), unsigned(height));
    XFlush(FDisplay);
}

void XSession::Focus(Window window) {
    XSetInputFocus(FDisplay, window, RevertToParent, CurrentTime);
    // XSync waits until the server has carried out the focus change, so a capture or key press
    // that follows sees it.
    XSync(FDisplay, False);
}

}  // namespace e2e
