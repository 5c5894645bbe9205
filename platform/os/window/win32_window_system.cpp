// The Win32 window system: one window class for the forms, a hidden application window that owns
// them (so the taskbar rules are the system's own), a software frame presented with
// SetDIBitsToDevice, the standard message box and the system's DPI.
// Our header first: windows.h turns CreateWindow into a macro, which is undone below.
#include "platform/os/window/desktop_window_system.h"

#include <windows.h>
#include <windowsx.h>
#undef CreateWindow

#include <climits>
#include <deque>
#include <vector>

#include "platform/os/wide_text.h"

namespace os {

namespace {

constexpr wchar_t kFormClass[] = L"picview.Form";
constexpr wchar_t kApplicationClass[] = L"picview.Application";
constexpr int32_t kDefaultPixelsPerInch = 96;
// Larger client areas than this are not painted (the frame stays within 32-bit sizes).
constexpr int32_t kMaxClientDimension = 32767;

// DPI functions of Windows 10, looked up at run time so the program still starts on Vista.
struct TDpiFunctions {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    GetDpiForSystemFn ForSystem = nullptr;
    GetDpiForWindowFn ForWindow = nullptr;
    AdjustForDpiFn AdjustRect = nullptr;

    TDpiFunctions() {
        if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
            ForSystem = reinterpret_cast<GetDpiForSystemFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForSystem")));
            ForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
            AdjustRect = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(::GetProcAddress(user32, "AdjustWindowRectExForDpi")));
        }
    }
};

const TDpiFunctions& Dpi() {
    static const TDpiFunctions functions;
    return functions;
}

int32_t SystemDpi() {
    if (Dpi().ForSystem) return int32_t(Dpi().ForSystem());
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDefaultPixelsPerInch;
}

