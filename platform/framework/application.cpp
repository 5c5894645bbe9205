/*
 * Runs the program's forms over a window system. Initialize runs the start-up hook and opens a
 * window system unless one was given, and CreateForm makes the first form built the main one. Run
 * shows that form, then loops: it repaints every form, waits for one event and drains the pending
 * ones, and hands each event to the form whose window id matches. The loop stops when the
 * application is terminated or the main form is gone or closed, and then the forms are deleted.
 * Exceptions from form code are caught at each step and shown, so the loop goes on.
 */
#include "platform/framework/application.h"

#include <cstdio>

#include "platform/framework/exceptions.h"
#include "platform/os/window/program_name.h"

namespace {
TApplication gApplication;
}  // namespace

TApplication* Application = &gApplication;

void (*TApplication::InitProc)() = nullptr;

// FAppWindowTitle copies FTitle; this works because FTitle is declared first and so is set first.
TApplication::TApplication(std::unique_ptr<os::WindowSystem> windowSystem)
    : TComponent(nullptr), FWindowSystem(std::move(windowSystem)), FTitle(os::ProgramName()), FAppWindowTitle(FTitle) {}

TApplication::~TApplication() {
    // The windows go before the window system that made them.
    FreeForms();
    FWindowSystem.reset();
}

void TApplication::Initialize() {
    if (InitProc) InitProc();
    // A window system handed to the constructor skips the factory.
    if (FWindowSystem) {
        ApplyTaskbarState();
        return;
    }
    if (!FWindowSystemFactory) {
        Fail("no window system was named at start-up");
        return;
    }
    std::string error;
    FWindowSystem = FWindowSystemFactory(error);
    if (!FWindowSystem) {
        // One line that scripts and users can recognise, then the exit: there is nothing to show on.
        std::fprintf(stderr, "cannot open the display: %s\n", error.c_str());
        // The reason is already printed, so the empty message only sets exit code 1 and ends the
        // application.
        Fail("");
    }
    ApplyTaskbarState();
}

void TApplication::ApplyTaskbarState() {
    if (!FWindowSystem) return;
    FWindowSystem->SetApplicationWindow(FAppWindowTitle, TaskbarStateOf(FAppWindowExStyle));
    if (FMainForm && FMainForm->Window()) FMainForm->Window()->SetTaskbarState(TaskbarStateOf(FMainForm->ExStyle));
}

void TApplication::Fail(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "%s: %s\n", FTitle.c_str(), message.c_str());
    FExitCode = 1;
    FTerminated = true;
}

os::WindowSystem& TApplication::WindowSystem() {
    if (!FWindowSystem) throw Exception("The application has no window system; Initialize was not called");
    return *FWindowSystem;
}

void TApplication::SetTitle(const std::string& title) {
    FTitle = title;
    // While the main window owns the taskbar button, the hidden window keeps an empty title.
    if (!FTaskbarButtonForMainWindow) FAppWindowTitle = title;
    ApplyTaskbarState();
}

void TApplication::SetTaskbarButtonForMainWindow(bool value) {
    if (value == FTaskbarButtonForMainWindow) return;
    FTaskbarButtonForMainWindow = value;
    // Styles change here only for a main window that exists and has finished loading. Otherwise
    // only the title below changes, and FormWindowCreated or BecomeMainForm set the styles later.
    if (FMainForm && FMainForm->WindowAllocated() && !FMainForm->Loading()) {
        // Move the taskbar button between the hidden application window and the main window.
        if (value) {
            FAppWindowExStyle &= ~WS_EX_APPWINDOW;
            FMainForm->ExStyle |= WS_EX_APPWINDOW;
        } else {
            // The main window's foreground state is restored after its styles change.
            const bool wasForeground = FMainForm->Foreground();
            FAppWindowExStyle |= WS_EX_APPWINDOW;
            FMainForm->ExStyle &= ~WS_EX_APPWINDOW;
            FMainForm->SetForeground(wasForeground);
        }
        ++FMainForm->TaskbarSettingNotifications;
    }
    FAppWindowTitle = value ? std::string() : FTitle;
    ApplyTaskbarState();
}

