// Components with ownership, and controls: rectangular regions of a form's client area that our
// own code draws and feeds with input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "object.h"

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// A 32-bit software frame (0x00RRGGBB per pixel) that controls paint into.
struct TPixelBuffer {
    uint32_t* Pixels = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Stride = 0;  // in pixels
    uint32_t* Row(int32_t y) const { return Pixels + static_cast<int64_t>(y) * Stride; }
};

// A property value as the stored-layout reader hands it over.
struct TIdent {
    std::string Name;  // an identifier value such as clBtnFace or alClient
};
struct TSetValue {
    std::vector<std::string> Elements;  // a set value such as [fsBold]; empty for []
};
using TPropertyValue = std::variant<int64_t, double, std::string, bool, TIdent, TSetValue>;

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;  // frees the owned components, newest first
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& name) { FName = name; }
    size_t ComponentCount() const { return FComponents.size(); }
    TComponent* Component(size_t index) const { return FComponents[index]; }
    TComponent* FindComponent(const std::string& name) const;

    // Asks to be told (Notification with opRemove) when other is freed.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);
    virtual void Notification(TComponent* component, TOperation operation);

    // Sets a stored property by name; false when the component has no such property or the value
    // has the wrong type (the layout reader turns that into an error).
    virtual bool SetPropertyValue(const std::string& name, const TPropertyValue& value);
    // Called by the layout reader once every stored property has been set.
    virtual void Loaded() {}
    bool Loading() const { return FLoading; }
    void SetLoading(bool loading) { FLoading = loading; }

private:
    void InsertComponent(TComponent* child);
    void RemoveComponent(TComponent* child);

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    bool FLoading = false;
};

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Key codes the controls understand (the platform's virtual-key numbers).
constexpr int32_t VK_DELETE = 0x2E;

// The wheel delta of one notch, as controls receive it.
constexpr int32_t kWheelDeltaPerNotch = 120;

// The screen resolution a control assumes until its form says otherwise.
constexpr int32_t kDefaultScreenPixelsPerInch = 96;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TControl* Parent() const { return FParent; }
    void SetParent(TControl* parent);
    size_t ControlCount() const { return FControls.size(); }
    TControl* Control(size_t index) const { return FControls[index]; }

    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    TRect BoundsRect() const { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
    // The client area in the control's own coordinates (inside any border).
    virtual TRect ClientRect() const { return TRect{0, 0, FWidth, FHeight}; }
    int32_t ClientWidth() const { return ClientRect().Width(); }
    int32_t ClientHeight() const { return ClientRect().Height(); }

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    // Lays the aligned children out inside this control's client area.
    void RealignControls();

    bool Visible() const { return FVisible; }
    void SetVisible(bool visible) { FVisible = visible; }
    int32_t TabOrder() const { return FTabOrder; }
    void SetTabOrder(int32_t order) { FTabOrder = order; }

    // A control has its window from the moment its form is first shown.
    bool HandleAllocated() const { return FHandleAllocated; }
    virtual void CreateHandle();
    bool Focused() const { return FFocused; }
    void SetFocused(bool focused) { FFocused = focused; }
    // Asks the form that hosts this control to repaint.
    void Invalidate();
    bool NeedsRepaint() const { return FNeedsRepaint; }
    void ClearNeedsRepaint() { FNeedsRepaint = false; }

    // The resolution of the screen the control's form is shown on: what parts the platform draws
    // for a control (its scroll bars) are sized by. The parent's; kDefaultScreenPixelsPerInch
    // without one.
    virtual int32_t ScreenPixelsPerInch() const;

    // Paints the control into the frame; origin is where its top-left corner lies in the frame.
    virtual void Paint(const TPixelBuffer& frame, int32_t originX, int32_t originY);
    // Input, in the control's own coordinates. wheelDelta > 0: turned away from the user. A
    // control that was pressed receives the pointer's moves until the button is released
    // (MouseDrag), and the release (MouseUp), wherever the pointer is.
    virtual void MouseDown(TMouseButton button, int32_t x, int32_t y);
    virtual void MouseDrag(int32_t x, int32_t y);
    virtual void MouseUp(TMouseButton button, int32_t x, int32_t y);
    virtual void MouseWheel(int32_t wheelDelta, int32_t x, int32_t y);
    virtual void KeyDown(int32_t key);

    bool SetPropertyValue(const std::string& name, const TPropertyValue& value) override;

protected:
    // Called after the bounds changed.
    virtual void Resize() {}

private:
    TControl* FParent = nullptr;
    std::vector<TControl*> FControls;
    int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TAlign FAlign = TAlign::alNone;
    bool FVisible = true;
    int32_t FTabOrder = -1;
    bool FHandleAllocated = false;
    bool FFocused = false;
    bool FNeedsRepaint = true;
};