// The outer size of a window whose client area is width x height.
SIZE OuterSize(int32_t width, int32_t height, DWORD style, DWORD exStyle, UINT dpi) {
    RECT r{0, 0, width, height};
    if (Dpi().AdjustRect)
        Dpi().AdjustRect(&r, style, FALSE, exStyle, dpi);
    else
        ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The extended styles with the two that decide the taskbar replaced by those of the state: an
// entry of its own is WS_EX_APPWINDOW, a window that must not take the focus WS_EX_NOACTIVATE.
DWORD WithTaskbarState(DWORD exStyle, const TaskbarState& state) {
    exStyle &= ~DWORD(WS_EX_APPWINDOW | WS_EX_NOACTIVATE);
    if (state.OwnEntry) exStyle |= WS_EX_APPWINDOW;
    if (!state.TakesFocus) exStyle |= WS_EX_NOACTIVATE;
    return exStyle;
}

Key KeyFromVirtualKey(WPARAM key) {
    switch (key) {
    case VK_BACK: return Key::Backspace;
    case VK_TAB: return Key::Tab;
    case VK_RETURN: return Key::Return;
    case VK_ESCAPE: return Key::Escape;
    case VK_SPACE: return Key::Space;
    case VK_PRIOR: return Key::PageUp;
    case VK_NEXT: return Key::PageDown;
    case VK_END: return Key::End;
    case VK_HOME: return Key::Home;
    case VK_LEFT: return Key::Left;
    case VK_UP: return Key::Up;
    case VK_RIGHT: return Key::Right;
    case VK_DOWN: return Key::Down;
    case VK_INSERT: return Key::Insert;
    case VK_DELETE: return Key::Delete;
    case VK_ADD: case VK_OEM_PLUS: return Key::Plus;
    case VK_SUBTRACT: case VK_OEM_MINUS: return Key::Minus;
    default: return Key::Other;
    }
}

// How the program was asked to show its first window (the start request's show command):
// maximised and minimised-without-activation are honoured, anything else shows it normally.
ShowState StartRequest() {
    STARTUPINFOW info{};
    info.cb = sizeof info;
    ::GetStartupInfoW(&info);
    if ((info.dwFlags & STARTF_USESHOWWINDOW) == 0) return ShowState::Normal;
    switch (info.wShowWindow) {
    case SW_SHOWMAXIMIZED: return ShowState::Maximized;
    case SW_SHOWMINNOACTIVE: return ShowState::Minimized;
    default: return ShowState::Normal;
    }
}

class Win32WindowSystem;

class Win32Window final : public Window {
public:
    Win32Window(Win32WindowSystem& system, uint32_t id) : FSystem(system), FId(id) {}
    ~Win32Window() override {
        if (!FHandle) return;
        // No message of the destruction reaches this object any more.
        ::SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
        ::DestroyWindow(FHandle);
    }
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool Create(const WindowOptions& options, HWND owner);
    // The window procedure's first message names the handle, before CreateWindowExW returns.
    void Attach(HWND handle) { FHandle = handle; }
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    uint32_t Id() const override { return FId; }
    void SetCaption(const std::string& caption) override { ::SetWindowTextW(FHandle, WideFromUtf8(caption).c_str()); }
    std::string Caption() const override {
        const int length = ::GetWindowTextLengthW(FHandle);
        if (length <= 0) return {};
        std::wstring text(size_t(length) + 1, L'\0');
        const int copied = ::GetWindowTextW(FHandle, text.data(), length + 1);
        return Utf8FromWide(text.data(), size_t(copied > 0 ? copied : 0));
    }
    void SetClientSize(int32_t width, int32_t height) override {
        const SIZE outer = OuterSizeNow(width, height);
        ::SetWindowPos(FHandle, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    int32_t ClientWidth() const override { return ClientRect().right; }
    int32_t ClientHeight() const override { return ClientRect().bottom; }
    bool Resizable() const override { return (Style() & WS_THICKFRAME) != 0; }
    void Show(ShowState state) override;
    bool Visible() const override { return ::IsWindowVisible(FHandle) != FALSE; }
    Frame BeginFrame() override;
    bool Present() override;
    void SetTaskbarState(const TaskbarState& state) override;
    void SetResolutionRule(ResolutionRule rule) override { FResolutionRule = std::move(rule); }

private:
    DWORD Style() const { return DWORD(::GetWindowLongPtrW(FHandle, GWL_STYLE)); }
    DWORD ExStyle() const { return DWORD(::GetWindowLongPtrW(FHandle, GWL_EXSTYLE)); }
    UINT WindowDpi() const { return Dpi().ForWindow ? Dpi().ForWindow(FHandle) : UINT(SystemDpi()); }
    // The outer size for a client area of width x height with the frame the window has now, which
    // need not be the one its resolution predicts (Wine keeps its frame when told of another
    // resolution); a minimised window's frame is predicted.
    SIZE OuterSizeNow(int32_t width, int32_t height) const {
        RECT outer{}, client{};
        if (::IsIconic(FHandle) || !::GetWindowRect(FHandle, &outer) || !::GetClientRect(FHandle, &client))
            return OuterSize(width, height, Style(), ExStyle(), WindowDpi());
        return SIZE{width + (outer.right - outer.left) - client.right, height + (outer.bottom - outer.top) - client.bottom};
    }
    // Moving to a monitor of another density: the size the form's rule gives there, asked before
    // the move (Windows 10 1703 on) and taken with the move.
    LRESULT OnDpiScaledSize(WPARAM dpi, LPARAM size);
    LRESULT OnDpiChanged(WPARAM dpis, LPARAM suggested);
    RECT ClientRect() const {
        RECT r{};
        ::GetClientRect(FHandle, &r);
        return r;
    }
    // Copies the last presented frame to the device context, where it fits the client area.
    bool Blit(HDC dc);

    Win32WindowSystem& FSystem;
    uint32_t FId;
    HWND FHandle = nullptr;
    std::vector<uint32_t> FFrame;
    int32_t FFrameWidth = 0;
    int32_t FFrameHeight = 0;
    bool FPresented = false;
    int FWheelRemainder = 0;  // part of a notch from high-resolution wheels
    ResolutionRule FResolutionRule;
    bool FChangingResolution = false;  // inside WM_DPICHANGED: its resizes are reported once, at the end
};

class Win32WindowSystem final : public WindowSystem {
public:
    Win32WindowSystem() = default;
    ~Win32WindowSystem() override {
        if (FApplicationWindow) ::DestroyWindow(FApplicationWindow);
    }
    Win32WindowSystem(const Win32WindowSystem&) = delete;
    Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

    bool Start(std::string& error) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = &Win32WindowSystem::FormProcedure;
        form.hInstance = instance;
        form.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        form.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        form.lpszClassName = kFormClass;
        WNDCLASSEXW application = form;
        application.lpfnWndProc = &::DefWindowProcW;
        application.lpszClassName = kApplicationClass;
        if (!::RegisterClassExW(&form) || !::RegisterClassExW(&application)) {
            error = "cannot register the window classes (error " + std::to_string(::GetLastError()) + ")";
            return false;
        }
        // The hidden application window: never shown, it owns the forms, so a form has a taskbar
        // button only when its own styles ask for one.
        FApplicationWindow = ::CreateWindowExW(0, kApplicationClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                               0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        if (!FApplicationWindow) {
            error = "cannot create the application window (error " + std::to_string(::GetLastError()) + ")";
            return false;
        }
        return true;
    }

    int32_t ScreenPixelsPerInch() override { return SystemDpi(); }

    std::unique_ptr<Window> CreateWindow(const WindowOptions& options) override {
        auto window = std::make_unique<Win32Window>(*this, ++FLastId);
        if (!window->Create(options, FApplicationWindow)) return nullptr;
        return window;
    }

    Event WaitEvent() override {
        for (;;) {
            if (!FEvents.empty()) return Take();
            MSG message;
            const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
            if (got == 0 || got == -1) {
                // WM_QUIT, or a broken queue that would turn the loop into a busy one.
                Event quit;
                quit.Kind = Event::Type::Quit;
                return quit;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

    bool PollEvent(Event& event) override {
        MSG message;
        while (FEvents.empty() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                Event quit;
                quit.Kind = Event::Type::Quit;
                FEvents.push_back(quit);
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (FEvents.empty()) return false;
        event = Take();
        return true;
    }

    ErrorBoxEnd ShowErrorBox(const std::string& title, const std::string& text) override {
        // The standard box, owned by the active window of this thread when there is one.
        ::MessageBoxW(::GetActiveWindow(), WideFromUtf8(text).c_str(), WideFromUtf8(title).c_str(),
                      MB_OK | MB_ICONERROR);
        return ErrorBoxEnd::Closed;
    }

    void SetApplicationWindow(const std::string& title, const TaskbarState& state) override {
        if (!FApplicationWindow) return;
        ::SetWindowTextW(FApplicationWindow, WideFromUtf8(title).c_str());
        const DWORD current = DWORD(::GetWindowLongPtrW(FApplicationWindow, GWL_EXSTYLE));
        ::SetWindowLongPtrW(FApplicationWindow, GWL_EXSTYLE, LONG_PTR(WithTaskbarState(current, state)));
    }

    // Queues an event of a window procedure. Messages the system sends (a resize by the desktop,
    // say) are handled inside GetMessageW, which keeps waiting for a posted one: wake it.
    void Post(const Event& event) {
        FEvents.push_back(event);
        ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
    }
    // The start request applies to the first window the program shows, once.
    ShowState TakeStartRequest(ShowState asked) {
        if (FStartRequestUsed) return asked;
        FStartRequestUsed = true;
        return asked == ShowState::Normal ? StartRequest() : asked;
    }

private:
    static LRESULT CALLBACK FormProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            static_cast<Win32Window*>(create->lpCreateParams)->Attach(handle);
        }
        auto* window = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(handle, GWLP_USERDATA));
        if (!window) return ::DefWindowProcW(handle, message, wParam, lParam);
        return window->Handle(message, wParam, lParam);
    }

    Event Take() {
        Event e = FEvents.front();
        FEvents.pop_front();
        return e;
    }

    HWND FApplicationWindow = nullptr;
    uint32_t FLastId = 0;
    std::deque<Event> FEvents;
    bool FStartRequestUsed = false;
};

bool Win32Window::Create(const WindowOptions& options, HWND owner) {
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    if (options.Resizable) style |= WS_THICKFRAME;
    if (options.Minimizable) style |= WS_MINIMIZEBOX;
    if (options.Maximizable) style |= WS_MAXIMIZEBOX;
    const SIZE outer = OuterSize(options.ClientWidth, options.ClientHeight, style, 0, UINT(SystemDpi()));
    // The system chooses the position (the forms' default placement).
    FHandle = ::CreateWindowExW(0, kFormClass, WideFromUtf8(options.Caption).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                outer.cx, outer.cy, owner, nullptr, ::GetModuleHandleW(nullptr), this);
    return FHandle != nullptr;
}

void Win32Window::SetTaskbarState(const TaskbarState& state) {
    const DWORD current = ExStyle();
    const DWORD wanted = WithTaskbarState(current, state);
    if (wanted == current) return;
    // A visible window takes a new taskbar style only when hidden and shown again.
    const bool visible = Visible();
    if (visible) ::ShowWindow(FHandle, SW_HIDE);
    ::SetWindowLongPtrW(FHandle, GWL_EXSTYLE, LONG_PTR(wanted));
    if (visible) ::ShowWindow(FHandle, SW_SHOWNA);
}

void Win32Window::Show(ShowState state) {
    const ShowState shown = FSystem.TakeStartRequest(state);
    const int command = shown == ShowState::Maximized   ? SW_SHOWMAXIMIZED
                        : shown == ShowState::Minimized ? SW_SHOWMINNOACTIVE
                                                        : SW_SHOWNORMAL;
    ::ShowWindow(FHandle, command);
    if (shown != ShowState::Minimized) ::SetForegroundWindow(FHandle);
}

Frame Win32Window::BeginFrame() {
    const RECT r = ClientRect();
    if (r.right <= 0 || r.bottom <= 0 || r.right > kMaxClientDimension || r.bottom > kMaxClientDimension) return {};
    FFrameWidth = r.right;
    FFrameHeight = r.bottom;
    FFrame.assign(size_t(FFrameWidth) * size_t(FFrameHeight), 0);
    FPresented = false;
    return Frame{FFrame.data(), FFrameWidth, FFrameHeight, FFrameWidth};
}

bool Win32Window::Blit(HDC dc) {
    if (!FPresented || FFrame.empty()) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = FFrameWidth;
    info.bmiHeader.biHeight = -FFrameHeight;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;  // 0x00RRGGBB in memory order B, G, R, unused
    info.bmiHeader.biCompression = BI_RGB;
    return ::SetDIBitsToDevice(dc, 0, 0, DWORD(FFrameWidth), DWORD(FFrameHeight), 0, 0, 0, UINT(FFrameHeight),
                               FFrame.data(), &info, DIB_RGB_COLORS) != 0;
}

bool Win32Window::Present() {
    if (FFrame.empty()) return false;
    FPresented = true;
    HDC dc = ::GetDC(FHandle);
    if (!dc) return false;
    const bool ok = Blit(dc);
    ::ReleaseDC(FHandle, dc);
    // What was presented is on screen now; a paint request already queued need not repaint it.
    if (ok) ::ValidateRect(FHandle, nullptr);
    return ok;
}

LRESULT Win32Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    Event e;
    e.WindowId = FId;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(FHandle, &paint);
        const RECT r = ClientRect();
        const bool current = FFrameWidth == r.right && FFrameHeight == r.bottom && Blit(dc);
        ::EndPaint(FHandle, &paint);
        // Nothing fitting to show: the form paints a new frame.
        if (!current) {
            e.Kind = Event::Type::Exposed;
            FSystem.Post(e);
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // every pixel of the client area is painted from the frame
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED || FChangingResolution) return 0;
        e.Kind = Event::Type::Resized;
        e.X = LOWORD(lParam);
        e.Y = HIWORD(lParam);
        FSystem.Post(e);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
        e.Kind = down ? Event::Type::MouseDown : Event::Type::MouseUp;
        e.Button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP   ? MouseButton::Left
                   : message == WM_RBUTTONDOWN || message == WM_RBUTTONUP ? MouseButton::Right
                                                                          : MouseButton::Middle;
        e.X = GET_X_LPARAM(lParam);
        e.Y = GET_Y_LPARAM(lParam);
        // While a button is held the window keeps the pointer, so a drag may leave it.
        if (down) ::SetCapture(FHandle);
        else if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) ::ReleaseCapture();
        FSystem.Post(e);
        return 0;
    }
    case WM_MOUSEMOVE:
        if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) return 0;
        e.Kind = Event::Type::MouseDrag;
        e.X = GET_X_LPARAM(lParam);
        e.Y = GET_Y_LPARAM(lParam);
        FSystem.Post(e);
        return 0;
    case WM_MOUSEWHEEL: {
        // Positive deltas turn away from the user; whole notches of 120 become steps.
        FWheelRemainder += GET_WHEEL_DELTA_WPARAM(wParam);
        const int steps = FWheelRemainder / WHEEL_DELTA;
        FWheelRemainder -= steps * WHEEL_DELTA;
        if (steps == 0) return 0;
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(FHandle, &p);
        e.Kind = Event::Type::MouseWheel;
        e.WheelSteps = steps;
        e.X = p.x;
        e.Y = p.y;
        FSystem.Post(e);
        return 0;
    }
    case WM_KEYDOWN:
        e.Kind = Event::Type::KeyDown;
        e.KeyCode = KeyFromVirtualKey(wParam);
        FSystem.Post(e);
        return 0;
    case WM_CLOSE:
        // The application decides; the window goes when its form frees it.
        e.Kind = Event::Type::CloseRequested;
        FSystem.Post(e);
        return 0;
    case WM_GETDPISCALEDSIZE:
        return OnDpiScaledSize(wParam, lParam);
    case WM_DPICHANGED:
        return OnDpiChanged(wParam, lParam);
    default:
        return ::DefWindowProcW(FHandle, message, wParam, lParam);
    }
}

