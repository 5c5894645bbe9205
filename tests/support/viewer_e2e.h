// The viewer seen from outside, shared by the end-to-end tests and the start-up benchmark: the main
// window's layout, a known picture whose pixels say where they are, a scratch folder to start
// picview in, and finding the view's client area inside a nested compositor's output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/x11_session.h"

namespace e2e {

// The window's client area is the view; the view draws a 1-pixel border inside it.
constexpr int32_t kViewBorder = 1;
constexpr uint32_t kViewBorderColor = 0x646464;
// The layout's client size at 96 pixels per inch.
constexpr int32_t kClientWidth = 525;
constexpr int32_t kClientHeight = 462;
// The known picture: pixel (x, y) is red x, green y (both modulo 256), blue 0x80; wider and taller
// than half the view at every density the tests start it at (up to 192 pixels per inch), so the
// view cuts it off at its right and bottom edges.
constexpr uint32_t kPictureWidth = 600;
constexpr uint32_t kPictureHeight = 520;

uint32_t PicturePixel(uint32_t x, uint32_t y);
std::vector<uint8_t> KnownPicture();

// Where the picture's top-left corner lands: the centre of the view's client area.
std::pair<int32_t, int32_t> Corner(int32_t clientWidth, int32_t clientHeight);

// A fresh folder under /tmp, removed with the object; picview reads Btn.png from it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return FPath; }
    void PutPicture(const std::vector<uint8_t>& png) const;
    // What the viewer wrote to stdout, then what it wrote to stderr.
    std::string Output() const;
    std::string StandardOutput() const;
    std::string StandardError() const;
    std::string OutputFile() const { return FPath + "/output.txt"; }
    std::string ErrorFile() const { return FPath + "/errors.txt"; }

private:
    std::string FPath;
};

// picview started in the folder with the extra environment entries and the arguments (the
// build's own executable unless another is named); the sanitizer build's leak check is told what
// X11 and SDL keep until exit. On Wayland it is off: the GL driver SDL presents through is unloaded
// before the check, leaving leak reports without a library to name (the same code of ours is
// leak-checked on X11).
enum class LeakCheck { On, Off };
std::unique_ptr<Process> StartViewer(const ScratchFolder& folder, std::vector<std::string> env,
                                     LeakCheck leaks = LeakCheck::On, const std::vector<std::string>& arguments = {},
                                     const std::string& executable = std::string());

// The client size the layout gives at 192 pixels per inch (X11's Xft.dpi, Windows' LogPixels, a
// Wayland output at scale 2): font -11 -> -22, text height 13 -> 27, 525 x 462 scaled by 27/13.
constexpr int32_t kClientWidthAt192 = 1090;
constexpr int32_t kClientHeightAt192 = 960;

// The known picture checks on a capture of the view's client area, of the layout's size unless
// told: the corner at the centre over black, one pixel per pixel, cut off at the right and bottom
// edges. The first mismatch, or "" when every check holds.
std::string KnownPictureMismatch(const XSession::Image& clientArea, int32_t clientWidth = kClientWidth,
                                 int32_t clientHeight = kClientHeight);
// The first pixel inside the view's border that is not black, or "" when all are.
std::string NonBlackInside(const XSession::Image& clientArea);

// A client area of the given size (the layout's unless told) found in a capture: the view's border
// row is a run of exactly clientWidth border pixels. Its top-left corner, or nothing.
std::optional<std::pair<int32_t, int32_t>> FindClientArea(const XSession::Image& image,
                                                          int32_t clientWidth = kClientWidth,
                                                          int32_t clientHeight = kClientHeight);

// The part of a capture at (x, y) of the given size (clipped to the capture).
XSession::Image Crop(const XSession::Image& image, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace e2e
