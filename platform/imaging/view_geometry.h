// View arithmetic: where the canvas and the layers land inside the view's client area, the zoom
// limits and wheel steps, and the automatic placement of new layers. No drawing, no window system,
// so every rule can be checked with plain numbers.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/framework/components.h"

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

class TIVViewGeometry {
public:
    // Zoom in percent. The upper limit keeps a 1 x 1 canvas at 64 x 64 screen pixels, so it stays
    // inside any usable window and the view needs no scroll bars.
    static constexpr double kDefaultZoom = 100.0;
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 6400.0;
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

    // The layout of one view: client area (control coordinates), canvas size and zoom.
    void Update(const TRect& client, int32_t canvasWidth, int32_t canvasHeight, double zoomPercent, bool center);
    const TRect& Client() const { return FClient; }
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
    TRect FClient;
    double FZoom = kDefaultZoom;
    TIVRect64 FCanvas;
};