LRESULT Win32Window::OnDpiScaledSize(WPARAM dpi, LPARAM size) {
    if (!FResolutionRule || size == 0 || dpi == 0) return FALSE;  // the system scales the window itself
    const ClientSize client = FResolutionRule(int32_t(dpi));
    *reinterpret_cast<SIZE*>(size) = OuterSize(client.Width, client.Height, Style(), ExStyle(), UINT(dpi));
    return TRUE;
}

LRESULT Win32Window::OnDpiChanged(WPARAM dpis, LPARAM suggested) {
    const UINT dpi = HIWORD(dpis);  // the same as the low word: Windows scales both axes alike
    if (suggested == 0 || dpi == 0) return 0;
    const RECT target = *reinterpret_cast<const RECT*>(suggested);
    // Reported before the resize it causes, so the form has rescaled when that arrives and takes it
    // for its own size, not the user's.
    Event changed;
    changed.Kind = Event::Type::ResolutionChanged;
    changed.WindowId = FId;
    changed.X = int32_t(dpi);
    FSystem.Post(changed);
    FChangingResolution = true;
    ::SetWindowPos(FHandle, nullptr, target.left, target.top, target.right - target.left, target.bottom - target.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // The suggested size is the form's rule where the system asked for it (WM_GETDPISCALEDSIZE,
    // Windows 10 1703 on). Before that the system scaled the outer size itself, and Wine keeps the
    // old frame: the client area is then set to the rule's size in the place taken.
    // A maximised or minimised window keeps the state the system gave it.
    const bool normal = !::IsZoomed(FHandle) && !::IsIconic(FHandle);
    if (FResolutionRule && normal) {
        const ClientSize client = FResolutionRule(int32_t(dpi));
        if (ClientWidth() != client.Width || ClientHeight() != client.Height) SetClientSize(client.Width, client.Height);
    }
    FChangingResolution = false;
    if (::IsIconic(FHandle)) return 0;
    Event resized;
    resized.Kind = Event::Type::Resized;
    resized.WindowId = FId;
    resized.X = ClientWidth();
    resized.Y = ClientHeight();
    FSystem.Post(resized);
    return 0;
}

}  // namespace

std::unique_ptr<WindowSystem> CreateDesktopWindowSystem(std::string& error) {
    error.clear();
    auto system = std::make_unique<Win32WindowSystem>();
    if (!system->Start(error)) return nullptr;
    return system;
}

}  // namespace os
