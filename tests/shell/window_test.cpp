// The window layer: the Xft.dpi reading, and the SDL implementation on SDL's offscreen driver
// (a real SDL window surface without a display).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "platform/os/window/window.h"
#include "platform/os/window/desktop_window_system.h"
#include "platform/os/window/output_scale.h"
#include "platform/os/window/video_drivers.h"
#include "platform/os/window/xft_dpi.h"

namespace {

// Each case is the X resource text handed to XftDpiFromResources and the resolution it must yield;
// nothing means the text gives no usable Xft.dpi.
struct DpiCase {
    const char* Resources;
    std::optional<int32_t> Expected;
};

TEST(XftDpiTest, ReadsTheResourceAsDesktopToolkitsDo) {
    // Fractions round to the nearest whole value (96.6 gives 97, 96.4 gives 96), and text after
    // the number, zero, negatives, nan and values outside the range all give nothing; 24 and 960
    // are accepted, while 23 and 100000 are not.
    const DpiCase cases[] = {
        {"Xft.dpi:\t144\n", 144},
        {"Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
        {"Xft.dpi: 96.6\n", 97},
        {"Xft.dpi: 96.4\n", 96},
        {"*dpi: 110\n", 110},             // a wildcard entry applies to Xft too
        {"Xcursor.size: 24\n", std::nullopt},
        {"", std::nullopt},
        {"Xft.dpi: \n", std::nullopt},
        {"Xft.dpi: big\n", std::nullopt},
        {"Xft.dpi: 120dpi\n", std::nullopt},
        {"Xft.dpi: 0\n", std::nullopt},
        {"Xft.dpi: -96\n", std::nullopt},
        {"Xft.dpi: 100000\n", std::nullopt},
        {"Xft.dpi: nan\n", std::nullopt},
        {"Xft.dpi: 23\n", std::nullopt},  // below kMinPixelsPerInch
        {"Xft.dpi: 24\n", 24},
        {"Xft.dpi: 960\n", 960},
    };
    // On a failure the resource text is printed, so the failing case can be seen.
    for (const auto& c : cases) EXPECT_EQ(os::XftDpiFromResources(c.Resources), c.Expected) << c.Resources;
    EXPECT_EQ(os::XftDpiFromResources(nullptr), std::nullopt);
}

// The resolution is 96 times the ratio of pixels to units on one axis: {120, 240} is scale 2 and
// gives 192, and {120, 150} is 1.25 and gives 120. Zero or negative counts fall back to 96, and
// {1, 1000} (96000) and {1000, 1} (0.096) are clamped to 960 and 24.
TEST(OutputScaleTest, TheResolutionIs96TimesTheScaleOfAWindowOnTheOutput) {
    const struct {
        os::UnitsAndPixels Axis;
        int32_t Expected;
    } cases[] = {
        {{120, 120}, 96},  {{120, 240}, 192}, {{120, 360}, 288}, {{120, 180}, 144},  // 1, 2, 3, 1.5
        {{120, 150}, 120},                                                         // 1.25
        {{545, 1090}, 192},
        {{0, 240}, 96},    {{120, 0}, 96},    {{-120, 240}, 96},                   // nothing usable
        {{1, 1000}, 960},  {{1000, 1}, 24},                                        // kept in range
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::PixelsPerInchOfScale(c.Axis), c.Expected) << c.Axis.Units << " units, " << c.Axis.Pixels << " pixels";
}

TEST(OutputScaleTest, PositionsAndSizesBecomeDevicePixelsAndBack) {
    // Each axis is given as units and pixels: 545 units span 1090 pixels horizontally and 480 span
    // 960 vertically, a factor of 2 on both.
    const os::WindowScale twice({545, 1090}, {480, 960});
    const os::WindowScale same({525, 525}, {462, 462});
    // The Y axis here is scale 2, yet the cases below expect 50 for 50 on Y as well, so zero units
    // on X make the whole scale 1:1.
    const os::WindowScale unknown({0, 0}, {480, 960});  // SDL said nothing yet: 1:1
    const struct {
        const char* Name;
        const os::WindowScale& Scale;
        int32_t Units, XPixels, YPixels;
    } toPixels[] = {
        {"scale 2", twice, 50, 100, 100},  {"scale 2, last unit", twice, 544, 1088, 1088},
        {"scale 2, left of the window", twice, -3, -6, -6},
        {"1:1", same, 50, 50, 50},         {"unknown", unknown, 50, 50, 50},
    };
    // Both axes of each scale are checked with the same numbers, because every scale used here has
    // the same factor on X and Y.
    for (const auto& c : toPixels) {
        EXPECT_EQ(c.Scale.XToPixels(c.Units), c.XPixels) << c.Name;
        EXPECT_EQ(c.Scale.YToPixels(c.Units), c.YPixels) << c.Name;
    }
    const struct {
        const char* Name;
        const os::WindowScale& Scale;
        int32_t Pixels, Units;
    } toUnits[] = {
        {"scale 2", twice, 1090, 545}, {"scale 2, odd size rounds half up", twice, 1091, 546},
        {"scale 2, one pixel", twice, 1, 1}, {"1:1", same, 687, 687}, {"negative", twice, -3, -1},
    };
    for (const auto& c : toUnits) {
        EXPECT_EQ(c.Scale.XToUnits(c.Pixels), c.Units) << c.Name;
        EXPECT_EQ(c.Scale.YToUnits(c.Pixels), c.Units) << c.Name;
    }
    // A fractional scale (which SDL 2.26 never reports) rounds the same way.
    const os::WindowScale oneAndAHalf({100, 150}, {100, 150});
    EXPECT_EQ(oneAndAHalf.XToPixels(3), 4);   // 4.5 down
    EXPECT_EQ(oneAndAHalf.XToUnits(1090), 727);  // 726.67
}

// Each test gets a fresh window system on SDL's offscreen driver, so windows, frames and events
// are real SDL objects and no display is needed.
class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Before SDL starts: the offscreen driver needs no display.
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string error;
        // error is filled only when creation fails, and it is printed by the assertion below.
        FSystem = os::CreateDesktopWindowSystem(error);
        ASSERT_NE(FSystem, nullptr) << error;
    }
    std::unique_ptr<os::WindowSystem> FSystem;
};

