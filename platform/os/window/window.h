// The window system behind a narrow interface: top-level windows with a software frame, their
// input as plain events, the desktop's logical resolution and the error message box. The desktop's
// implementation talks to the display (SDL2 on Linux, Win32 on Windows); the headless one keeps
// everything in memory for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace os {

// Every size and position here is in device pixels, whatever units the desktop scales windows by.

// The client area's pixels, 0x00RRGGBB, rows top-down; stride counts pixels.
struct Frame {
    uint32_t* Pixels = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Stride = 0;
    bool Empty() const { return Pixels == nullptr || Width <= 0 || Height <= 0; }
};

enum class MouseButton { Left, Right, Middle };

// Keys the controls may answer; everything else arrives as Other.
enum class Key {
    Other, Backspace, Tab, Return, Escape, Space, PageUp, PageDown, End, Home,
    Left, Up, Right, Down, Insert, Delete, Plus, Minus,
};

struct Event {
    enum class Type {
        NoEvent,
        Resized,         // X, Y: the new client width and height
        Exposed,         // the window system lost the frame's content; present it again
        MouseDown,       // Button at X, Y (client coordinates)
        MouseDrag,       // the pointer moved to X, Y while a button is held (also outside the window)
        MouseUp,         // Button released at X, Y
        MouseWheel,      // WheelSteps at X, Y; > 0: turned away from the user
        KeyDown,         // Key
        CloseRequested,  // the user asked to close the window
        Quit,            // the session asks the program to end
        ResolutionChanged,  // X: the pixels per inch of the monitor the window moved to
    };
    Type Kind = Type::NoEvent;
    uint32_t WindowId = 0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t WheelSteps = 0;
    MouseButton Button = MouseButton::Left;
    Key KeyCode = Key::Other;
};

enum class ShowState { Normal, Maximized, Minimized };

// Where a top-level window stands on the desktop's taskbar. Desktops that give every top-level
// window an entry of its own (X11, Wayland) have no such rule and ignore it.
struct TaskbarState {
    bool OwnEntry = false;    // the window shows an entry of its own on the taskbar
    bool TakesFocus = true;   // showing or clicking it may make it the active window
    bool operator==(const TaskbarState&) const = default;
};

// How a modal error box ended.
enum class ErrorBoxEnd {
    Closed,         // the user closed it
    QuitRequested,  // the session asked the program to end while it was open (it is gone too)
};

// The client size a form wants at a screen resolution (its scaling rule).
struct ClientSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const ClientSize&) const = default;
};
using ResolutionRule = std::function<ClientSize(int32_t pixelsPerInch)>;

struct WindowOptions {
    std::string Caption;
    int32_t ClientWidth = 0;
    int32_t ClientHeight = 0;
    bool Resizable = true;
    bool Minimizable = true;
    bool Maximizable = true;
};

class Window {
public:
    virtual ~Window() = default;
    virtual uint32_t Id() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    virtual void SetClientSize(int32_t width, int32_t height) = 0;
    virtual int32_t ClientWidth() const = 0;
    virtual int32_t ClientHeight() const = 0;
    virtual bool Resizable() const = 0;
    virtual void Show(ShowState state) = 0;
    virtual bool Visible() const = 0;
    // The frame to paint the client area into; valid until Present or the next size change.
    // Empty when the window system cannot give one.
    virtual Frame BeginFrame() = 0;
    // Puts the painted frame on screen; false when the window system refused.
    virtual bool Present() = 0;
    virtual void SetTaskbarState(const TaskbarState& state) { (void)state; }
    // Where the system moves windows between monitors of different density (Windows, per-monitor
    // aware): the window sizes itself by the rule for the new resolution as the move happens, and
    // then reports ResolutionChanged (before the Resized it causes). Elsewhere nothing calls it.
    virtual void SetResolutionRule(ResolutionRule rule) { (void)rule; }
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The desktop's logical resolution in pixels per inch (what toolkits scale text by).
    virtual int32_t ScreenPixelsPerInch() = 0;
    // A new top-level window, hidden; the window system places it when shown.
    virtual std::unique_ptr<Window> CreateWindow(const WindowOptions& options) = 0;
    // Waits without spinning until the next event.
    virtual Event WaitEvent() = 0;
    // The next event if one is pending.
    virtual bool PollEvent(Event& event) = 0;
    // A modal error box; returns once the user has closed it, or at once, taking the box down, when
    // the session asks the program to end meanwhile (as a quit event would in the event loop).
    virtual ErrorBoxEnd ShowErrorBox(const std::string& title, const std::string& text) = 0;
    // The title and taskbar state of the hidden application window that owns the top-level
    // windows, where the desktop has one.
    virtual void SetApplicationWindow(const std::string& title, const TaskbarState& state) {
        (void)title;
        (void)state;
    }
};

}  // namespace os
