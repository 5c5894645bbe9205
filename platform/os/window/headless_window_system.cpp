/*
 * Windows keep their client size clamped to 0..8192. BeginFrame hands out a freshly filled buffer,
 * and Present copies it into the image that tests read back. The system numbers windows from 1 and
 * serves events from a scripted queue; polling stops at an event that needs a wait, and every
 * event handed out is counted and passed to OnEvent.
 */
#include "headless_window_system.h"

#include <algorithm>

namespace os {

namespace {
// Kept small: a test frame is a few hundred pixels wide.
constexpr int32_t kMaxHeadlessDimension = 8192;

int32_t ClampDimension(int32_t v) { return std::clamp(v, 0, kMaxHeadlessDimension); }
}  // namespace

HeadlessWindow::HeadlessWindow(uint32_t id, const WindowOptions& options)
    : FId(id),
      FCaption(options.Caption),
      FWidth(ClampDimension(options.ClientWidth)),
      FHeight(ClampDimension(options.ClientHeight)),
      FResizable(options.Resizable) {}

void HeadlessWindow::SetClientSize(int32_t width, int32_t height) {
    FWidth = ClampDimension(width);
    FHeight = ClampDimension(height);
}

// The rule's size goes through SetClientSize, so it is clamped before being reported. The events
// come as ResolutionChanged first, then Resized; a rule giving 10000 x 600 is reported as 8192 x
// 600.
std::vector<Event> HeadlessWindow::MoveToResolution(int32_t pixelsPerInch) {
    if (!FResolutionRule) return {};
    const ClientSize size = FResolutionRule(pixelsPerInch);
    SetClientSize(size.Width, size.Height);
    Event changed;
    changed.Kind = Event::Type::ResolutionChanged;
    changed.WindowId = FId;
    changed.X = pixelsPerInch;
    Event resized;
    resized.Kind = Event::Type::Resized;
    resized.WindowId = FId;
    resized.X = FWidth;
    resized.Y = FHeight;
    return {changed, resized};
}

void HeadlessWindow::Show(ShowState state) {
    FVisible = true;
    FState = state;
}

Frame HeadlessWindow::BeginFrame() {
    if (FWidth <= 0 || FHeight <= 0) return {};
    // Dimensions are clamped to kMaxHeadlessDimension, so the product cannot overflow.
    FFrame.assign(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), 0xDEADBEEF & 0x00FFFFFF);
    // The buffer is refilled on every call, so each frame starts from the same fill; the stride
    // equals the width in pixels.
    return Frame{FFrame.data(), FWidth, FHeight, FWidth};
}

bool HeadlessWindow::Present() {
    if (FFrame.empty()) return false;
    // A copy, so drawing the next frame does not change what tests read back.
    FPresented = FFrame;
    FPresentedWidth = FWidth;
    FPresentedHeight = FHeight;
    ++FPresentCount;
    return true;
}

uint32_t HeadlessWindow::PresentedPixel(int32_t x, int32_t y) const {
    // Any coordinate outside the last presented image gives 0xFFFFFFFF, and so does every
    // coordinate before the first Present.
    if (x < 0 || y < 0 || x >= FPresentedWidth || y >= FPresentedHeight) return 0xFFFFFFFF;
    return FPresented[static_cast<size_t>(y) * static_cast<size_t>(FPresentedWidth) + static_cast<size_t>(x)];
}

std::unique_ptr<Window> HeadlessWindowSystem::CreateWindow(const WindowOptions& options) {
    return std::make_unique<HeadlessWindow>(FNextId++, options);
}

Event HeadlessWindowSystem::WaitEvent() {
    ++FWaits;
    Event e;
    if (!Take(e)) e.Kind = Event::Type::Quit;
    return e;
}

bool HeadlessWindowSystem::PollEvent(Event& event) {
    // An event pushed with PushEvent blocks polling until WaitEvent takes it, and everything
    // queued behind it waits too.
    if (FEvents.empty() || FEvents.front().NeedsWait) return false;
    return Take(event);
}

bool HeadlessWindowSystem::Take(Event& event) {
    if (FEvents.empty()) return false;
    event = FEvents.front().Value;
    FEvents.pop_front();
    ++FEventsTaken;
    // The hook runs after the event is removed and counted, so EventsTaken already includes it.
    if (OnEvent) OnEvent(event);
    return true;
}

ErrorBoxEnd HeadlessWindowSystem::ShowErrorBox(const std::string& title, const std::string& text) {
    FErrorBoxes.push_back({title, text});
    return ErrorBoxesEnd;
}

}  // namespace os
