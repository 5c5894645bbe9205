// Forms: top-level windows built from a stored layout. A form is a control whose bounds are its
// client area (the window manager draws the frame), hosting child controls that our own code
// paints into the window's software frame and feeds with input.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color.h"
#include "components.h"
#include "form_scale.h"
#include "layout_reader.h"
#include "platform/os/window/window.h"

class TApplication;

constexpr int32_t ANSI_CHARSET = 0;
constexpr int32_t DEFAULT_CHARSET = 1;

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
    int32_t Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    // Negative: the character height in pixels (without internal leading); positive: the cell height.
    int32_t Height = -11;
    std::string Name = "Tahoma";
    uint8_t Style = 0;  // TFontStyle bits
};

enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// The extended window styles that decide which top-level window owns a taskbar button.
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;

// What those styles say, in the window system's own terms.
inline os::TaskbarState TaskbarStateOf(uint32_t exStyle) {
    return os::TaskbarState{(exStyle & WS_EX_APPWINDOW) != 0, (exStyle & WS_EX_NOACTIVATE) == 0};
}

// a * b / c rounded to the nearest integer, halves away from zero, computed in 64 bits; -1 when c
// is 0 or the result does not fit (the platform's MulDiv).
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The text height (the cell height of "Hg": ascent plus descent) of the stored font at a font
// height. A positive height is the cell height itself. A negative one is the em size in pixels,
// and the cell is modelled on Tahoma's vertical metrics, 2049 units of ascent and 423 of descent
// per 2048-unit em, each rounded to whole pixels: -11 gives 13, the stored TextHeight at 96 dpi.
int32_t FontTextHeight(int32_t fontHeight);
constexpr int32_t kFontAscentUnits = 2049;
constexpr int32_t kFontDescentUnits = 423;
constexpr int32_t kFontEmUnits = 2048;

// The names a form class publishes to its stored layout: component fields, filled when the layout
// creates a component of that name, and methods that event properties name.
class TForm;
class TPublishedNames {
public:
    template <class F, class C>
    TPublishedNames& Field(const char* name, C* F::*member) {
        FFields.push_back({name,
                           [member](TForm& form, TComponent* c) {
                               auto* typed = dynamic_cast<C*>(c);
                               if (!typed) return false;
                               static_cast<F&>(form).*member = typed;
                               return true;
                           },
                           [member](const TForm& form) { return static_cast<const F&>(form).*member != nullptr; }});
        return *this;
    }
    template <class F>
    TPublishedNames& Method(const char* name, void (F::*member)(TObject*)) {
        FMethods.push_back({name, [member](TForm& form) -> TNotifyEvent {
                                F* self = &static_cast<F&>(form);
                                return [self, member](TObject* sender) { (self->*member)(sender); };
                            }});
        return *this;
    }

    struct FieldEntry {
        std::string Name;
        std::function<bool(TForm&, TComponent*)> Assign;
        std::function<bool(const TForm&)> Assigned;
    };
    struct MethodEntry {
        std::string Name;
        std::function<TNotifyEvent(TForm&)> Bind;
    };
    const std::vector<FieldEntry>& Fields() const { return FFields; }
    const std::vector<MethodEntry>& Methods() const { return FMethods; }

private:
    std::vector<FieldEntry> FFields;
    std::vector<MethodEntry> FMethods;
};

class TForm : public TControl, public TLayoutRoot {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // TLayoutRoot
    std::string ClassName() const override { return "TForm"; }
    TComponent& RootComponent() override { return *this; }
    bool BindComponent(const std::string& name, TComponent* component) override;

    // Stored properties.
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    void SetClientSize(int32_t width, int32_t height);
    TColor Color() const { return FColor; }
    TFont Font;
    bool OldCreateOrder = false;
    int32_t PixelsPerInch = 0;  // the resolution the layout was designed at; 0: never scale
    int32_t TextHeight = 0;     // the font's text height at that resolution; 0: never scale
    TNotifyEvent OnCreate;

    // Platform defaults the layout does not change.
    TPosition Position = TPosition::poDefaultPosOnly;
    TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
    uint8_t BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TWindowState WindowState = TWindowState::wsNormal;

    bool SetPropertyValue(const std::string& name, const TPropertyValue& value) override;

    // The form's own window: created hidden when the stored client size is applied.
    bool WindowAllocated() const { return FWindow != nullptr; }
    // Creates the window (hidden) when the form has none yet.
    void HandleNeeded();
    os::Window* Window() const { return FWindow.get(); }
    // Extended window styles (taskbar ownership), as the application object sets them.
    uint32_t ExStyle = 0;
    bool Foreground() const { return FForeground; }
    void SetForeground(bool foreground) { FForeground = foreground; }
    // How often the application told this form that the taskbar setting changed.
    int32_t TaskbarSettingNotifications = 0;

    // Shows the window; from then on the form's controls have their windows.
    void Show();
    bool Closed() const { return FClosed; }
    void Close();

    // The control that has the keyboard focus (nullptr: none).
    TControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TControl* control);
    // The topmost visible child control at a point of the client area.
    TControl* ControlAtPos(int32_t x, int32_t y) const;

    // An event of the form's window. Exceptions from the controls propagate to the caller.
    void HandleWindowEvent(const os::Event& event);
    // Paints into the window's frame and presents it, when something changed since the last time.
    void UpdateWindow();

    void Paint(const TPixelBuffer& frame, int32_t originX, int32_t originY) override;
    void Notification(TComponent* component, TOperation operation) override;

    // Rescales font, controls and client size to the screen's resolution, by the same rule at start
    // and when the window moves to a monitor of another density (see form_scale.h).
    void ScaleForScreen(int32_t screenPixelsPerInch);
    // The client size the form takes at a screen resolution.
    os::ClientSize ClientSizeAt(int32_t screenPixelsPerInch);
    // The screen's resolution as ScaleForScreen was told it.
    int32_t ScreenPixelsPerInch() const override { return FScreenPixelsPerInch; }

protected:
    // Builds the form from the layout resource named after its class (upper case): reads it,
    // scales it to the screen, creates the window and runs OnCreate. Derived form classes call it
    // from their constructor, once their fields exist.
    void BuildFromStoredLayout();
    virtual const TPublishedNames& Published() const;
    // Runs OnCreate; an exception leaving it goes to the application's exception display.
    virtual void DoCreate();

private:
    TApplication& App() const;
    void ScaleControls(TControl& parent, int32_t multiplier, int32_t divisor);
    // The stored layout's resolution, font and client size, kept once for every later rescale.
    void RememberDesign();
    // A client size that is not the rule's (the user's) becomes the one later rescales start from.
    void NoteClientSize(int32_t width, int32_t height);
    void CheckFieldsBound() const;

    std::string FCaption;
    TColor FColor = clBtnFace;
    std::unique_ptr<os::Window> FWindow;
    TControl* FActiveControl = nullptr;
    // The control a mouse button was pressed on, until it is released.
    TControl* FMouseCapture = nullptr;
    int32_t FScreenPixelsPerInch = kDefaultScreenPixelsPerInch;
    bool FForeground = false;
    bool FClosed = false;
    TFormScale FScale;
};
