// The application object: taskbar state rules, form creation, the exception display and the
// message loop, on the headless window system.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/framework/exceptions.h"
#include "shell_harness.h"
#include "test_form.h"

namespace shelltest {
namespace {

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestForm();
        // gTestForm is a global that outlives each test; without clearing it, a test would see the
        // previous test's freed form, and ASSERT_NE(gTestForm, nullptr) could pass even if
        // CreateForm did nothing.
        gTestForm = nullptr;
    }
    // A data member, so gtest's fresh fixture for each test gives every test its own application
    // and headless system.
    HeadlessApp H;
};

// --- Taskbar ownership -------------------------------------------------------------------------

TEST_F(ApplicationTest, StartsWithTheTaskbarButtonOnTheHiddenApplicationWindow) {
    // Before any form exists, the button lives on the application window. The flag is off, that
    // window carries WS_EX_APPWINDOW, and it shows the application's title, which is never empty.
    EXPECT_FALSE(H.App->TaskbarButtonForMainWindow());
    EXPECT_EQ(H.App->AppWindowExStyle(), WS_EX_APPWINDOW);
    EXPECT_FALSE(H.App->Title().empty());
    EXPECT_EQ(H.App->AppWindowTitle(), H.App->Title());
}

TEST_F(ApplicationTest, SettingTheFlagWithoutAMainWindowOnlyEmptiesTheApplicationWindowTitle) {
    H.App->SetTaskbarButtonForMainWindow(true);
    EXPECT_TRUE(H.App->TaskbarButtonForMainWindow());
    // With the flag set, the application window's title goes empty but its style stays, since
    // there is no main window to move the button to. Clearing the flag brings the title back.
    EXPECT_EQ(H.App->AppWindowTitle(), "");
    EXPECT_EQ(H.App->AppWindowExStyle(), WS_EX_APPWINDOW);
    H.App->SetTaskbarButtonForMainWindow(false);
    EXPECT_EQ(H.App->AppWindowTitle(), H.App->Title());
}

TEST_F(ApplicationTest, SettingTheValueItAlreadyHasDoesNothing) {
    H.App->SetTaskbarButtonForMainWindow(true);
    H.App->SetTitle("Other title");
    // Repeating true after the title changed leaves the title empty, so an unchanged value
    // reapplies nothing. After switching back to false, later title changes reach the application
    // window again.
    H.App->SetTaskbarButtonForMainWindow(true);
    EXPECT_EQ(H.App->AppWindowTitle(), "");
    H.App->SetTaskbarButtonForMainWindow(false);
    H.App->SetTitle("Third");
    EXPECT_EQ(H.App->AppWindowTitle(), "Third");
}

// One row per flag value: the flag set before CreateForm, the extended styles expected afterwards
// on the main form and on the application window, and the states the headless system recorded for
// each.
struct TaskbarCase {
    const char* Name;
    bool FlagBeforeCreate;
    uint32_t MainWindowStyle;
    uint32_t AppWindowStyle;
    // What the window system is told, in its own terms.
    os::TaskbarState MainWindowState;
    os::TaskbarState AppWindowState;
};

const TaskbarCase kTaskbarCases[] = {
    // The main window's window is created with the button, and the application window gives it up.
    {"FlagSetBeforeCreate", true, WS_EX_APPWINDOW, WS_EX_NOACTIVATE, {true, true}, {false, false}},
    {"FlagClearAtCreate", false, 0, WS_EX_APPWINDOW, {false, true}, {true, true}},
};

// Runs ApplicationTest's SetUp for every row of kTaskbarCases; the row is read through GetParam().
class TaskbarTest : public ApplicationTest, public ::testing::WithParamInterface<TaskbarCase> {};

TEST_P(TaskbarTest, TheMainWindowsCreationAppliesTheStyles) {
    H.App->SetTaskbarButtonForMainWindow(GetParam().FlagBeforeCreate);
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    EXPECT_EQ(H.App->MainForm(), gTestForm);
    EXPECT_EQ(gTestForm->ExStyle, GetParam().MainWindowStyle);
    EXPECT_EQ(H.App->AppWindowExStyle(), GetParam().AppWindowStyle);
    // Zero notifications: creating the window applies the styles directly. The later flag changes
    // in ChangingTheFlagWithAMainWindowMovesTheButtonBothWays notify the form once each.
    EXPECT_EQ(gTestForm->TaskbarSettingNotifications, 0);
    // dynamic_cast yields null if the form's window is not a HeadlessWindow, and the ASSERT below
    // then stops the test before Taskbar() is called on it.
    const auto* window = dynamic_cast<const os::HeadlessWindow*>(gTestForm->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Taskbar(), GetParam().MainWindowState);
    EXPECT_EQ(H.System->ApplicationTaskbar(), GetParam().AppWindowState);
}

