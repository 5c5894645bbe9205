// The SDL2 window system. On X11 the frame is presented through the window surface with
// framebuffer acceleration off, so SDL never loads OpenGL (that probe alone costs tens of
// milliseconds and tens of megabytes before the first frame); on Wayland through SDL's renderer at
// device resolution. Sizes and positions leave this file in device pixels.
// Our headers first: Xlib, which SDL_syswm.h pulls in, defines macros such as None.
#include "desktop_window_system.h"
#include "output_scale.h"
#include "quit_signal_wait.h"
#include "sdl_frame_presenter.h"
#include "video_drivers.h"
#include "xft_dpi.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace os {

namespace {

Key KeyFromSdl(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_TAB: return Key::Tab;
    case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Return;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_SPACE: return Key::Space;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_END: return Key::End;
    case SDLK_HOME: return Key::Home;
    case SDLK_LEFT: return Key::Left;
    case SDLK_UP: return Key::Up;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_DOWN: return Key::Down;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_PLUS: case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
    default: return Key::Other;
    }
}

// A window's scale from SDL's units to device pixels; 1:1 for no window.
WindowScale ScaleOf(SDL_Window* window) {
    if (!window) return {};
    int units[2] = {0, 0}, pixels[2] = {0, 0};
    SDL_GetWindowSize(window, &units[0], &units[1]);
    SDL_GetWindowSizeInPixels(window, &pixels[0], &pixels[1]);
    return WindowScale({units[0], pixels[0]}, {units[1], pixels[1]});
}

// The scale of the window an event names.
WindowScale ScaleOfWindow(uint32_t windowId) { return ScaleOf(SDL_GetWindowFromID(windowId)); }

bool Translate(const SDL_Event& e, Event& out) {
    out = Event{};
    switch (e.type) {
    case SDL_QUIT:
        out.Kind = Event::Type::Quit;
        return true;
    case SDL_WINDOWEVENT:
        out.WindowId = e.window.windowID;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            const WindowScale scale = ScaleOfWindow(e.window.windowID);
            out.Kind = Event::Type::Resized;
            out.X = scale.XToPixels(e.window.data1);
            out.Y = scale.YToPixels(e.window.data2);
            return true;
        }
        case SDL_WINDOWEVENT_EXPOSED:
            out.Kind = Event::Type::Exposed;
            return true;
        case SDL_WINDOWEVENT_CLOSE:
            out.Kind = Event::Type::CloseRequested;
            return true;
        default:
            return false;
        }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        out.WindowId = e.button.windowID;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT: out.Button = MouseButton::Left; break;
        case SDL_BUTTON_RIGHT: out.Button = MouseButton::Right; break;
        case SDL_BUTTON_MIDDLE: out.Button = MouseButton::Middle; break;
        default: return false;
        }
        const WindowScale scale = ScaleOfWindow(e.button.windowID);
        out.Kind = e.type == SDL_MOUSEBUTTONDOWN ? Event::Type::MouseDown : Event::Type::MouseUp;
        out.X = scale.XToPixels(e.button.x);
        out.Y = scale.YToPixels(e.button.y);
        return true;
    }
    case SDL_MOUSEMOTION: {
        // Only drags: a pointer merely passing over the window asks nothing of the controls.
        if (e.motion.state == 0) return false;
        const WindowScale scale = ScaleOfWindow(e.motion.windowID);
        out.WindowId = e.motion.windowID;
        out.Kind = Event::Type::MouseDrag;
        out.X = scale.XToPixels(e.motion.x);
        out.Y = scale.YToPixels(e.motion.y);
        return true;
    }
    case SDL_MOUSEWHEEL: {
        const WindowScale scale = ScaleOfWindow(e.wheel.windowID);
        out.WindowId = e.wheel.windowID;
        out.Kind = Event::Type::MouseWheel;
        // SDL's y is positive away from the user unless the device reports natural scrolling.
        out.WheelSteps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        out.X = scale.XToPixels(e.wheel.mouseX);
        out.Y = scale.YToPixels(e.wheel.mouseY);
        return out.WheelSteps != 0;
    }
    case SDL_KEYDOWN:
        out.WindowId = e.key.windowID;
        out.Kind = Event::Type::KeyDown;
        out.KeyCode = KeyFromSdl(e.key.keysym.sym);
        return true;
    default:
        return false;
    }
}

