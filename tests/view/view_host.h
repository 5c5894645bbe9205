// A headless host for the image view: a plain parent control, the view's stored properties read
// the way the layout reader sets them, the start-up calls, and frames to paint into.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/framework/components.h"
#include "platform/imaging/image_io.h"
#include "platform/imaging/image_view.h"
#include "platform/imaging/view_renderer.h"

namespace viewtest {

struct Frame {
    Frame(int32_t w, int32_t h) : pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0xDEADBE) {
        buffer = TPixelBuffer{pixels.data(), w, h, w};
    }
    uint32_t At(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(buffer.Width) + static_cast<size_t>(x)];
    }
    std::vector<uint32_t> pixels;
    TPixelBuffer buffer;
};

// A parent that says which screen resolution it is shown at, as a form does.
class ScreenParent : public TControl {
public:
    explicit ScreenParent(int32_t pixelsPerInch) : TControl(nullptr), FPixelsPerInch(pixelsPerInch) {}
    int32_t ScreenPixelsPerInch() const override { return FPixelsPerInch; }

private:
    int32_t FPixelsPerInch;
};

class ViewHost {
public:
    // The view as the stored layout leaves it: bounds set while loading, Background clBtnFace,
    // alClient in a parent of the same size, on a screen of the given resolution.
    explicit ViewHost(int32_t width = 525, int32_t height = 462, int32_t pixelsPerInch = 96) : parent(pixelsPerInch) {
        parent.SetBounds(0, 0, width, height);
        view = new TImageView(&parent);
        view->SetLoading(true);
        view->SetParent(&parent);
        view->SetPropertyValue("Left", int64_t{0});
        view->SetPropertyValue("Top", int64_t{0});
        view->SetPropertyValue("Width", int64_t{width});
        view->SetPropertyValue("Height", int64_t{height});
        view->SetPropertyValue("Background", TIdent{"clBtnFace"});
        view->SetPropertyValue("Align", TIdent{"alClient"});
        view->SetPropertyValue("TabOrder", int64_t{0});
        view->Loaded();
        view->SetLoading(false);
    }

    // The first `count` of the start-up calls (at most 4; the fifth is the load).
    TImageIO* StartUp(int count = 4) {
        TImageIO* io = nullptr;
        if (count >= 1) view->SetBackground(clBlack);
        if (count >= 2) view->ResetCurrentImage();
        if (count >= 3) view->AppendLayer(ivlkImage, -1, -1, 0, 0);
        if (count >= 4) io = view->InputOutput();
        return io;
    }

    Frame Paint(int32_t originX = 0, int32_t originY = 0, int32_t extraW = 0, int32_t extraH = 0) const {
        Frame f(view->Width() + originX + extraW, view->Height() + originY + extraH);
        view->Paint(f.buffer, originX, originY);
        return f;
    }

    // Where the client area's pixel (x, y) lands in a frame painted at the origin.
    int32_t ClientX() const { return view->ClientRect().Left; }
    int32_t ClientY() const { return view->ClientRect().Top; }

    ScreenParent parent;
    TImageView* view;  // owned by parent
};

// Gives the bitmap a 24-bit picture whose colours come from the function (0x00RRGGBB).
inline void Paint24(TIVBitmap& b, int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& color) {
    b.Allocate(w, h, iv24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = color(x, y);
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
}

// A colour per picture pixel that no neighbour shares, never black and never the border grey.
inline uint32_t Distinct(int32_t x, int32_t y) {
    return 0x800000u | static_cast<uint32_t>(x & 0xFF) << 8 | static_cast<uint32_t>(y & 0xFF);
}

}  // namespace viewtest
