// A small form class of the tests with its own layout: one recording control, an OnCreate handler
// that can be told to fail part-way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/forms.h"
#include "platform/framework/layout_reader.h"
#include "platform/framework/resources.h"
#include "tools/layout_model.h"

namespace shelltest {

// Records each input call as a line of text in Calls, in order, so tests can compare the exact
// sequence; MouseWheel(120, 5, 6) records "wheel 120 5,6".
class TTestControl : public TControl {
public:
    explicit TTestControl(TComponent* owner) : TControl(owner) {}
    void MouseDown(TMouseButton button, int32_t x, int32_t y) override {
        Calls.push_back("down " + std::to_string(int(button)) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseDrag(int32_t x, int32_t y) override {
        Calls.push_back("drag " + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseUp(TMouseButton button, int32_t x, int32_t y) override {
        Calls.push_back("up " + std::to_string(int(button)) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseWheel(int32_t delta, int32_t x, int32_t y) override {
        Calls.push_back("wheel " + std::to_string(delta) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void KeyDown(int32_t key) override {
        Calls.push_back("key " + std::to_string(key));
        // The key is recorded before the throw, so a test sees that it reached the control even
        // when handling fails.
        if (ThrowOnKey) throw Exception("key failed");
    }
    void Paint(const TPixelBuffer& frame, int32_t originX, int32_t originY) override {
        // Fills the control's rectangle at the given origin, clipped to the frame: with originX
        // -10, width 50 and a 200-wide frame, x runs from 0 to 39.
        for (int32_t y = std::max(originY, 0); y < std::min(originY + Height(), frame.Height); ++y)
            for (int32_t x = std::max(originX, 0); x < std::min(originX + Width(), frame.Width); ++x)
                frame.Row(y)[x] = kColor;
    }
    static constexpr uint32_t kColor = 0x123456;
    std::vector<std::string> Calls;
    bool ThrowOnKey = false;
};

class TTestForm;
// Declared ahead of the class so that its constructor can compare the pointer with this.
inline TTestForm* gTestForm = nullptr;

class TTestForm : public TForm {
public:
    TTestControl* Control1 = nullptr;
    // What the handler does: nothing, raise an exception of the family, or raise EAbort.
    enum class CreateFailure { None, Exception, Abort };
    // Static, so it is shared by every instance and kept between tests; RegisterTestForm resets it
    // and CreateSteps.
    static inline CreateFailure Failure = CreateFailure::None;
    static inline std::vector<std::string> CreateSteps;

    explicit TTestForm(TComponent* owner) : TForm(owner) {
        // True only if gTestForm already pointed at this object before the layout was built.
        ReferenceSetBeforeConstruction = gTestForm == this;
        BuildFromStoredLayout();
    }
    std::string ClassName() const override { return "TTestForm"; }
    void FormCreate(TObject* Sender) {
        // Recorded before any throw, so "second" appears only when the handler runs to its end.
        CreateSteps.push_back(Sender == this ? "first (sender is the form)" : "first (other sender)");
        if (Failure == CreateFailure::Exception) throw Exception("create failed");
        if (Failure == CreateFailure::Abort) throw EAbort();
        CreateSteps.push_back("second");
    }
    bool ReferenceSetBeforeConstruction = false;

protected:
    const TPublishedNames& Published() const override {
        // Built once; binds the layout's name Control1 to the field and the OnCreate value
        // FormCreate to the method.
        static const TPublishedNames names =
            TPublishedNames().Field("Control1", &TTestForm::Control1).Method("FormCreate", &TTestForm::FormCreate);
        return names;
    }
};

// A form class without a layout resource.
class TNoLayoutForm : public TForm {
public:
    explicit TNoLayoutForm(TComponent* owner) : TForm(owner) { BuildFromStoredLayout(); }
    std::string ClassName() const override { return "TNoLayoutForm"; }
};

// A 200×100 client with Control1 at (10, 20), 50×30, so the control spans x 10–59 and y 20–49.
inline layout::Object TestFormLayout() {
    layout::Object form{"TTestForm", "TestForm",
                        {{"Caption", std::string("Test")},
                         {"ClientWidth", int64_t{200}},
                         {"ClientHeight", int64_t{100}},
                         {"Color", layout::Ident{"clWhite"}},
                         {"OnCreate", layout::Ident{"FormCreate"}}},
                        {}};
    form.Children.push_back(layout::Object{
        "TTestControl", "Control1",
        {{"Left", int64_t{10}}, {"Top", int64_t{20}}, {"Width", int64_t{50}}, {"Height", int64_t{30}}},
        {}});
    return form;
}

// Registers TTESTFORM (the layout above) and the control class, once per process.
inline void RegisterTestForm() {
    // Both statics are made once; bytes is constructed before the registration that points into
    // it, so it is destroyed after it.
    static const std::vector<uint8_t> bytes = layout::WriteBinary(TestFormLayout());
    static const TResourceRegistration registration("TTESTFORM", bytes.data(), bytes.size());
    RegisterClass<TTestControl>("TTestControl");
    // Reset on every call, so one test's failure mode or steps do not carry into the next.
    TTestForm::Failure = TTestForm::CreateFailure::None;
    TTestForm::CreateSteps.clear();
}

}  // namespace shelltest