class SdlWindow final : public os::Window {
public:
    // rendered: the frame goes through SDL's renderer (drivers without a software surface).
    SdlWindow(SDL_Window* window, bool rendered)
        : FWindow(window), FPresenter(rendered ? MakeRendererPresenter(window) : MakeSurfacePresenter(window)) {}
    ~SdlWindow() override {
        FPresenter.reset();
        SDL_DestroyWindow(FWindow);
    }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    uint32_t Id() const override { return SDL_GetWindowID(FWindow); }
    void SetCaption(const std::string& caption) override { SDL_SetWindowTitle(FWindow, caption.c_str()); }
    std::string Caption() const override { return SDL_GetWindowTitle(FWindow); }
    void SetClientSize(int32_t width, int32_t height) override {
        const WindowScale scale = ScaleOf(FWindow);
        SDL_SetWindowSize(FWindow, std::max(scale.XToUnits(width), 1), std::max(scale.YToUnits(height), 1));
    }
    int32_t ClientWidth() const override { return SizeInPixels().first; }
    int32_t ClientHeight() const override { return SizeInPixels().second; }
    bool Resizable() const override { return (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_RESIZABLE) != 0; }
    bool Visible() const override { return (SDL_GetWindowFlags(FWindow) & SDL_WINDOW_SHOWN) != 0; }

    void Show(ShowState state) override {
        SDL_ShowWindow(FWindow);
        if (state == ShowState::Maximized) SDL_MaximizeWindow(FWindow);
        if (state == ShowState::Minimized) SDL_MinimizeWindow(FWindow);
    }

    Frame BeginFrame() override { return FPresenter->BeginFrame(); }
    bool Present() override { return FPresenter->Present(); }

private:
    std::pair<int32_t, int32_t> SizeInPixels() const {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(FWindow, &w, &h);
        return {w, h};
    }

    SDL_Window* FWindow;
    std::unique_ptr<SdlFramePresenter> FPresenter;
};

// SIGINT and SIGTERM held back while the loop decides to sleep, and let through only while it
// sleeps: SDL's handlers merely note a signal for its next pump, so one caught between the last
// pump and the sleep would otherwise wait for the next X event.
class QuitSignalsHeld {
public:
    QuitSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &held, &FPrevious);
    }
    ~QuitSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr); }
    QuitSignalsHeld(const QuitSignalsHeld&) = delete;
    QuitSignalsHeld& operator=(const QuitSignalsHeld&) = delete;
    const sigset_t& Previous() const { return FPrevious; }

private:
    sigset_t FPrevious;
};

// An eventfd that SDL's queue rings while the loop sleeps, so an event pushed from another thread
// (SDL's own or a library's) wakes the loop like X input does.
class QueueBell {
public:
    QueueBell() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (FFd >= 0) SDL_AddEventWatch(&QueueBell::Ring, this);
    }
    ~QueueBell() {
        if (FFd < 0) return;
        SDL_DelEventWatch(&QueueBell::Ring, this);
        ::close(FFd);
    }
    QueueBell(const QueueBell&) = delete;
    QueueBell& operator=(const QueueBell&) = delete;

    int Fd() const { return FFd; }
    // Armed from before the last look at the queue until the sleep ends.
    void Arm() { FArmed.store(true); }
    void Disarm() {
        FArmed.store(false);
        uint64_t count = 0;
        while (::read(FFd, &count, sizeof count) > 0) {
        }
    }

private:
    static int Ring(void* self, SDL_Event*) {
        auto* bell = static_cast<QueueBell*>(self);
        if (bell->FArmed.load()) {
            const uint64_t one = 1;
            if (::write(bell->FFd, &one, sizeof one) < 0) {
                // The counter is full: the loop is awake already.
            }
        }
        return 0;
    }

    int FFd;
    std::atomic<bool> FArmed{false};
};

class SdlWindowSystem final : public WindowSystem {
public:
    // rendered: the driver has no software surface of its own (Wayland): windows present through
    // SDL's renderer and are measured in device pixels.
    explicit SdlWindowSystem(bool rendered) : FRendered(rendered) {}
    ~SdlWindowSystem() override {
        FBell.reset();
        SDL_Quit();
    }
    SdlWindowSystem(const SdlWindowSystem&) = delete;
    SdlWindowSystem& operator=(const SdlWindowSystem&) = delete;

    int32_t ScreenPixelsPerInch() override {
        MeasureDisplay();
        return FPixelsPerInch;
    }

