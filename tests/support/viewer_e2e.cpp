/*
 * Helpers that check picview from outside. They build the known PNG, start the viewer in a scratch
 * folder with its output captured to files, and judge captures of its window. FindClientArea
 * locates the view inside a larger capture and Crop cuts it out. KnownPictureMismatch or
 * NonBlackInside then compare the pixels against where Corner says the picture must sit.
 */
#include "tests/support/viewer_e2e.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/support/png_fixture.h"

namespace e2e {

// Packs a pixel as 0xRRGGBB: (40, 30) gives 0x281E80. x and y wrap at 256, matching the uint8_t
// casts in KnownPicture.
uint32_t PicturePixel(uint32_t x, uint32_t y) { return (x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x80; }

std::vector<uint8_t> KnownPicture() {
    fixture::PngRecipe png;
    png.width = kPictureWidth;
    png.height = kPictureHeight;
    // Colour type 2 is PNG truecolour RGB, three bytes per pixel, so each row holds width * 3
    // bytes.
    png.colorType = 2;
    png.rows.assign(kPictureHeight, std::vector<uint8_t>(kPictureWidth * 3));
    for (uint32_t y = 0; y < kPictureHeight; ++y)
        for (uint32_t x = 0; x < kPictureWidth; ++x) {
            png.rows[y][x * 3] = uint8_t(x);
            png.rows[y][x * 3 + 1] = uint8_t(y);
            png.rows[y][x * 3 + 2] = 0x80;
        }
    return fixture::Encode(png);
}

std::pair<int32_t, int32_t> Corner(int32_t clientWidth, int32_t clientHeight) {
    // The interior starts at kViewBorder and is clientWidth - 2 * kViewBorder pixels wide; its
    // centre, rounded down, is the corner. At 525 x 462: 1 + 522 / 2 = 262 and 1 + 459 / 2 = 230.
    return {kViewBorder + (clientWidth - 2 * kViewBorder - 1) / 2, kViewBorder + (clientHeight - 2 * kViewBorder - 1) / 2};
}

ScratchFolder::ScratchFolder() {
    char pattern[] = "/tmp/picview-e2e-XXXXXX";
    // On failure FPath stays empty, and the destructor then removes nothing.
    if (::mkdtemp(pattern) != nullptr) FPath = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
}

void ScratchFolder::PutPicture(const std::vector<uint8_t>& png) const { fixture::WriteFile(FPath + "/Btn.png", png); }

namespace {

std::string TextOf(const std::string& path) {
    // A missing file, as before the viewer has written anything, reads as empty text.
    if (!std::filesystem::exists(path)) return {};
    const auto bytes = fixture::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string ScratchFolder::Output() const { return StandardOutput() + StandardError(); }
std::string ScratchFolder::StandardOutput() const { return TextOf(OutputFile()); }
std::string ScratchFolder::StandardError() const { return TextOf(ErrorFile()); }

std::unique_ptr<Process> StartViewer(const ScratchFolder& folder, std::vector<std::string> env, LeakCheck leaks,
                                     const std::vector<std::string>& arguments, const std::string& executable) {
    // Environment in x11_session.cpp drops any inherited entry with the same key, so this replaces
    // whatever LSAN_OPTIONS the test process has.
    env.push_back(leaks == LeakCheck::On ? "LSAN_OPTIONS=suppressions=" PICVIEW_LSAN_SUPP ":print_suppressions=0"
                                         : "LSAN_OPTIONS=detect_leaks=0");
    // An empty executable name selects the build's own picview.
    std::vector<std::string> argv = {executable.empty() ? std::string(PICVIEW_EXECUTABLE) : executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // stdout and stderr go to separate files in the folder, which StandardOutput and StandardError
    // read back.
    return std::make_unique<Process>(argv, folder.Path(), env, folder.OutputFile(), folder.ErrorFile());
}

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", value);
    return text;
}

}  // namespace

std::string KnownPictureMismatch(const XSession::Image& image, int32_t clientWidth, int32_t clientHeight) {
    // Size is checked first, because the pixel checks below index positions that exist only at
    // this size.
    if (image.Width != clientWidth || image.Height != clientHeight)
        return "the client area is " + std::to_string(image.Width) + "x" + std::to_string(image.Height);
    const auto [cx, cy] = Corner(clientWidth, clientHeight);
    // right and bottom are the last interior column and row; one step further lies the border.
    const int32_t right = clientWidth - kViewBorder - 1, bottom = clientHeight - kViewBorder - 1;
    // Each check pairs a capture position with its expected colour. At 525 x 462 the corner is
    // (262, 230), so (302, 260) must be PicturePixel(40, 30), and the pixels just left of and
    // above the corner must be black.
    const struct {
        int32_t X, Y;
        uint32_t Expected;
    } checks[] = {
        {0, 0, kViewBorderColor},
        {right + 1, bottom + 1, kViewBorderColor},
        {cx, cy, PicturePixel(0, 0)},
        {cx - 1, cy, 0},
        {cx, cy - 1, 0},
        {cx + 40, cy + 30, PicturePixel(40, 30)},
        {kViewBorder + 1, kViewBorder + 1, 0},  // black at the top-left
        {right, cy + 5, PicturePixel(uint32_t(right - cx), 5)},  // cut off at the right edge
        {cx + 7, bottom, PicturePixel(7, uint32_t(bottom - cy))},  // and at the bottom edge
        {kViewBorder + 1, bottom, 0},
    };
    // Checks run in table order, and the first failure is reported with both colours as six hex
    // digits.
    for (const auto& c : checks)
        if (image.At(c.X, c.Y) != c.Expected)
            return "pixel " + std::to_string(c.X) + "," + std::to_string(c.Y) + " is " + Hex(image.At(c.X, c.Y)) +
                   ", not " + Hex(c.Expected);
    return {};
}

std::string NonBlackInside(const XSession::Image& image) {
    // Only the interior is scanned, row by row, so the first hit reported is the topmost, then the
    // leftmost.
    for (int32_t y = kViewBorder; y < image.Height - kViewBorder; ++y)
        for (int32_t x = kViewBorder; x < image.Width - kViewBorder; ++x)
            if (image.At(x, y) != 0)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + Hex(image.At(x, y));
    return {};
}

std::optional<std::pair<int32_t, int32_t>> FindClientArea(const XSession::Image& image, int32_t clientWidth,
                                                          int32_t clientHeight) {
    // A row is tried only where a client area of the full height still fits below it.
    for (int32_t y = 0; y + clientHeight <= image.Height; ++y) {
        int32_t run = 0;
        // x runs one past the last column, so that a run reaching the capture's right edge is
        // still ended and checked.
        for (int32_t x = 0; x <= image.Width; ++x) {
            if (x < image.Width && image.At(x, y) == kViewBorderColor) {
                ++run;
                continue;
            }
            // The left border column must run down the whole height too.
            if (run == clientWidth) {
                const int32_t left = x - run;
                bool column = true;
                for (int32_t row = y; row < y + clientHeight && column; ++row)
                    column = image.At(left, row) == kViewBorderColor;
                if (column) return std::pair<int32_t, int32_t>{left, y};
            }
            run = 0;
        }
    }
    return std::nullopt;
}

XSession::Image Crop(const XSession::Image& image, int32_t x, int32_t y, int32_t width, int32_t height) {
    XSession::Image out;
    // Clipped to the capture: a crop at x = 500 with width 100 on a 525-wide capture is 25 wide,
    // and a start past the edge gives 0, never a negative size.
    out.Width = std::max(0, std::min(width, image.Width - x));
    out.Height = std::max(0, std::min(height, image.Height - y));
    out.Pixels.reserve(size_t(out.Width) * size_t(out.Height));
    for (int32_t row = 0; row < out.Height; ++row)
        for (int32_t column = 0; column < out.Width; ++column) out.Pixels.push_back(image.At(x + column, y + row));
    return out;
}

}  // namespace e2e
