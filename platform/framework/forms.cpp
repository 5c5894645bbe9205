/*
 * Builds a form from its stored layout, owns its platform window, and turns window events into
 * control calls and painting. BuildFromStoredLayout runs a fixed sequence: read the properties,
 * check the bound fields, record the design, scale for the screen, create the window, finish
 * loading, and run OnCreate. Scaling across resolutions goes through TFormScale, which receives
 * the design values once and the user's own client sizes afterwards; MulDiv and FontTextHeight
 * supply its arithmetic. A press goes to the control under the pointer, which keeps the pointer
 * until release, while wheel and key input go to the focused control. UpdateWindow paints the
 * whole tree into the window's frame only after something has been invalidated.
 */
#include "forms.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "application.h"
#include "exceptions.h"
#include "resources.h"

namespace {

// A stored colour property into a form colour; false leaves it as it was.
bool ColorValue(const TPropertyValue& value, TColor& out) {
    const std::optional<TColor> color = ColorFromPropertyValue(value);
    if (color) out = *color;
    return color.has_value();
}

std::optional<int32_t> IntValue(const TPropertyValue& value) {
    const auto* i = std::get_if<int64_t>(&value);
    // A value that is not an integer, or lies outside int32, makes ClientWidth and the other
    // integer properties fall through to TControl. That method does not know these names, so the
    // reader receives false.
    if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(*i);
}

int32_t VirtualKey(os::Key key) {
    switch (key) {
    case os::Key::Backspace: return 0x08;
    case os::Key::Tab: return 0x09;
    case os::Key::Return: return 0x0D;
    case os::Key::Escape: return 0x1B;
    case os::Key::Space: return 0x20;
    case os::Key::PageUp: return 0x21;
    case os::Key::PageDown: return 0x22;
    case os::Key::End: return 0x23;
    case os::Key::Home: return 0x24;
    case os::Key::Left: return 0x25;
    case os::Key::Up: return 0x26;
    case os::Key::Right: return 0x27;
    case os::Key::Down: return 0x28;
    case os::Key::Insert: return 0x2D;
    case os::Key::Delete: return VK_DELETE;
    case os::Key::Plus: return 0x6B;   // VK_ADD
    case os::Key::Minus: return 0x6D;  // VK_SUBTRACT
    // Other, like any unlisted key, gives 0, and the KeyDown dispatch skips a key of 0.
    case os::Key::Other: return 0;
    }
    return 0;
}

TMouseButton ButtonOf(os::MouseButton b) {
    switch (b) {
    case os::MouseButton::Left: return TMouseButton::mbLeft;
    case os::MouseButton::Right: return TMouseButton::mbRight;
    case os::MouseButton::Middle: return TMouseButton::mbMiddle;
    }
    return TMouseButton::mbLeft;
}

void ClearRepaintFlags(TControl& control) {
    control.ClearNeedsRepaint();
    // The flags are cleared recursively, so after a present every control in the tree counts as
    // painted.
    for (size_t i = 0; i < control.ControlCount(); ++i) ClearRepaintFlags(*control.Control(i));
}

std::string Upper(std::string s) {
    // The text is uppercased byte by byte; the result names the layout resource.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    // The result is -1 both for a zero divisor and for a result outside int32, the same value a
    // true result of -1 would give.
    if (c == 0) return -1;
    const int64_t num = static_cast<int64_t>(a) * b;
    int64_t q = num / c;
    const int64_t r = num % c;
    // Round half away from zero: compare twice the remainder with the divisor, signs removed.
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -static_cast<int64_t>(c) : c)) q += ((num < 0) != (c < 0)) ? -1 : 1;
    if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max()) return -1;
    return static_cast<int32_t>(q);
}

int32_t FontTextHeight(int32_t fontHeight) {
    // A height of zero or more is already a cell height. A negative height is an em size: ascent
    // and descent are each scaled from em units and rounded separately, then summed and capped at
    // the int32 maximum.
    if (fontHeight >= 0) return fontHeight;
    const int64_t em = -static_cast<int64_t>(fontHeight);
    const auto scaled = [em](int64_t units) {
        return (em * units + kFontEmUnits / 2) / kFontEmUnits;  // to nearest, halves up
    };
    const int64_t height = scaled(kFontAscentUnits) + scaled(kFontDescentUnits);
    return static_cast<int32_t>(std::min<int64_t>(height, std::numeric_limits<int32_t>::max()));
}

TForm::TForm(TComponent* owner) : TControl(owner) {
    // A form stays hidden until it is shown.
    SetVisible(false);
}

TForm::~TForm() = default;

const TPublishedNames& TForm::Published() const {
    static const TPublishedNames none;
    return none;
}