// The generator turns each row's Name into the test's suffix. gtest accepts only letters, digits
// and underscores there, so new rows need names of that kind.
INSTANTIATE_TEST_SUITE_P(Cases, TaskbarTest, ::testing::ValuesIn(kTaskbarCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ApplicationTest, ChangingTheFlagWithAMainWindowMovesTheButtonBothWays) {
    H.App->SetTaskbarButtonForMainWindow(true);
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    gTestForm->Show();
    // Foreground is asserted here so the later check shows that moving the button does not take
    // the window out of the foreground.
    ASSERT_TRUE(gTestForm->Foreground());

    H.App->SetTaskbarButtonForMainWindow(false);
    EXPECT_EQ(gTestForm->ExStyle & WS_EX_APPWINDOW, 0u);
    EXPECT_NE(H.App->AppWindowExStyle() & WS_EX_APPWINDOW, 0u);
    EXPECT_EQ(H.App->AppWindowTitle(), H.App->Title());
    // Each real change of the flag notifies the main form once: one here, two after switching
    // back.
    EXPECT_EQ(gTestForm->TaskbarSettingNotifications, 1);
    EXPECT_TRUE(gTestForm->Foreground());

    H.App->SetTaskbarButtonForMainWindow(true);
    EXPECT_NE(gTestForm->ExStyle & WS_EX_APPWINDOW, 0u);
    EXPECT_EQ(H.App->AppWindowExStyle() & WS_EX_APPWINDOW, 0u);
    EXPECT_EQ(H.App->AppWindowTitle(), "");
    EXPECT_EQ(gTestForm->TaskbarSettingNotifications, 2);
}

TEST_F(ApplicationTest, OnlyTheFirstFormBecomesTheMainWindowAndHasTheButton) {
    H.App->SetTaskbarButtonForMainWindow(true);
    TTestForm* first = nullptr;
    TTestForm* second = nullptr;
    gTestForm = nullptr;
    // CreateForm fills in whichever pointer it is handed, so the two forms land in first and
    // second and gTestForm stays unused.
    H.App->CreateForm(first);
    H.App->CreateForm(second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(H.App->MainForm(), first);
    EXPECT_NE(first->ExStyle & WS_EX_APPWINDOW, 0u);
    EXPECT_EQ(second->ExStyle & WS_EX_APPWINDOW, 0u);
    // Two windows: the second form gets its own window, only without the taskbar style.
    EXPECT_EQ(H.System->WindowsCreated(), 2);
}

// --- Creating a form ---------------------------------------------------------------------------

TEST_F(ApplicationTest, CreateFormStoresTheReferenceBeforeTheFormIsConstructed) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    // ReferenceSetBeforeConstruction records that the pointer passed to CreateForm already held
    // the form while its constructor ran, so code in the constructor can reach the form through
    // it.
    EXPECT_TRUE(gTestForm->ReferenceSetBeforeConstruction);
    EXPECT_EQ(gTestForm->Owner(), H.App.get());
}

TEST_F(ApplicationTest, TheFormIsBuiltFromItsLayoutWithAHiddenWindowOfTheStoredClientSize) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    EXPECT_EQ(gTestForm->Name(), "TestForm");
    EXPECT_EQ(gTestForm->Caption(), "Test");
    ASSERT_NE(gTestForm->Control1, nullptr);
    EXPECT_EQ(gTestForm->Control1->Parent(), gTestForm);
    // Control1 keeps its layout bounds, 10,20 to 60,50. The message-loop tests below compute
    // control coordinates from this origin.
    EXPECT_EQ(gTestForm->Control1->BoundsRect(), (TRect{10, 20, 60, 50}));
    EXPECT_FALSE(gTestForm->Loading());
    EXPECT_FALSE(gTestForm->Control1->Loading());
    ASSERT_TRUE(gTestForm->WindowAllocated());
    auto* window = static_cast<os::HeadlessWindow*>(gTestForm->Window());
    EXPECT_EQ(window->Caption(), "Test");
    EXPECT_EQ(window->ClientWidth(), 200);
    EXPECT_EQ(window->ClientHeight(), 100);
    EXPECT_TRUE(window->Resizable());
    EXPECT_FALSE(window->Visible());
    // The form's window exists, but Control1 has no handle of its own.
    EXPECT_FALSE(gTestForm->Control1->HandleAllocated());
    // CreateSteps lists the form's create handlers in the order they ran; the first was given the
    // form as its sender.
    EXPECT_EQ(TTestForm::CreateSteps, (std::vector<std::string>{"first (sender is the form)", "second"}));
}

