// The application object: owns the forms, runs the message loop over the window system and
// shows the exceptions nobody handled. It also keeps the state of the platform's hidden
// application window, which decides with the main window's styles who owns the taskbar button;
// X11 desktops give every top-level window its own entry, so there that state is all there is,
// while on Windows the window system applies it to real windows.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "components.h"
#include "forms.h"
#include "platform/os/window/window.h"

class TApplication : public TComponent {
public:
    // Opens a window system; nullptr with the reason in error when there is no display to open.
    using WindowSystemFactory = std::unique_ptr<os::WindowSystem> (*)(std::string& error);

    // Without a window system, Initialize opens one through the factory the entry point set.
    explicit TApplication(std::unique_ptr<os::WindowSystem> windowSystem = nullptr);
    ~TApplication() override;

    // The entry point names the desktop's window system here, so this layer links no display
    // library and tests hand in the headless one instead.
    void SetWindowSystemFactory(WindowSystemFactory factory) { FWindowSystemFactory = factory; }

    // Runs the registered start-up hook, then opens the window system if none was given. When no
    // display can be opened, says so on stderr and ends the application with exit code 1.
    void Initialize();
    static void (*InitProc)();

    bool TaskbarButtonForMainWindow() const { return FTaskbarButtonForMainWindow; }
    void SetTaskbarButtonForMainWindow(bool value);

    // Allocates a T, stores it in reference before constructing it (the form's own code may use
    // the reference), constructs it owned by the application (with the extra arguments after the
    // owner) and makes the first form created the main window. A form that fails to construct is
    // shown as an exception, the reference is cleared and the application ends with exit code 1.
    template <class T, class... Arguments>
    void CreateForm(T*& reference, Arguments&&... arguments);

    // Shows the main window and runs the message loop until the main window is closed; then frees
    // the forms. Returns at once when there is no main window.
    void Run();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    int ExitCode() const { return FExitCode; }

    // The standard exception display: EAbort passes silently; anything else shows its message in
    // an error box titled with the application's title. A quit request while the box is open
    // terminates the application, as a quit event does.
    void HandleException(std::exception_ptr exception);
    void ShowException(const std::string& message);

    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& title);
    TForm* MainForm() const { return FMainForm; }
    os::WindowSystem& WindowSystem();

    // The hidden application window's state.
    uint32_t AppWindowExStyle() const { return FAppWindowExStyle; }
    const std::string& AppWindowTitle() const { return FAppWindowTitle; }

    // Told by a form when its window has been created.
    void FormWindowCreated(TForm& form);
    bool IsFutureMainForm(const TForm& form) const;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void BecomeMainForm(TForm& form);
    // Hands the hidden application window's state and the main window's taskbar styles to the
    // window system, which makes them real where the desktop has such rules (Windows).
    void ApplyTaskbarState();
    void DispatchEvent(const os::Event& event);
    void FreeForms();
    void Fail(const std::string& message);

    std::unique_ptr<os::WindowSystem> FWindowSystem;
    WindowSystemFactory FWindowSystemFactory = nullptr;
    TForm* FMainForm = nullptr;
    const void* FFutureMainForm = nullptr;  // the storage of the form being created as main window
    bool FTaskbarButtonForMainWindow = false;
    bool FTerminated = false;
    int FExitCode = 0;
    std::string FTitle;
    uint32_t FAppWindowExStyle = WS_EX_APPWINDOW;
    std::string FAppWindowTitle;
};

// The program's application object.
extern TApplication* Application;

template <class T, class... Arguments>
void TApplication::CreateForm(T*& reference, Arguments&&... arguments) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if (FTerminated) return;
    void* storage = ::operator new(sizeof(T));
    reference = static_cast<T*>(storage);
    if (!FMainForm) FFutureMainForm = storage;
    T* form = nullptr;
    try {
        form = new (storage) T(this, std::forward<Arguments>(arguments)...);
    } catch (...) {
        ::operator delete(storage);
        reference = nullptr;
        FFutureMainForm = nullptr;
        HandleException(std::current_exception());
        Fail("");
        return;
    }
    if (FFutureMainForm == storage) BecomeMainForm(*form);
    FFutureMainForm = nullptr;
}
