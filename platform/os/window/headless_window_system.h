// A window system without a display: windows are frames in memory, input is a script of events
// and error boxes are recorded. Tests drive the application and forms with it.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "window.h"

namespace os {

class HeadlessWindow final : public Window {
public:
    HeadlessWindow(uint32_t id, const WindowOptions& options);

    uint32_t Id() const override { return FId; }
    void SetCaption(const std::string& caption) override { FCaption = caption; }
    std::string Caption() const override { return FCaption; }
    void SetClientSize(int32_t width, int32_t height) override;
    int32_t ClientWidth() const override { return FWidth; }
    int32_t ClientHeight() const override { return FHeight; }
    bool Resizable() const override { return FResizable; }
    void Show(ShowState state) override;
    bool Visible() const override { return FVisible; }
    Frame BeginFrame() override;
    bool Present() override;
    void SetTaskbarState(const TaskbarState& state) override { FTaskbar = state; }
    void SetResolutionRule(ResolutionRule rule) override { FResolutionRule = std::move(rule); }

    ShowState State() const { return FState; }
    const TaskbarState& Taskbar() const { return FTaskbar; }
    int32_t PresentCount() const { return FPresentCount; }
    // The last presented frame, 0x00RRGGBB, ClientWidth() x ClientHeight() at the time of presenting.
    const std::vector<uint32_t>& Presented() const { return FPresented; }
    int32_t PresentedWidth() const { return FPresentedWidth; }
    int32_t PresentedHeight() const { return FPresentedHeight; }
    uint32_t PresentedPixel(int32_t x, int32_t y) const;
    // What a per-monitor aware system does when the window moves to a monitor of this resolution:
    // the client size the rule gives, taken at once, and the events that report it, in their order.
    // Without a rule nothing happens and no event comes.
    std::vector<Event> MoveToResolution(int32_t pixelsPerInch);

private:
    uint32_t FId;
    std::string FCaption;
    int32_t FWidth;
    int32_t FHeight;
    bool FResizable;
    bool FVisible = false;
    ShowState FState = ShowState::Normal;
    TaskbarState FTaskbar;
    std::vector<uint32_t> FFrame;
    std::vector<uint32_t> FPresented;
    int32_t FPresentedWidth = 0;
    int32_t FPresentedHeight = 0;
    int32_t FPresentCount = 0;
    ResolutionRule FResolutionRule;
};

class HeadlessWindowSystem final : public WindowSystem {
public:
    explicit HeadlessWindowSystem(int32_t pixelsPerInch = kHeadlessPixelsPerInch) : FPixelsPerInch(pixelsPerInch) {}
    static constexpr int32_t kHeadlessPixelsPerInch = 96;

    int32_t ScreenPixelsPerInch() override { return FPixelsPerInch; }
    std::unique_ptr<Window> CreateWindow(const WindowOptions& options) override;
    // The next scripted event; once the script is used up, Quit, so a session always ends.
    Event WaitEvent() override;
    bool PollEvent(Event& event) override;
    // Records the box; it ends as ErrorBoxesEnd says.
    ErrorBoxEnd ShowErrorBox(const std::string& title, const std::string& text) override;
    void SetApplicationWindow(const std::string& title, const TaskbarState& state) override {
        FApplicationTitle = title;
        FApplicationTaskbar = state;
    }
    const std::string& ApplicationTitle() const { return FApplicationTitle; }
    const TaskbarState& ApplicationTaskbar() const { return FApplicationTaskbar; }

    // An event that arrives while the program waits: the events pushed before it are taken first,
    // and PollEvent reports nothing pending until the program has waited again.
    void PushEvent(const Event& event) { FEvents.push_back({event, true}); }
    // An event that arrives together with the one pushed before it (pending for PollEvent).
    void PushPendingEvent(const Event& event) { FEvents.push_back({event, false}); }
    struct ErrorBox {
        std::string Title;
        std::string Text;
    };
    const std::vector<ErrorBox>& ErrorBoxes() const { return FErrorBoxes; }
    ErrorBoxEnd ErrorBoxesEnd = ErrorBoxEnd::Closed;
    // How many events were taken from the script, and how many times the caller had to wait.
    int32_t EventsTaken() const { return FEventsTaken; }
    int32_t Waits() const { return FWaits; }
    int32_t WindowsCreated() const { return static_cast<int32_t>(FNextId - 1); }
    // Called with every event just before it is handed out (tests inspect state between events).
    std::function<void(const Event&)> OnEvent;

private:
    int32_t FPixelsPerInch;
    struct Scripted {
        Event Value;
        bool NeedsWait;
    };
    bool Take(Event& event);

    std::deque<Scripted> FEvents;
    std::vector<ErrorBox> FErrorBoxes;
    std::string FApplicationTitle;
    TaskbarState FApplicationTaskbar;
    uint32_t FNextId = 1;
    int32_t FEventsTaken = 0;
    int32_t FWaits = 0;
};

}  // namespace os