TEST_F(ApplicationTest, AnExceptionLeavingOnCreateIsShownAndConstructionCompletes) {
    TTestForm::Failure = TTestForm::CreateFailure::Exception;
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    // Only the first step ran, because the exception left the create handlers after it. The form
    // was still made the main form and got its window.
    EXPECT_EQ(TTestForm::CreateSteps, (std::vector<std::string>{"first (sender is the form)"}));
    ASSERT_EQ(H.System->ErrorBoxes().size(), 1u);
    EXPECT_EQ(H.System->ErrorBoxes()[0].Title, H.App->Title());
    EXPECT_EQ(H.System->ErrorBoxes()[0].Text, "create failed");
    EXPECT_EQ(H.App->MainForm(), gTestForm);
    EXPECT_TRUE(gTestForm->WindowAllocated());
    // Showing the box does not by itself end the application; compare the quit case below.
    EXPECT_FALSE(H.App->Terminated());
}

// The session asking the program to end while the box is open (a logout, say) ends it as a quit in
// the event loop does: the main window is never shown, the loop never waits, the exit code is 0.
TEST_F(ApplicationTest, AQuitRequestWhileTheBoxIsOpenEndsTheApplicationWithoutShowingTheMainWindow) {
    TTestForm::Failure = TTestForm::CreateFailure::Exception;
    // Makes the headless error box end as if the session asked to quit while it was open.
    H.System->ErrorBoxesEnd = os::ErrorBoxEnd::QuitRequested;
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    ASSERT_EQ(H.System->ErrorBoxes().size(), 1u);
    EXPECT_TRUE(H.App->Terminated());
    // From here, any event the loop dispatches fails the test. Waits() staying 0 shows that Run
    // never blocked for one.
    H.System->OnEvent = [&](const os::Event&) { ADD_FAILURE() << "the loop ran"; };
    H.App->Run();
    EXPECT_EQ(H.System->Waits(), 0);
    // Run still freed the form, though it was never shown.
    EXPECT_EQ(H.App->ComponentCount(), 0u);
    EXPECT_EQ(H.App->ExitCode(), 0);
}

TEST_F(ApplicationTest, AnAbortLeavingOnCreateIsSilent) {
    TTestForm::Failure = TTestForm::CreateFailure::Abort;
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    EXPECT_EQ(TTestForm::CreateSteps.size(), 1u);
    EXPECT_TRUE(H.System->ErrorBoxes().empty());
    EXPECT_EQ(H.App->MainForm(), gTestForm);
}

TEST_F(ApplicationTest, AFormWithoutItsLayoutIsShownAndEndsTheApplicationWithAFailure) {
    // The pointer has to start non-null, or the check that CreateForm cleared it would pass with
    // nothing done. A static char aligned for the type gives such an address without making a
    // form.
    alignas(TNoLayoutForm) static char sentinel;
    auto* form = reinterpret_cast<TNoLayoutForm*>(&sentinel);  // never dereferenced: only cleared
    H.App->CreateForm(form);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(H.App->MainForm(), nullptr);
    EXPECT_EQ(H.App->ComponentCount(), 0u);
    ASSERT_EQ(H.System->ErrorBoxes().size(), 1u);
    // The message names the form's class in capitals.
    EXPECT_EQ(H.System->ErrorBoxes()[0].Text, "Resource TNOLAYOUTFORM not found");
    EXPECT_TRUE(H.App->Terminated());
    // Exit code 1 here, against 0 when a quit request ends the application, marks this end as a
    // failure.
    EXPECT_EQ(H.App->ExitCode(), 1);
    H.App->Run();  // returns at once: nothing to show
    EXPECT_EQ(H.System->Waits(), 0);
}

// --- The exception display ---------------------------------------------------------------------

struct DisplayCase {
    const char* Name;
    // Captureless lambdas in the table convert to this plain function pointer.
    void (*Raise)();
    const char* Shown;  // nullptr: nothing shown
};