// The offscreen driver has no X resources to read, so the resolution falls back to 96. The hints
// must already be set once the window system exists.
TEST_F(SdlWindowTest, WithoutX11TheResolutionIs96AndTheHintsAreSet) {
    EXPECT_EQ(FSystem->ScreenPixelsPerInch(), 96);
    const struct {
        const char* Name;
        const char* Value;
    } hints[] = {
        {SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"},  // no OpenGL behind a software window surface
        {SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1"},  // the activating click reaches the view
        {SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1"},   // a viewer leaves the screen saver alone
    };
    for (const auto& h : hints) {
        // SDL_GetHint gives null for a hint never set, so the ASSERT stops before STREQ is given a
        // null pointer.
        const char* value = SDL_GetHint(h.Name);
        ASSERT_NE(value, nullptr) << h.Name;
        EXPECT_STREQ(value, h.Value) << h.Name;
    }
}

// The lambda stands in for the file test: only /run/user/1/wayland-0 exists. Going by the case
// names, the four fields are the user's chosen driver, the X11 display, the Wayland display name
// and the runtime folder. A named Wayland display puts wayland before x11, while a default socket
// found in the runtime folder only follows X11.
TEST(VideoDriverTest, OnlyDriversThatShowWindowsAreTriedUnlessTheUserNamedOne) {
    const auto exists = [](const std::string& path) { return path == "/run/user/1/wayland-0"; };
    const struct {
        const char* Name;
        os::DisplayEnvironment Env;
        std::vector<std::string> Expected;
    } cases[] = {
        {"nothing set", {}, {}},
        {"X11", {nullptr, ":0", nullptr, nullptr}, {"x11"}},
        {"empty variables count as unset", {"", "", "", ""}, {}},
        {"user's choice, even off-screen", {"offscreen", ":0", "wayland-0", "/run/user/1"}, {"offscreen"}},
        {"a Wayland session with XWayland: Wayland first", {nullptr, ":0", "wayland-0", "/run/user/1"}, {"wayland", "x11"}},
        {"an absolute Wayland socket beside X11", {nullptr, ":0", "/tmp/w/sock", nullptr}, {"wayland", "x11"}},
        {"X11 with a default socket about: X11 first", {nullptr, ":0", nullptr, "/run/user/1"}, {"x11", "wayland"}},
        {"X11 with an unusable Wayland name", {nullptr, ":0", "wayland-0", nullptr}, {"x11"}},
        {"Wayland by name", {nullptr, nullptr, "wayland-1", "/run/user/1"}, {"wayland"}},
        {"Wayland by absolute socket path", {nullptr, nullptr, "/tmp/w/sock", nullptr}, {"wayland"}},
        {"relative name without a runtime folder", {nullptr, nullptr, "wayland-0", nullptr}, {}},
        {"default socket in the runtime folder", {nullptr, nullptr, nullptr, "/run/user/1"}, {"wayland"}},
        {"no default socket there", {nullptr, nullptr, nullptr, "/run/user/2"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(os::VideoDriversToTry(c.Env, exists), c.Expected) << c.Name;
}

// Only a display with no host part, or the unix host, maps to /tmp/.X11-unix/X<n>, and the screen
// after the dot is dropped (:12.1 gives X12). A missing number, trailing text or a number of 11
// digits gives an empty path.
TEST(VideoDriverTest, OnlyALocalDisplayHasASocketFileToWaitFor) {
    const struct {
        const char* Display;
        const char* Socket;
    } cases[] = {
        {":0", "/tmp/.X11-unix/X0"},       {":12.1", "/tmp/.X11-unix/X12"}, {"unix:3", "/tmp/.X11-unix/X3"},
        {"localhost:10.0", ""},             {"example.org:0", ""},           {"", ""},
        {":", ""},                          {":x", ""},                      {":1x", ""},
        {":12345678901", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(os::LocalX11SocketPath(c.Display), c.Socket) << c.Display;
}

// A window stays hidden until Show is called. Resizable is true unless the options say otherwise.
TEST_F(SdlWindowTest, ANewWindowIsHiddenWithItsCaptionClientSizeAndResizeFrame) {
    os::WindowOptions options;
    options.Caption = "Form1";
    options.ClientWidth = 525;
    options.ClientHeight = 462;
    auto window = FSystem->CreateWindow(options);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Caption(), "Form1");
    EXPECT_EQ(window->ClientWidth(), 525);
    EXPECT_EQ(window->ClientHeight(), 462);
    EXPECT_TRUE(window->Resizable());
    EXPECT_FALSE(window->Visible());
    window->Show(os::ShowState::Normal);
    EXPECT_TRUE(window->Visible());
    window->SetCaption("Other");
    EXPECT_EQ(window->Caption(), "Other");

    // The same options are reused with only Resizable changed, so the second window differs from
    // the first only in its frame.
    options.Resizable = false;
    auto fixed = FSystem->CreateWindow(options);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->Resizable());
}

// BeginFrame hands out the client area's pixel buffer. Rows are Stride pixels apart, which may be
// more than Width, so a pixel lies at y * Stride + x.
TEST_F(SdlWindowTest, TheFrameCoversTheClientAreaAndFollowsItsSize) {
    os::WindowOptions options;
    options.ClientWidth = 64;
    options.ClientHeight = 48;
    auto window = FSystem->CreateWindow(options);
    ASSERT_NE(window, nullptr);
    window->Show(os::ShowState::Normal);
    os::Frame frame = window->BeginFrame();
    ASSERT_FALSE(frame.Empty());
    EXPECT_EQ(frame.Width, 64);
    EXPECT_EQ(frame.Height, 48);
    EXPECT_GE(frame.Stride, 64);
    for (int32_t y = 0; y < frame.Height; ++y)
        for (int32_t x = 0; x < frame.Width; ++x) frame.Pixels[y * frame.Stride + x] = 0x00FF8040;
    EXPECT_TRUE(window->Present());

    // After a resize the next frame has the new size at once: (99, 29) is the last pixel of a 100
    // x 30 frame.
    window->SetClientSize(100, 30);
    frame = window->BeginFrame();
    ASSERT_FALSE(frame.Empty());
    EXPECT_EQ(frame.Width, 100);
    EXPECT_EQ(frame.Height, 30);
    frame.Pixels[29 * frame.Stride + 99] = 0x00FFFFFF;  // the last pixel is writable
    EXPECT_TRUE(window->Present());
}

// Pushes one SDL event and returns the first translated event other than Exposed or Resized,
// polling for up to four rounds. It gives a default Event when nothing came through.
os::Event Translated(SDL_Event sdl, os::WindowSystem& system) {
    SDL_PushEvent(&sdl);
    os::Event out;
    // SDL ends a poll round at a sentinel queued when it last pumped, so an event pushed since
    // may need a second round. The driver may also queue events of its own: skip those.
    for (int round = 0; round < 4; ++round)
        while (system.PollEvent(out))
            if (out.Kind != os::Event::Type::Exposed && out.Kind != os::Event::Type::Resized) return out;
    return os::Event{};
}

TEST_F(SdlWindowTest, InputArrivesAsPlainEvents) {
    auto window = FSystem->CreateWindow(os::WindowOptions{"w", 50, 40, true, true, true});
    ASSERT_NE(window, nullptr);
    window->Show(os::ShowState::Normal);
    os::Event drained;
    // Events queued by Show are drained first, so that Translated meets only the events the test
    // pushes.
    while (FSystem->PollEvent(drained)) {
    }
    const Uint32 id = window->Id();

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.keysym.sym = SDLK_DELETE;
    os::Event e = Translated(key, *FSystem);
    EXPECT_EQ(e.Kind, os::Event::Type::KeyDown);
    EXPECT_EQ(e.KeyCode, os::Key::Delete);
    EXPECT_EQ(e.WindowId, id);
    // A key with no mapping still arrives as a key press, with its code set to Other.
    key.key.keysym.sym = SDLK_F7;
    EXPECT_EQ(Translated(key, *FSystem).KeyCode, os::Key::Other);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    wheel.wheel.y = 2;
    wheel.wheel.mouseX = 10;
    wheel.wheel.mouseY = 12;
    e = Translated(wheel, *FSystem);
    EXPECT_EQ(e.Kind, os::Event::Type::MouseWheel);
    EXPECT_EQ(e.WheelSteps, 2);  // away from the user
    EXPECT_EQ(e.X, 10);
    EXPECT_EQ(e.Y, 12);
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_EQ(Translated(wheel, *FSystem).WheelSteps, -2);  // natural scrolling reverses the sign
    wheel.wheel.y = 0;
    wheel.wheel.x = 3;  // sideways only: no event
    // The sideways wheel event is pushed with no reader of its own: if it produced an event, the
    // next Translated would return it instead of the key press.
    SDL_PushEvent(&wheel);
    EXPECT_EQ(Translated(key, *FSystem).Kind, os::Event::Type::KeyDown);

    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = id;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 7;
    button.button.y = 8;
    e = Translated(button, *FSystem);
    EXPECT_EQ(e.Kind, os::Event::Type::MouseDown);
    EXPECT_EQ(e.Button, os::MouseButton::Right);
    EXPECT_EQ(e.X, 7);
    EXPECT_EQ(e.Y, 8);
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_LEFT;
    e = Translated(button, *FSystem);
    EXPECT_EQ(e.Kind, os::Event::Type::MouseUp);
    EXPECT_EQ(e.Button, os::MouseButton::Left);
    EXPECT_EQ(e.X, 7);

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.state = SDL_BUTTON_LMASK;
    motion.motion.x = -30;  // a drag goes on outside the window
    motion.motion.y = 31;
    e = Translated(motion, *FSystem);
    EXPECT_EQ(e.Kind, os::Event::Type::MouseDrag);
    EXPECT_EQ(e.X, -30);
    EXPECT_EQ(e.Y, 31);
    motion.motion.state = 0;  // no button held: no event
    // The same check as for the sideways wheel: a motion with no button held must leave nothing
    // before the key press.
    SDL_PushEvent(&motion);
    EXPECT_EQ(Translated(key, *FSystem).Kind, os::Event::Type::KeyDown);

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = id;
    e = Translated(close, *FSystem);
    EXPECT_EQ(e.Kind, os::Event::Type::CloseRequested);
    EXPECT_EQ(e.WindowId, id);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // WaitEvent blocks until an event is there, and the pushed SDL_QUIT comes back as Quit.
    EXPECT_EQ(FSystem->WaitEvent().Kind, os::Event::Type::Quit);
}

}  // namespace