    std::unique_ptr<os::Window> CreateWindow(const WindowOptions& options) override {
        // SDL takes the size in its units; on a scaled Wayland output the window then has the
        // client size asked for in device pixels.
        MeasureDisplay();
        Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options.Resizable) flags |= SDL_WINDOW_RESIZABLE;
        SDL_Window* w = SDL_CreateWindow(options.Caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         std::max(FScale.XToUnits(options.ClientWidth), 1),
                                         std::max(FScale.YToUnits(options.ClientHeight), 1), flags);
        if (!w) return nullptr;
        if (!FX11Display) {
            FX11Display = X11DisplayOf(w);
            if (FX11Display) FBell = std::make_unique<QueueBell>();
        }
        return std::make_unique<SdlWindow>(w, FRendered);
    }

    Event WaitEvent() override {
        Event out;
        for (;;) {
            if (PollEvent(out)) return out;
            if (FX11Display) {
                WaitForX11Input();
                continue;
            }
            SDL_Event e;
            // A failing wait would turn the loop into a busy one; end the session instead.
            if (!SDL_WaitEvent(&e)) {
                out.Kind = Event::Type::Quit;
                return out;
            }
            if (Translate(e, out)) return out;
        }
    }

    bool PollEvent(Event& event) override {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (Translate(e, event)) return true;
        return false;
    }

    // SDL's box waits for a process of its own (the X11 box, or zenity on Wayland) and would keep a
    // quit signal waiting until the user closes it; a quit signal ends the box instead.
    ErrorBoxEnd ShowErrorBox(const std::string& title, const std::string& text) override {
        bool shown = true;
        const BlockingCallEnd end = RunUnlessQuitSignal(
            [&] { shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0; });
        if (end == BlockingCallEnd::QuitSignal) return ErrorBoxEnd::QuitRequested;
        if (!shown) std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return ErrorBoxEnd::Closed;
    }

private:
    // SDL's own wait wakes itself by sending an event to one of our windows through a second
    // display connection; when that window is being destroyed as the loop ends (the user closed
    // it), the server answers BadWindow and Xlib's default handler ends the process with status 1.
    // So on X11 the loop sleeps on the display connection itself: nothing is sent to any window.
    // Nothing may arrive unseen between the last look and the sleep: a signal is let through only
    // inside ppoll, the pump after holding signals hands SDL any signal caught before, an event
    // pushed meanwhile rings the bell, and XPending takes what Xlib or xcb read off the socket.
    void WaitForX11Input() {
        const QuitSignalsHeld held;
        if (FBell) FBell->Arm();
        SDL_PumpEvents();
        // Events SDL queued behind its poll sentinel, or that Xlib already read, are not on the
        // socket any more. XPending also flushes our requests before we sleep.
        if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) && XPending(FX11Display) == 0) {
            pollfd p[2] = {{ConnectionNumber(FX11Display), POLLIN, 0}, {FBell ? FBell->Fd() : -1, POLLIN, 0}};
            ::ppoll(p, 2, nullptr, &held.Previous());  // a signal ends it too; SDL makes it a quit event
        }
        if (FBell) FBell->Disarm();
    }

    static Display* X11DisplayOf(SDL_Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) return info.info.x11.display;
        return nullptr;
    }

    // The desktop's logical resolution, and the scale of a new window, measured once on a
    // never-shown window: SDL hands out its X11 display only through a window, and gives a new
    // Wayland window the largest scale of the outputs. X11: Xft.dpi from the display SDL opened,
    // with windows 1:1. Wayland: 96 times that scale, at which new windows are made.
    void MeasureDisplay() {
        if (FPixelsPerInch != 0) return;
        FPixelsPerInch = kDefaultPixelsPerInch;
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool x11 = driver && std::strcmp(driver, "x11") == 0;
        if (!x11 && !FRendered) return;
        SDL_Window* probe =
            SDL_CreateWindow("", 0, 0, kProbeUnits, kProbeUnits, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!probe) return;
        if (x11) {
            if (Display* display = X11DisplayOf(probe))
                FPixelsPerInch = XftDpiFromResources(XResourceManagerString(display)).value_or(kDefaultPixelsPerInch);
        } else {
            int units = 0, pixels = 0, unused = 0;
            SDL_GetWindowSize(probe, &units, &unused);
            SDL_GetWindowSizeInPixels(probe, &pixels, &unused);
            FPixelsPerInch = PixelsPerInchOfScale({units, pixels});
            FScale = WindowScale({units, pixels}, {units, pixels});
        }
        SDL_DestroyWindow(probe);
    }

    // Wide enough to tell a fractional scale, should SDL ever report one.
    static constexpr int kProbeUnits = 120;
    const bool FRendered;
    int32_t FPixelsPerInch = 0;  // 0 until measured
    WindowScale FScale;          // of a new window
    Display* FX11Display = nullptr;  // SDL's connection, once a window has shown we are on X11
    std::unique_ptr<QueueBell> FBell;  // only while sleeping on the X connection
};