bool TForm::BindComponent(const std::string& name, TComponent* component) {
    for (const auto& f : Published().Fields())
        if (f.Name == name) return f.Assign(*this, component);
    return true;  // a component without a field is found by name
}

void TForm::CheckFieldsBound() const {
    for (const auto& f : Published().Fields())
        if (!f.Assigned(*this)) throw EReadLayoutError("The layout of " + ClassName() + " creates no component " + f.Name);
}

void TForm::SetCaption(const std::string& caption) {
    FCaption = caption;
    if (FWindow) FWindow->SetCaption(caption);
}

void TForm::SetClientSize(int32_t width, int32_t height) {
    SetBounds(Left(), Top(), width, height);
    // The window is told only when its client size differs, so the size the window already
    // reported causes no further call.
    if (FWindow && (FWindow->ClientWidth() != Width() || FWindow->ClientHeight() != Height()))
        FWindow->SetClientSize(Width(), Height());
}

bool TForm::SetPropertyValue(const std::string& name, const TPropertyValue& value) {
    const auto i = IntValue(value);
    const auto* s = std::get_if<std::string>(&value);
    if (name == "Caption" && s) { SetCaption(*s); return true; }
    if (name == "ClientWidth" && i) { SetClientSize(*i, Height()); return true; }
    if (name == "ClientHeight" && i) { SetClientSize(Width(), *i); return true; }
    // An unreadable colour returns false and leaves FColor unchanged.
    if (name == "Color") return ColorValue(value, FColor);
    if (name == "Font.Color") return ColorValue(value, Font.Color);
    if (name == "Font.Height" && i) { Font.Height = *i; return true; }
    if (name == "Font.Name" && s) { Font.Name = *s; return true; }
    if (name == "Font.Charset") {
        if (i) { Font.Charset = *i; return true; }
        const auto* id = std::get_if<TIdent>(&value);
        if (id && id->Name == "DEFAULT_CHARSET") { Font.Charset = DEFAULT_CHARSET; return true; }
        if (id && id->Name == "ANSI_CHARSET") { Font.Charset = ANSI_CHARSET; return true; }
        return false;
    }
    if (name == "Font.Style") {
        // An unknown element rejects the whole set and leaves the style unchanged; an empty set
        // clears the style.
        const auto* set = std::get_if<TSetValue>(&value);
        if (!set) return false;
        static const std::pair<const char*, TFontStyle> kStyles[] = {
            {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}};
        uint8_t style = 0;
        for (const std::string& e : set->Elements) {
            const auto it = std::find_if(std::begin(kStyles), std::end(kStyles), [&](const auto& k) { return e == k.first; });
            if (it == std::end(kStyles)) return false;
            style |= it->second;
        }
        Font.Style = style;
        return true;
    }
    if (name == "OldCreateOrder") {
        const auto* b = std::get_if<bool>(&value);
        if (!b) return false;
        OldCreateOrder = *b;
        return true;
    }
    if (name == "PixelsPerInch" && i) { PixelsPerInch = *i; return true; }
    if (name == "TextHeight" && i) { TextHeight = *i; return true; }
    if (name == "OnCreate") {
        const auto* id = std::get_if<TIdent>(&value);
        if (!id) return false;
        for (const auto& m : Published().Methods())
            if (m.Name == id->Name) {
                OnCreate = m.Bind(*this);
                return true;
            }
        // An unknown handler name throws instead of returning false, so the message can name the
        // missing method.
        throw EReadLayoutError("Method " + id->Name + " not found in " + ClassName());
    }
    return TControl::SetPropertyValue(name, value);
}

TApplication& TForm::App() const {
    // A form owned by the application uses that application; otherwise the global Application is
    // used.
    if (auto* app = dynamic_cast<TApplication*>(Owner())) return *app;
    return *Application;
}

void TForm::BuildFromStoredLayout() {
    TResourceStream stream(Upper(ClassName()));
    // Fields are checked right after reading. The design is recorded before any scaling, so it
    // holds the stored values. Scaling happens before HandleNeeded, so the window opens at the
    // scaled size. OnCreate runs last and sees a finished form.
    const std::vector<TComponent*> read = ReadLayout(stream, *this);
    CheckFieldsBound();
    RememberDesign();
    ScaleForScreen(App().WindowSystem().ScreenPixelsPerInch());
    HandleNeeded();
    EndLayoutLoading(read);
    DoCreate();
}

void TForm::RememberDesign() {
    // Only the first call records the design, so every later scaling starts from the stored
    // layout.
    if (!FScale.HasDesign()) FScale.SetDesign(PixelsPerInch, Font.Height, TextHeight, {Width(), Height()});
}

