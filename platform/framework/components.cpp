/*
 * Implements the ownership tree of components, two-way free notifications and the separate
 * parent/child tree of controls with bounds, alignment, repaint flags, painting and stored
 * properties. The owner list decides when a component is deleted, while the parent list decides
 * layout and painting; one does not imply the other. SetBounds realigns the control's own alClient
 * children, calls Resize, realigns its parent when it is aligned, and then raises the repaint flag
 * up to the root. Property setting chains from TControl to TComponent, and each level returns
 * false for names or value types it does not handle.
 */
#include "components.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) {
    // Registering here makes the owner delete this component in its own destructor.
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Tell everybody who asked, then free what we own, newest first.
    const auto notifies = FFreeNotifies;
    // The loop runs over a copy, so a Notification override that changes this list cannot disturb
    // the iteration. Each notified component also drops this one from its own list, so it never
    // calls back into a freed object.
    FFreeNotifies.clear();
    for (TComponent* c : notifies) {
        c->Notification(this, TOperation::opRemove);
        c->RemoveFreeNotification(this);
    }
    // The child is removed before it is deleted, and RemoveComponent clears its FOwner, so the
    // child's destructor does not touch this list again. Taking from the back frees the newest
    // first.
    while (!FComponents.empty()) {
        TComponent* child = FComponents.back();
        RemoveComponent(child);
        delete child;
    }
    // When an owner frees this component, FOwner is already null here, so this line only acts when
    // a component is deleted on its own.
    if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // This is a linear search over the direct children only, and the first match in insertion
    // order wins.
    for (TComponent* c : FComponents)
        if (c->FName == name) return c;
    return nullptr;
}

void TComponent::FreeNotification(TComponent* other) {
    // The link is made in both directions, so whichever side is freed first tells the other. Self
    // and null are ignored, and duplicates are skipped, so repeated calls are harmless.
    if (!other || other == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), other) == FFreeNotifies.end())
        FFreeNotifies.push_back(other);
    if (std::find(other->FFreeNotifies.begin(), other->FFreeNotifies.end(), this) == other->FFreeNotifies.end())
        other->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    // This removes only this side of the link; the other component still lists this one.
    std::erase(FFreeNotifies, other);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    (void)component;
    (void)operation;
}

bool TComponent::SetPropertyValue(const std::string& name, const TPropertyValue& value) {
    // Only a string value sets the name; any other type, or any other property name, returns
    // false.
    if (name == "Name") {
        if (const auto* s = std::get_if<std::string>(&value)) {
            FName = *s;
            return true;
        }
    }
    return false;
}

void TComponent::InsertComponent(TComponent* child) {
    child->FOwner = this;
    FComponents.push_back(child);
}

void TComponent::RemoveComponent(TComponent* child) {
    std::erase(FComponents, child);
    child->FOwner = nullptr;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    // Children are only detached here, not freed, because deletion belongs to the owner tree.
    for (TControl* c : FControls) c->FParent = nullptr;
    SetParent(nullptr);
}

void TControl::SetParent(TControl* parent) {
    // Setting the same parent again does nothing. A new parent realigns at once, so an alClient
    // child immediately takes that parent's client rect.
    if (FParent == parent) return;
    if (FParent) std::erase(FParent->FControls, this);
    FParent = parent;
    if (FParent) {
        FParent->FControls.push_back(this);
        FParent->RealignControls();
    }
}

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Negative sizes are clamped to 0, and unchanged bounds return early. The early return also
    // stops the recursion when the parent realigns this control to the values it already has.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    // Own children are laid out first against the new client rect. A parent realign afterwards may
    // then set these bounds once more, and that nested call ends at the early return.
    RealignControls();
    Resize();
    if (FParent && FAlign != TAlign::alNone) FParent->RealignControls();
    Invalidate();
}

void TControl::SetAlign(TAlign align) {
    if (FAlign == align) return;
    FAlign = align;
    if (FParent) FParent->RealignControls();
}

void TControl::RealignControls() {
    // Only alClient is used by the forms of this system; other alignments keep their bounds.
    const TRect client = ClientRect();
    for (TControl* c : FControls) {
        // Each alClient child receives the whole client rect, so two of them overlap completely.
        if (c->FAlign == TAlign::alClient) c->SetBounds(client.Left, client.Top, client.Width(), client.Height());
    }
}

void TControl::CreateHandle() {
    FHandleAllocated = true;
    // This marks the whole subtree as having a handle.
    for (TControl* c : FControls) c->CreateHandle();
}

void TControl::Invalidate() {
    // The flag rises through every ancestor, so the root control's NeedsRepaint reports a change
    // anywhere below it.
    FNeedsRepaint = true;
    if (FParent) FParent->Invalidate();
}

void TControl::Paint(const TPixelBuffer& frame, int32_t originX, int32_t originY) {
    // Children paint in list order, so later ones cover earlier ones. An invisible child skips its
    // whole subtree.
    for (TControl* c : FControls)
        if (c->Visible()) c->Paint(frame, originX + c->Left(), originY + c->Top());
}

int32_t TControl::ScreenPixelsPerInch() const {
    // Each ancestor is asked in turn; a control without a parent answers
    // kDefaultScreenPixelsPerInch unless its class overrides this method.
    return FParent ? FParent->ScreenPixelsPerInch() : kDefaultScreenPixelsPerInch;
}

// These input handlers do nothing by default; a control reacts only where its class overrides
// them.
void TControl::MouseDown(TMouseButton, int32_t, int32_t) {}
void TControl::MouseDrag(int32_t, int32_t) {}
void TControl::MouseUp(TMouseButton, int32_t, int32_t) {}
void TControl::MouseWheel(int32_t, int32_t, int32_t) {}
void TControl::KeyDown(int32_t) {}

bool TControl::SetPropertyValue(const std::string& name, const TPropertyValue& value) {
    // Each bound property changes one coordinate through SetBounds and keeps the other three.
    // Clamping, realignment and invalidation therefore apply to stored values as well.
    const auto* i = std::get_if<int64_t>(&value);
    if (name == "Left" && i) { SetBounds(static_cast<int32_t>(*i), FTop, FWidth, FHeight); return true; }
    if (name == "Top" && i) { SetBounds(FLeft, static_cast<int32_t>(*i), FWidth, FHeight); return true; }
    if (name == "Width" && i) { SetBounds(FLeft, FTop, static_cast<int32_t>(*i), FHeight); return true; }
    if (name == "Height" && i) { SetBounds(FLeft, FTop, FWidth, static_cast<int32_t>(*i)); return true; }
    if (name == "TabOrder" && i) { FTabOrder = static_cast<int32_t>(*i); return true; }
    // Align accepts only an identifier; an unknown name returns false and leaves the alignment
    // unchanged.
    if (name == "Align") {
        const auto* id = std::get_if<TIdent>(&value);
        if (!id) return false;
        static const std::pair<const char*, TAlign> kAligns[] = {
            {"alNone", TAlign::alNone}, {"alTop", TAlign::alTop},     {"alBottom", TAlign::alBottom},
            {"alLeft", TAlign::alLeft}, {"alRight", TAlign::alRight}, {"alClient", TAlign::alClient}};
        for (const auto& [text, align] : kAligns)
            if (id->Name == text) { SetAlign(align); return true; }
        return false;
    }
    return TComponent::SetPropertyValue(name, value);
}
