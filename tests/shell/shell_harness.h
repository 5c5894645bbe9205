// What the shell's tests share: a scratch working directory, the program's start-up
// registrations, an application on the headless window system, and small PNG pictures.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/framework/application.h"
#include "platform/framework/layout_reader.h"
#include "platform/imaging/image_view.h"
#include "platform/os/window/headless_window_system.h"
#include "png/png_format.h"
#include "tests/support/png_fixture.h"
#include "tests/support/scratch_dir.h"

namespace shelltest {

using ScratchDir = TScratchDir;

// What main() registers before the form is created.
inline void RegisterStartup() {
    RegisterClass<TImageView>("TImageView");
    RegisterPngSupport();
}

// An application whose window system is in memory; System lives as long as the application.
struct HeadlessApp {
    explicit HeadlessApp(int32_t pixelsPerInch = 96) {
        auto system = std::make_unique<os::HeadlessWindowSystem>(pixelsPerInch);
        System = system.get();
        App = std::make_unique<TApplication>(std::move(system));
        App->Initialize();
    }
    os::HeadlessWindowSystem* System;
    std::unique_ptr<TApplication> App;
};

// An opaque RGB picture whose pixel (x, y) has red x, green y and blue 0x80, so that a screen
// pixel tells which picture pixel it shows.
inline fixture::PngRecipe CoordinatePicture(uint32_t width, uint32_t height) {
    fixture::PngRecipe png;
    png.width = width;
    png.height = height;
    png.colorType = 2;
    png.rows.assign(height, std::vector<uint8_t>(size_t(width) * 3));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            png.rows[y][x * 3 + 0] = uint8_t(x);
            png.rows[y][x * 3 + 1] = uint8_t(y);
            png.rows[y][x * 3 + 2] = 0x80;
        }
    return png;
}

// The frame pixel (0x00RRGGBB) that shows the coordinate picture's pixel (x, y).
inline uint32_t CoordinatePixel(uint32_t x, uint32_t y) {
    return (x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x80;
}

}  // namespace shelltest