void TForm::ScaleForScreen(int32_t screenPixelsPerInch) {
    // The screen resolution is recorded whenever it is positive. Scaling is skipped if either
    // resolution is unknown or the two are equal.
    if (screenPixelsPerInch > 0) FScreenPixelsPerInch = screenPixelsPerInch;
    if (PixelsPerInch <= 0 || screenPixelsPerInch <= 0 || screenPixelsPerInch == PixelsPerInch) return;
    RememberDesign();
    // For a design at 96 with height -11, moving to 144 gives MulDiv(-11, 144, 96) = -16.5, which
    // rounds away from zero to -17.
    Font.Height = FScale.FontHeightAt(screenPixelsPerInch);
    const int32_t newTextHeight = FontTextHeight(Font.Height);
    if (TextHeight > 0 && newTextHeight > 0 && newTextHeight != TextHeight) {
        // Control bounds are in current units, so the divisor is the current TextHeight rather
        // than the design one: Left 100 going from 13 to 20 becomes 154.
        ScaleControls(*this, newTextHeight, TextHeight);
        const os::ClientSize size = FScale.ClientSizeAt(screenPixelsPerInch);
        SetClientSize(size.Width, size.Height);
        TextHeight = newTextHeight;
    }
    // PixelsPerInch follows the screen even when the text height did not change.
    PixelsPerInch = screenPixelsPerInch;
}

os::ClientSize TForm::ClientSizeAt(int32_t screenPixelsPerInch) {
    // RememberDesign runs first, so the window can ask for a size before the form has scaled.
    RememberDesign();
    return FScale.ClientSizeAt(screenPixelsPerInch);
}

void TForm::NoteClientSize(int32_t width, int32_t height) {
    // A size equal to the rule's own result is not recorded, so resizes caused by the rule keep
    // the stored reference. Any other size becomes the new reference at the current TextHeight.
    if (!FScale.HasDesign() || PixelsPerInch <= 0) return;
    const os::ClientSize size{width, height};
    if (size != FScale.ClientSizeAt(PixelsPerInch)) FScale.ClientSized(size, TextHeight);
}

void TForm::ScaleControls(TControl& parent, int32_t multiplier, int32_t divisor) {
    for (size_t i = 0; i < parent.ControlCount(); ++i) {
        TControl& c = *parent.Control(i);
        c.SetBounds(MulDiv(c.Left(), multiplier, divisor), MulDiv(c.Top(), multiplier, divisor),
                    MulDiv(c.Width(), multiplier, divisor), MulDiv(c.Height(), multiplier, divisor));
        // Each child is scaled in its parent's coordinates, and then its own children in turn.
        ScaleControls(c, multiplier, divisor);
    }
}

void TForm::HandleNeeded() {
    // The window is created only once. Its options come from BorderStyle and BorderIcons, and a
    // null window throws.
    if (FWindow) return;
    os::WindowOptions options;
    options.Caption = FCaption;
    options.ClientWidth = Width();
    options.ClientHeight = Height();
    options.Resizable = BorderStyle == TFormBorderStyle::bsSizeable || BorderStyle == TFormBorderStyle::bsSizeToolWin;
    options.Minimizable = (BorderIcons & biMinimize) != 0;
    options.Maximizable = (BorderIcons & biMaximize) != 0;
    FWindow = App().WindowSystem().CreateWindow(options);
    if (!FWindow) throw Exception("Cannot create the window of " + Name());
    // The rule lets the window ask the form for its client size at a new density.
    FWindow->SetResolutionRule([this](int32_t pixelsPerInch) { return ClientSizeAt(pixelsPerInch); });
    App().FormWindowCreated(*this);
}

void TForm::DoCreate() {
    if (!OnCreate) return;
    // An exception from OnCreate goes to the application's handler and does not reach the caller
    // of BuildFromStoredLayout.
    try {
        OnCreate(this);
    } catch (...) {
        App().HandleException(std::current_exception());
    }
}

void TForm::Show() {
    HandleNeeded();
    SetVisible(true);
    const os::ShowState state = WindowState == TWindowState::wsMaximized   ? os::ShowState::Maximized
                                : WindowState == TWindowState::wsMinimized ? os::ShowState::Minimized
                                                                           : os::ShowState::Normal;
    FWindow->Show(state);
    // A minimized form does not count as being in the foreground.
    FForeground = state != os::ShowState::Minimized;
    CreateHandle();
    Invalidate();
}

void TForm::Close() {
    // This only sets a flag; the window stays as it is.
    FClosed = true;
}