// A dynamic_cast to const void* gives the address of the most-derived object, which for a form
// built by CreateForm is the storage CreateForm allocated. This lets a form be recognised before
// its constructor returns.
bool TApplication::IsFutureMainForm(const TForm& form) const {
    // While a form class's constructor runs, this is the storage CreateForm allocated for it.
    return FFutureMainForm != nullptr && dynamic_cast<const void*>(&form) == FFutureMainForm;
}

void TApplication::FormWindowCreated(TForm& form) {
    if (FTaskbarButtonForMainWindow && (IsFutureMainForm(form) || &form == FMainForm)) form.ExStyle |= WS_EX_APPWINDOW;
    if (form.Window()) form.Window()->SetTaskbarState(TaskbarStateOf(form.ExStyle));
}

void TApplication::BecomeMainForm(TForm& form) {
    FMainForm = &form;
    // FreeNotification makes Notification clear FMainForm when the form is deleted; a failing
    // HandleNeeded is shown, but the form stays the main one.
    FreeNotification(&form);
    try {
        form.HandleNeeded();
    } catch (...) {
        HandleException(std::current_exception());
    }
    if (FTaskbarButtonForMainWindow) {
        FAppWindowExStyle |= WS_EX_NOACTIVATE;
        FAppWindowExStyle &= ~WS_EX_APPWINDOW;
    }
    ApplyTaskbarState();
}

void TApplication::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FMainForm) FMainForm = nullptr;
}

void TApplication::HandleException(std::exception_ptr exception) {
    try {
        // Rethrowing lets the catch clauses sort the exception by type, in order: EAbort stays
        // silent, and an allocation failure shows EOutOfMemory's message.
        std::rethrow_exception(exception);
    } catch (const EAbort&) {
        // The silent exception: it only unwinds.
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::bad_alloc&) {
        ShowException(EOutOfMemory().Message());
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown exception");
    }
}

void TApplication::ShowException(const std::string& message) {
    if (!FWindowSystem) {
        std::fprintf(stderr, "%s: %s\n", FTitle.c_str(), message.c_str());
        return;
    }
    // The session's quit request while the box was open ends the program as it would in the loop.
    if (FWindowSystem->ShowErrorBox(FTitle, message) == os::ErrorBoxEnd::QuitRequested) Terminate();
}

void TApplication::DispatchEvent(const os::Event& event) {
    if (event.Kind == os::Event::Type::Quit) {
        Terminate();
        return;
    }
    // Only the first form whose window id matches gets the event; an exception from it is shown,
    // and dispatching goes on.
    for (size_t i = 0; i < ComponentCount(); ++i) {
        auto* form = dynamic_cast<TForm*>(Component(i));
        if (!form || !form->Window() || form->Window()->Id() != event.WindowId) continue;
        try {
            form->HandleWindowEvent(event);
        } catch (...) {
            HandleException(std::current_exception());
        }
        break;
    }
    // This is checked after every event, so closing the main window ends the loop.
    if (!FMainForm || FMainForm->Closed()) Terminate();
}

void TApplication::Run() {
    // After a failed start, or with no main form, the forms are freed without anything being
    // shown.
    if (FTerminated || !FMainForm) {
        FreeForms();
        return;
    }
    try {
        FMainForm->Show();
    } catch (...) {
        HandleException(std::current_exception());
    }
    while (!FTerminated) {
        for (size_t i = 0; i < ComponentCount(); ++i) {
            auto* form = dynamic_cast<TForm*>(Component(i));
            if (!form) continue;
            try {
                form->UpdateWindow();
            } catch (...) {
                HandleException(std::current_exception());
            }
        }
        // Sleep until something happens, then take everything that is pending before repainting.
        DispatchEvent(WindowSystem().WaitEvent());
        os::Event event;
        while (!FTerminated && WindowSystem().PollEvent(event)) DispatchEvent(event);
    }
    FreeForms();
}

void TApplication::FreeForms() {
    // FMainForm is cleared first so no pointer to a deleted form remains. The loop, taking the
    // last component each time, ends only because each deleted component leaves the owner's list.
    FMainForm = nullptr;
    while (ComponentCount() > 0) delete Component(ComponentCount() - 1);
}