// EAbort shows nothing, std::bad_alloc is shown as its own fixed text, and other std::exception
// types are shown by their message. A thrown value of no exception type appears as "Unknown
// exception".
const DisplayCase kDisplayCases[] = {
    {"Abort", [] { throw EAbort(); }, nullptr},
    {"Exception", [] { throw Exception("Something failed"); }, "Something failed"},
    {"FileOpen", [] { throw EFOpenError("/tmp/x/Btn.png", "No such file or directory"); },
     "Cannot open file \"/tmp/x/Btn.png\". No such file or directory"},
    {"OutOfMemory", [] { throw std::bad_alloc(); }, "Out of memory"},
    {"StandardException", [] { throw std::runtime_error("runtime"); }, "runtime"},
    {"Unknown", [] { throw 42; }, "Unknown exception"},
};

class ExceptionDisplayTest : public ApplicationTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(ExceptionDisplayTest, ShowsTheMessageTitledWithTheApplicationsTitle) {
    // A distinct title shows that the box takes its title from the application.
    H.App->SetTitle("Viewer");
    // Throwing and catching here makes std::current_exception hold the live exception.
    // HandleException is then handed an exception_ptr and meets each type, the int included.
    try {
        GetParam().Raise();
    } catch (...) {
        H.App->HandleException(std::current_exception());
    }
    if (!GetParam().Shown) {
        EXPECT_TRUE(H.System->ErrorBoxes().empty());
        return;
    }
    ASSERT_EQ(H.System->ErrorBoxes().size(), 1u);
    EXPECT_EQ(H.System->ErrorBoxes()[0].Title, "Viewer");
    EXPECT_EQ(H.System->ErrorBoxes()[0].Text, GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExceptionDisplayTest, ::testing::ValuesIn(kDisplayCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- The message loop --------------------------------------------------------------------------

os::Event EventOf(os::Event::Type kind, uint32_t windowId, int32_t x = 0, int32_t y = 0) {
    // Only the kind, window and position are set. The other fields, such as KeyCode, WheelSteps
    // and Button, keep os::Event's defaults unless a caller sets them.
    os::Event e;
    e.Kind = kind;
    e.WindowId = windowId;
    e.X = x;
    e.Y = y;
    return e;
}

TEST_F(ApplicationTest, RunShowsTheMainWindowDispatchesEventsAndEndsWhenItIsClosed) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    auto* window = static_cast<os::HeadlessWindow*>(gTestForm->Window());
    const uint32_t id = window->Id();
    TTestControl* control = gTestForm->Control1;

    os::Event wheel = EventOf(os::Event::Type::MouseWheel, id, 30, 40);
    wheel.WheelSteps = -2;
    os::Event key = EventOf(os::Event::Type::KeyDown, id);
    key.KeyCode = os::Key::Delete;
    // This key is aimed at a window id that is not the form's; the single "key" entry expected
    // below shows it reached no control.
    os::Event otherWindow = EventOf(os::Event::Type::KeyDown, id + 100);
    otherWindow.KeyCode = os::Key::Delete;
    H.System->PushEvent(EventOf(os::Event::Type::MouseDown, id, 15, 25));
    H.System->PushEvent(wheel);
    H.System->PushEvent(key);
    H.System->PushEvent(otherWindow);
    H.System->PushEvent(EventOf(os::Event::Type::CloseRequested, id));
    H.System->PushEvent(EventOf(os::Event::Type::KeyDown, id));  // after the close: never taken

    std::vector<std::string> callsAtClose;
    bool visibleAtClose = false;
    int32_t presentsAtClose = 0;
    uint32_t controlPixel = 0, formPixel = 0;
    H.System->OnEvent = [&](const os::Event& e) {
        if (e.Kind != os::Event::Type::CloseRequested) return;
        // Copied while the loop still runs, because the loop's end frees the form and its control.
        // The entries are in control coordinates: the press at 15,25 on a control at 10,20 becomes
        // 5,5, the wheel at 30,40 becomes 20,20, and -2 wheel steps arrive as -240.
        callsAtClose = control->Calls;
        visibleAtClose = window->Visible();
        presentsAtClose = window->PresentCount();
        // 10,20 is the control's top-left pixel, and 9,20 is the form pixel just left of it.
        controlPixel = window->PresentedPixel(10, 20);
        formPixel = window->PresentedPixel(9, 20);
    };
    H.App->Run();

    EXPECT_TRUE(visibleAtClose);
    EXPECT_EQ(presentsAtClose, 1);  // shown once; nothing the events did asked for a repaint
    EXPECT_EQ(controlPixel, TTestControl::kColor);
    EXPECT_EQ(formPixel, 0xFFFFFFu);  // the form's colour, clWhite
    // Press: focus, then the press in the control's coordinates; wheel and key go to the focus.
    EXPECT_EQ(callsAtClose, (std::vector<std::string>{"down 0 5,5", "wheel -240 20,20", "key 46"}));
    // Six events were pushed and five taken: the loop stopped at CloseRequested without reading
    // the KeyDown queued after it.
    EXPECT_EQ(H.System->EventsTaken(), 5);
    EXPECT_EQ(H.App->ComponentCount(), 0u);  // the loop's end freed the form
    EXPECT_EQ(H.App->ExitCode(), 0);
}

TEST_F(ApplicationTest, RunWaitsInsteadOfSpinningAndRepaintsOnlyAfterAChange) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    auto* window = static_cast<os::HeadlessWindow*>(gTestForm->Window());
    const uint32_t id = window->Id();
    std::vector<int32_t> presents;
    int32_t presentedWidth = 0;
    H.System->OnEvent = [&](const os::Event& e) {
        // Recorded before the event is handled, so each entry shows the presents made by the
        // events before it.
        presents.push_back(window->PresentCount());
        presentedWidth = window->PresentedWidth();
        // The user dragged the frame: the window has its new size when the event is reported.
        if (e.Kind == os::Event::Type::Resized) window->SetClientSize(e.X, e.Y);
    };
    H.System->PushEvent(EventOf(os::Event::Type::Exposed, id));
    H.System->PushEvent(EventOf(os::Event::Type::MouseDown, id, 100, 90));  // over the form only
    H.System->PushEvent(EventOf(os::Event::Type::Resized, id, 220, 120));
    H.System->PushEvent(EventOf(os::Event::Type::Quit, 0));
    H.App->Run();
    // Present count seen as each event arrives: after show; after the exposure; unchanged after a
    // press that changed nothing; then the resize repainted, at the new size.
    EXPECT_EQ(presents, (std::vector<int32_t>{1, 2, 2, 3}));
    // Four waits for four events: the loop blocks for each one rather than polling.
    EXPECT_EQ(H.System->Waits(), 4);
    // The last present before Quit used the resized width, 220, not the original 200.
    EXPECT_EQ(presentedWidth, 220);
}

TEST_F(ApplicationTest, AnExceptionFromAControlIsShownAndTheLoopGoesOn) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    // Each key reaching the control now throws. The MouseDown pushed first focuses the control so
    // the keys reach it.
    gTestForm->Control1->ThrowOnKey = true;
    const uint32_t id = gTestForm->Window()->Id();
    os::Event key = EventOf(os::Event::Type::KeyDown, id);
    key.KeyCode = os::Key::Escape;
    H.System->PushEvent(EventOf(os::Event::Type::MouseDown, id, 15, 25));
    H.System->PushEvent(key);
    H.System->PushEvent(key);
    H.System->PushEvent(EventOf(os::Event::Type::CloseRequested, id));
    H.App->Run();
    // Two boxes, one per key, and four events taken: the second key was still dispatched after the
    // first threw, and the loop went on to the close.
    ASSERT_EQ(H.System->ErrorBoxes().size(), 2u);
    EXPECT_EQ(H.System->ErrorBoxes()[1].Text, "key failed");
    EXPECT_EQ(H.System->EventsTaken(), 4);
}