void TForm::SetActiveControl(TControl* control) {
    if (control == FActiveControl) return;
    if (FActiveControl) {
        FActiveControl->SetFocused(false);
        // This drops only the form's side of the link; the control's side remains until one of the
        // two is freed.
        RemoveFreeNotification(FActiveControl);
    }
    FActiveControl = control;
    if (FActiveControl) {
        // The link lets Notification clear FActiveControl if the focused control is freed.
        FreeNotification(FActiveControl);
        FActiveControl->SetFocused(true);
    }
}

void TForm::Notification(TComponent* component, TOperation operation) {
    TControl::Notification(component, operation);
    // Clearing both pointers keeps input from reaching a freed control.
    if (operation == TOperation::opRemove && component == FActiveControl) FActiveControl = nullptr;
    if (operation == TOperation::opRemove && component == FMouseCapture) FMouseCapture = nullptr;
}

TControl* TForm::ControlAtPos(int32_t x, int32_t y) const {
    // The search starts from the last child, the one painted on top, and looks only at direct
    // children in form coordinates.
    for (size_t i = ControlCount(); i-- > 0;) {
        TControl* c = Control(i);
        if (c->Visible() && x >= c->Left() && y >= c->Top() && x < c->Left() + c->Width() && y < c->Top() + c->Height())
            return c;
    }
    return nullptr;
}

void TForm::HandleWindowEvent(const os::Event& event) {
    switch (event.Kind) {
    case os::Event::Type::Resized:
        SetBounds(Left(), Top(), event.X, event.Y);
        NoteClientSize(event.X, event.Y);
        break;
    case os::Event::Type::ResolutionChanged:
        ScaleForScreen(event.X);
        break;
    case os::Event::Type::Exposed:
        Invalidate();
        break;
    case os::Event::Type::MouseDown:
        if (TControl* c = ControlAtPos(event.X, event.Y)) {
            // Pressing a button over a control gives it the keyboard focus, then the press; the
            // control keeps the pointer until the button is released.
            SetActiveControl(c);
            // SetActiveControl has already linked the control, so this call changes nothing on its
            // own; the capture still relies on that link to be cleared on free.
            FreeNotification(c);
            FMouseCapture = c;
            c->MouseDown(ButtonOf(event.Button), event.X - c->Left(), event.Y - c->Top());
        }
        break;
    case os::Event::Type::MouseDrag:
        if (FMouseCapture) FMouseCapture->MouseDrag(event.X - FMouseCapture->Left(), event.Y - FMouseCapture->Top());
        break;
    case os::Event::Type::MouseUp:
        if (TControl* c = FMouseCapture) {
            // The capture is cleared before MouseUp, so further moves after the release reach
            // nobody.
            FMouseCapture = nullptr;
            c->MouseUp(ButtonOf(event.Button), event.X - c->Left(), event.Y - c->Top());
        }
        break;
    case os::Event::Type::MouseWheel:
        // The wheel goes to the focused control, wherever the pointer is.
        if (FActiveControl)
            FActiveControl->MouseWheel(event.WheelSteps * kWheelDeltaPerNotch, event.X - FActiveControl->Left(),
                                       event.Y - FActiveControl->Top());
        break;
    case os::Event::Type::KeyDown:
        if (FActiveControl)
            if (const int32_t key = VirtualKey(event.KeyCode)) FActiveControl->KeyDown(key);
        break;
    case os::Event::Type::CloseRequested:
    case os::Event::Type::Quit:
        Close();
        break;
    case os::Event::Type::NoEvent:
        break;
    }
}

void TForm::Paint(const TPixelBuffer& frame, int32_t originX, int32_t originY) {
    const uint32_t pixel = ColorToFramePixel(FColor);
    const int32_t x0 = std::max(originX, 0), y0 = std::max(originY, 0);
    // The fill is clipped to the frame; the children then paint over it.
    const int32_t x1 = std::min(originX + Width(), frame.Width), y1 = std::min(originY + Height(), frame.Height);
    for (int32_t y = y0; y < y1; ++y) std::fill(frame.Row(y) + x0, frame.Row(y) + x1, pixel);
    TControl::Paint(frame, originX, originY);
}

void TForm::UpdateWindow() {
    // Nothing is drawn unless some control in the tree has invalidated since the last present.
    if (!FWindow || !FWindow->Visible() || !NeedsRepaint()) return;
    const os::Frame f = FWindow->BeginFrame();
    if (f.Empty()) return;
    // The frame has the window's real size; a resize whose event is still queued is taken now.
    if (f.Width != Width() || f.Height != Height()) SetBounds(Left(), Top(), f.Width, f.Height);
    // The form's own origin is the frame's top-left corner.
    Paint(TPixelBuffer{f.Pixels, f.Width, f.Height, f.Stride}, 0, 0);
    FWindow->Present();
    ClearRepaintFlags(*this);
}
