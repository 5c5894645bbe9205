// View arithmetic: where the canvas and the layers land inside the view's client area, when the
// scroll bars show and where they scroll to, the zoom limits and wheel steps, and the automatic
// placement of new layers. No drawing, no window system, so every rule can be checked with plain
// numbers.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/framework/components.h"
#include "platform/imaging/view_scroll_bar.h"

// A rectangle in 64-bit coordinates: a zoomed layer may lie far outside any window.
struct TIVRect64 {
    int64_t Left = 0;
    int64_t Top = 0;
    int64_t Right = 0;
    int64_t Bottom = 0;
    int64_t Width() const { return Right - Left; }
    int64_t Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TIVRect64&, const TIVRect64&) = default;
};

// The view's scroll bars: which it may show, how thick they are, and where the user scrolled to.
struct TIVScrollSettings {
    bool Horizontal = false;
    bool Vertical = false;
    int32_t Thickness = 0;  // device pixels across a bar
    // The canvas point at the client's centre, as a fraction of the canvas (0.5: its middle), on
    // an axis that scrolls. The view keeps it through zooming and resizing, so the wheel zooms
    // about the view's centre.
    double CentreX = 0.5;
    double CentreY = 0.5;
};

class TIVViewGeometry {
public:
    // Zoom in percent. At the upper limit the 1 x 1 canvas is 32768 pixels on each side, larger
    // than any window the window systems make, so the scroll bars can appear on every window.
    static constexpr double kDefaultZoom = 100.0;
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 3276800.0;
    // A wheel step changes the zoom by this fraction of the current zoom (rounded), at least by 1.
    static constexpr double kWheelStepFraction = 0.08;
    // Wheel delta of one notch; smaller deltas (fine-grained wheels, or callers that pass notches)
    // still count as one step.
    static constexpr int32_t kWheelDelta = kWheelDeltaPerNotch;
    static constexpr int32_t kBorderWidth = 1;
    // A view without a window counts as this many pixels wide and high when placing a new layer.
    static constexpr int32_t kWindowlessVisibleSize = 50;
    // Automatic placement: a layer is placed only when it is kPlacementRoom smaller than the
    // visible area; placements cascade by kPlacementStep and start again when a layer would come
    // closer than kPlacementMargin to the visible area's right or bottom edge.
    static constexpr int32_t kPlacementStep = 40;
    static constexpr int32_t kPlacementRoom = 90;
    static constexpr int32_t kPlacementMargin = 50;
    // Screen coordinates are clamped to this magnitude; far beyond any frame, far below overflow.
    static constexpr int64_t kCoordinateLimit = int64_t{1} << 40;
    // A scroll bar's thickness at 96 pixels per inch; it grows with the screen's resolution.
    static constexpr int32_t kScrollBarThicknessAt96 = 17;

    // The client area of a view of the given size: inside the one-pixel border, never negative.
    static TRect ClientRectOf(int32_t viewWidth, int32_t viewHeight);
    // The zoom limited to [kMinZoom, kMaxZoom]; a value that is not a number gives kDefaultZoom.
    static double ClampZoom(double percent);
    // max(1, round(8 % of percent)).
    static double WheelStep(double percent);
    // The zoom after the given wheel steps; steps > 0 (turned away from the user) zoom out.
    static double WheelZoom(double percent, int32_t steps);
    // Wheel steps for one wheel delta: one per notch, at least one for any non-zero delta.
    static int32_t WheelSteps(int32_t wheelDelta);
    // Screen length of a canvas or layer length at a zoom: rounded half up, and at least one pixel
    // for anything non-empty, so the canvas corner never jumps at small zooms.
    static int64_t ZoomedLength(double length, double percent);
    // Left (or top) edge of a centred length: floor((client - zoomed) / 2). Negative when the
    // zoomed canvas is larger than the client area: the canvas stays centred.
    static int64_t CenteringOffset(int64_t clientLength, int64_t zoomedLength);
    // Automatic placement of a layer of w x h in a visible area of vw x vh (all in background
    // pixels): the new placement offset, or nothing when the layer does not fit (it keeps 0, 0).
    static std::optional<int32_t> NextPlacement(int32_t offset, double w, double h, double vw, double vh);

    // The scroll bar thickness at a screen resolution (17 pixels at 96, rounded half up).
    static int32_t ScrollBarThickness(int32_t pixelsPerInch);
    // The scroll position that puts the canvas fraction centre at the middle of a page (rounded
    // half up, limited to 0 .. range - page), and the fraction at the middle of a page at a position.
    static int64_t PositionOfCentre(double centre, int64_t page, int64_t range);
    static double CentreOfPosition(int64_t position, int64_t page, int64_t range);

    // The layout of one view: the area inside its border (control coordinates), canvas size, zoom
    // and scroll bars. A bar shows where the zoomed canvas is longer than the client area beside
    // the bars (a bar shortens the other axis, which may bring in the other bar); on that axis the
    // canvas scrolls instead of being centred.
    void Update(const TRect& inside, int32_t canvasWidth, int32_t canvasHeight, double zoomPercent, bool center,
                const TIVScrollSettings& scroll = {});
    // The client area: inside the border, beside the scroll bars.
    const TRect& Client() const { return FClient; }
    const TIVScrollBar& HorizontalBar() const { return FHorizontal; }
    const TIVScrollBar& VerticalBar() const { return FVertical; }
    // The corner between two scroll bars; empty unless both show.
    const TRect& SizeBox() const { return FSizeBox; }
    // The canvas fraction at the client's centre as laid out: 0.5 on an axis that does not scroll.
    double ScrollCentreX() const { return FCentreX; }
    double ScrollCentreY() const { return FCentreY; }
    double Zoom() const { return FZoom; }
    // The canvas on screen, in client-area coordinates (0, 0 is the first client pixel).
    const TIVRect64& Canvas() const { return FCanvas; }
    // The client area's size in background-layer pixels (client size divided by the zoom factor).
    double VisibleWidth() const;
    double VisibleHeight() const;
    // Where a layer at (posX, posY) shown at w x h lands, in client-area coordinates; nothing for
    // an empty layer or one whose numbers are not finite.
    std::optional<TIVRect64> LayerRect(double posX, double posY, double w, double h) const;

private:
    // Lays out a bar of a scrolling axis; returns the centre the view stands at on it.
    static double ScrollAxis(TIVScrollBar& bar, double centre, int64_t page, int64_t range);

    TRect FClient;
    double FZoom = kDefaultZoom;
    TIVRect64 FCanvas;
    TIVScrollBar FHorizontal;
    TIVScrollBar FVertical;
    TRect FSizeBox;
    double FCentreX = 0.5;
    double FCentreY = 0.5;
};