// Events go straight to HandleWindowEvent here, without Run and its queue.
TEST_F(ApplicationTest, TheWheelAndKeysWithoutAFocusedControlGoNowhere) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    gTestForm->Show();
    os::Event wheel = EventOf(os::Event::Type::MouseWheel, 0, 20, 30);
    wheel.WheelSteps = 1;
    os::Event key = EventOf(os::Event::Type::KeyDown, 0);
    key.KeyCode = os::Key::Delete;
    gTestForm->HandleWindowEvent(wheel);
    gTestForm->HandleWindowEvent(key);
    // No control is focused yet, so neither the wheel nor the key reached Control1.
    EXPECT_TRUE(gTestForm->Control1->Calls.empty());
    EXPECT_EQ(gTestForm->ActiveControl(), nullptr);
    // A press outside every control focuses nothing either.
    gTestForm->HandleWindowEvent(EventOf(os::Event::Type::MouseDown, 0, 150, 90));
    EXPECT_EQ(gTestForm->ActiveControl(), nullptr);
    // 59,49 is the bottom-right pixel inside Control1's 10,20 to 60,50 bounds, so the press still
    // lands on it and focuses it.
    gTestForm->HandleWindowEvent(EventOf(os::Event::Type::MouseDown, 0, 59, 49));
    EXPECT_EQ(gTestForm->ActiveControl(), gTestForm->Control1);
    EXPECT_TRUE(gTestForm->Control1->Focused());
}

