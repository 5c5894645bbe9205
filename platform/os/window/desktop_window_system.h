// The window system of the desktop this build runs on: SDL2 video on Linux, Win32 on Windows. Only the entry point
// and the tests of the real window layer use it; everything else sees the WindowSystem interface.
#pragma once

#include <memory>
#include <string>

#include "platform/os/window/window.h"

namespace os {

// Returns nullptr with the reason in error when no display can be opened.
std::unique_ptr<WindowSystem> CreateDesktopWindowSystem(std::string& error);

}  // namespace os