// An environment variable set to another value for a scope, then put back as it was, so that
// children (the message box helper) see the environment unchanged.
class ScopedEnvironmentValue {
public:
    // keepExisting: leave a value the user set alone.
    ScopedEnvironmentValue(const char* name, const char* value, bool keepExisting) : FName(name) {
        const char* previous = std::getenv(name);
        if (previous) FPrevious = previous;
        FActive = !(previous && keepExisting);
        if (FActive) ::setenv(name, value, 1);
    }
    ~ScopedEnvironmentValue() {
        if (!FActive) return;
        if (FPrevious) ::setenv(FName, FPrevious->c_str(), 1);
        else ::unsetenv(FName);
    }
    ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
    ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

private:
    const char* FName;
    std::optional<std::string> FPrevious;
    bool FActive = false;
};

// What SDL's start would do for services a picture viewer does not use, turned off while it starts.
// - SDL opens the session bus for screen-saver inhibition and input methods. Without a session bus
//   libdbus forks `dbus-launch --autolaunch` (a fork and a wait before the first frame), so a
//   missing bus address points at nothing; SDL then does without D-Bus for the rest of the process.
// - SDL opens an X input method for text input. The viewer reads keys, never composed text, so it
//   takes Xlib's built-in method rather than an input-method server (round trips to another
//   process), with an empty compose table: the locale's own is parsed on the way (half a megabyte
//   for UTF-8 locales, about 10 ms).
class UnusedServicesOffWhileStarting {
public:
    UnusedServicesOffWhileStarting()
        : FSessionBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/picview-no-session-bus", true),
          FInputMethod("XMODIFIERS", "@im=none", false),
          FComposeTable("XCOMPOSEFILE", "/dev/null", false) {}

private:
    ScopedEnvironmentValue FSessionBus;
    ScopedEnvironmentValue FInputMethod;
    ScopedEnvironmentValue FComposeTable;
};

bool StartVideo(const std::string& driver) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    SDL_Quit();
    return false;
}

// x11 once more while a resetting server's socket is still there (see kX11ResetWaitMilliseconds).
bool StartX11(const char* display) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kX11ResetWaitMilliseconds);
    const std::string socket = LocalX11SocketPath(display);
    for (;;) {
        if (StartVideo("x11")) return true;
        if (socket.empty() || !PathExists(socket) || std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kX11RetryIntervalMilliseconds));
    }
}

}  // namespace

std::unique_ptr<WindowSystem> CreateDesktopWindowSystem(std::string& error) {
    error.clear();
    // The click that activates a window also reaches it, as on the desktops the viewer comes
    // from: otherwise SDL drops a press that follows the focus by less than 10 ms.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A picture viewer leaves the screen saver alone (SDL would inhibit it for games).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");

    const DisplayEnvironment env = CurrentDisplayEnvironment();
    const std::vector<std::string> drivers = VideoDriversToTry(env, PathExists);
    std::vector<std::string> tried;
    std::string lastError;
    bool started = false;
    {
        const UnusedServicesOffWhileStarting quiet;
        for (const auto& driver : drivers) {
            tried.push_back(driver);
            started = driver == "x11" && env.VideoDriver == nullptr ? StartX11(env.X11Display) : StartVideo(driver);
            if (started) break;
            lastError = SDL_GetError();
        }
    }
    if (!started) {
        error = NoDisplayReason(env, tried, lastError);
        return nullptr;
    }
    // On X11 (and any other driver with a software surface) the frame goes through the window
    // surface without OpenGL, which saves tens of milliseconds and megabytes at start. SDL's
    // Wayland back end has no software surface: there the frame goes through SDL's renderer.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool rendered = driver != nullptr && std::strcmp(driver, "wayland") == 0;
    if (!rendered) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return std::make_unique<SdlWindowSystem>(rendered);
}

}  // namespace os