// A control a button was pressed on follows the pointer until the release, also outside itself
// and outside the window; then drags go nowhere until the next press.
TEST_F(ApplicationTest, APressedControlReceivesTheDragAndTheReleaseWhereverThePointerGoes) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    gTestForm->Show();
    TTestControl* control = gTestForm->Control1;  // at 10, 20
    // Builds a pointer event carrying a button, Left unless one is given.
    const auto event = [](os::Event::Type kind, int32_t x, int32_t y, os::MouseButton button = os::MouseButton::Left) {
        os::Event e = EventOf(kind, 0, x, y);
        e.Button = button;
        return e;
    };
    // A drag and a release before any press reach no control: the expected calls begin with the
    // press.
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseDrag, 15, 25));  // no press yet
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseUp, 15, 25));
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseDown, 15, 25));
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseDrag, 150, 90));   // over the form
    // Still delivered to the pressed control in its own coordinates. -40,300 minus the origin
    // 10,20 gives -50,280, just as 150,90 gave 140,70.
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseDrag, -40, 300));  // outside the window
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseUp, -40, 300));
    // After the release this drag goes nowhere, even though 20,30 lies over the control.
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseDrag, 20, 30));
    // A press on no control starts no drag, so its release reaches nothing either.
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseDown, 150, 90, os::MouseButton::Right));  // no control
    gTestForm->HandleWindowEvent(event(os::Event::Type::MouseUp, 150, 90, os::MouseButton::Right));
    EXPECT_EQ(control->Calls, (std::vector<std::string>{"down 0 5,5", "drag 140,70", "drag -50,280", "up 0 -50,280"}));
}

TEST_F(ApplicationTest, FreeingAPressedControlEndsItsDrag) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    gTestForm->HandleWindowEvent(EventOf(os::Event::Type::MouseDown, 0, 15, 25));
    // The test has no expectations. It fails only through a crash or a memory-checker report if
    // the drag or release below reaches the deleted control.
    delete gTestForm->Control1;
    gTestForm->HandleWindowEvent(EventOf(os::Event::Type::MouseDrag, 0, 16, 26));  // must not reach the freed control
    gTestForm->HandleWindowEvent(EventOf(os::Event::Type::MouseUp, 0, 16, 26));
}

// A plain TEST without HeadlessApp: a bare form and a control parented to it are enough.
TEST(ScreenResolutionTest, ControlsKnowTheScreensResolutionThroughTheirForm) {
    TForm form(nullptr);
    TControl control(nullptr);
    control.SetParent(&form);
    // 96 is what a control reports while its form has not been given a resolution, and again once
    // it has no parent.
    EXPECT_EQ(control.ScreenPixelsPerInch(), 96) << "until the form is told";
    for (const int32_t dpi : {96, 144, 192}) {
        form.ScaleForScreen(dpi);  // a form without a stored resolution is not scaled, but is told
        EXPECT_EQ(form.ScreenPixelsPerInch(), dpi);
        EXPECT_EQ(control.ScreenPixelsPerInch(), dpi);
    }
    // Zero counts as unknown and is ignored, so the control keeps reporting 192.
    form.ScaleForScreen(0);
    EXPECT_EQ(control.ScreenPixelsPerInch(), 192) << "an unknown resolution leaves the last one";
    control.SetParent(nullptr);
    EXPECT_EQ(control.ScreenPixelsPerInch(), 96);
}

TEST_F(ApplicationTest, FreeingTheFocusedControlClearsTheFocus) {
    H.App->CreateForm(gTestForm);
    ASSERT_NE(gTestForm, nullptr);
    // The focus is set directly rather than by a press.
    gTestForm->SetActiveControl(gTestForm->Control1);
    // Deleting the focused control has to clear the form's ActiveControl, or the key below would
    // be handed to freed memory.
    delete gTestForm->Control1;
    EXPECT_EQ(gTestForm->ActiveControl(), nullptr);
    os::Event key = EventOf(os::Event::Type::KeyDown, 0);
    key.KeyCode = os::Key::Delete;
    gTestForm->HandleWindowEvent(key);  // must not reach the freed control
}

}  // namespace
}  // namespace shelltest
