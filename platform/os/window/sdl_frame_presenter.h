// How an SDL window's software frame reaches the screen. The frame always has the window's size in
// device pixels, so what the program paints is shown pixel for pixel.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>

#include "platform/os/window/window.h"

namespace os {

// X11 cannot make a window larger than this; it also bounds the frame's size.
constexpr int32_t kMaxClientDimension = 32767;

class SdlFramePresenter {
public:
    virtual ~SdlFramePresenter() = default;
    // The frame to paint; empty when SDL cannot give one. Valid until Present or the next call.
    virtual Frame BeginFrame() = 0;
    virtual bool Present() = 0;
};

// Through the window surface, without OpenGL: for X11 and the other drivers with a software
// surface, where SDL's units are device pixels.
std::unique_ptr<SdlFramePresenter> MakeSurfacePresenter(SDL_Window* window);

// Through an SDL renderer and a streaming texture of the renderer's output size. SDL 2.26's
// Wayland driver has no software surface of its own, and the one it emulates has the window's
// logical size, which the compositor would stretch on a scaled output; a window created with
// SDL_WINDOW_ALLOW_HIGHDPI has a renderer output in device pixels instead.
std::unique_ptr<SdlFramePresenter> MakeRendererPresenter(SDL_Window* window);

}  // namespace os
