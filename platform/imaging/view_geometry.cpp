#include "view_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rounds half up and clamps to the coordinate limit (the input is finite).
int64_t RoundCoordinate(double value) {
    const double limit = static_cast<double>(TIVViewGeometry::kCoordinateLimit);
    const double rounded = std::floor(value + 0.5);
    return static_cast<int64_t>(std::clamp(rounded, -limit, limit));
}

}  // namespace

TRect TIVViewGeometry::ClientRectOf(int32_t viewWidth, int32_t viewHeight) {
    const int32_t w = std::max(viewWidth - 2 * kBorderWidth, 0);
    const int32_t h = std::max(viewHeight - 2 * kBorderWidth, 0);
    return TRect{kBorderWidth, kBorderWidth, kBorderWidth + w, kBorderWidth + h};
}

double TIVViewGeometry::ClampZoom(double percent) {
    if (std::isnan(percent)) return kDefaultZoom;
    return std::clamp(percent, kMinZoom, kMaxZoom);
}

double TIVViewGeometry::WheelStep(double percent) {
    return std::max(1.0, std::round(percent * kWheelStepFraction));
}

double TIVViewGeometry::WheelZoom(double percent, int32_t steps) {
    double zoom = ClampZoom(percent);
    // Each step is taken from the zoom the previous one left, as a user turning notch by notch sees.
    for (int32_t i = 0; i < steps && zoom > kMinZoom; ++i) zoom = ClampZoom(zoom - WheelStep(zoom));
    for (int32_t i = 0; i > steps && zoom < kMaxZoom; --i) zoom = ClampZoom(zoom + WheelStep(zoom));
    return zoom;
}

int32_t TIVViewGeometry::WheelSteps(int32_t wheelDelta) {
    if (wheelDelta == 0) return 0;
    const int32_t notches = wheelDelta / kWheelDelta;
    if (notches != 0) return notches;
    return wheelDelta > 0 ? 1 : -1;
}

int64_t TIVViewGeometry::ZoomedLength(double length, double percent) {
    if (!std::isfinite(length) || length <= 0) return 0;
    return std::max<int64_t>(1, RoundCoordinate(length * ClampZoom(percent) / 100.0));
}

int64_t TIVViewGeometry::CenteringOffset(int64_t clientLength, int64_t zoomedLength) {
    const int64_t room = clientLength - zoomedLength;
    // Floor division, so a canvas larger than the client is centred the same way as a smaller one.
    return room >= 0 ? room / 2 : -((-room + 1) / 2);
}

std::optional<int32_t> TIVViewGeometry::NextPlacement(int32_t offset, double w, double h, double vw, double vh) {
    if (!(w + kPlacementRoom < vw && h + kPlacementRoom < vh)) return std::nullopt;
    int64_t next = static_cast<int64_t>(offset) + kPlacementStep;
    if (w + static_cast<double>(next) + kPlacementMargin > vw || h + static_cast<double>(next) + kPlacementMargin > vh ||
        next > std::numeric_limits<int32_t>::max())
        next = kPlacementStep;
    return static_cast<int32_t>(next);
}

int32_t TIVViewGeometry::ScrollBarThickness(int32_t pixelsPerInch) {
    if (pixelsPerInch <= 0) return kScrollBarThicknessAt96;
    return static_cast<int32_t>((int64_t{kScrollBarThicknessAt96} * pixelsPerInch * 2 + 96) / (2 * 96));
}

int64_t TIVViewGeometry::PositionOfCentre(double centre, int64_t page, int64_t range) {
    const int64_t max = std::max<int64_t>(range - page, 0);
    if (!std::isfinite(centre)) centre = 0.5;
    const double wanted = std::floor(centre * static_cast<double>(range) - static_cast<double>(page) / 2 + 0.5);
    return static_cast<int64_t>(std::clamp(wanted, 0.0, static_cast<double>(max)));
}

double TIVViewGeometry::CentreOfPosition(int64_t position, int64_t page, int64_t range) {
    if (range <= 0) return 0.5;
    return (static_cast<double>(position) + static_cast<double>(page) / 2) / static_cast<double>(range);
}

double TIVViewGeometry::ScrollAxis(TIVScrollBar& bar, double centre, int64_t page, int64_t range) {
    bar.Range = range;
    bar.Page = page;
    bar.Position = PositionOfCentre(centre, page, range);
    // The centre is kept as asked unless the position had to be limited: a position stands for a
    // range of centres, and taking its own back at every layout would drift the view while zooming.
    const bool limited = !std::isfinite(centre) || bar.Position == 0 || bar.Position == bar.MaxPosition();
    return limited ? CentreOfPosition(bar.Position, page, range) : centre;
}

void TIVViewGeometry::Update(const TRect& inside, int32_t canvasWidth, int32_t canvasHeight, double zoomPercent,
                             bool center, const TIVScrollSettings& scroll) {
    FZoom = ClampZoom(zoomPercent);
    const int64_t zw = ZoomedLength(canvasWidth, FZoom);
    const int64_t zh = ZoomedLength(canvasHeight, FZoom);

    // A bar only ever takes room, so each pass can only add bars: two passes settle it.
    const int32_t thickness = std::max(scroll.Thickness, 0);
    bool horizontal = false, vertical = false;
    int32_t clientW = inside.Width(), clientH = inside.Height();
    for (;;) {
        clientW = std::max(inside.Width() - (vertical ? thickness : 0), 0);
        clientH = std::max(inside.Height() - (horizontal ? thickness : 0), 0);
        const bool needH = scroll.Horizontal && zw > clientW;
        const bool needV = scroll.Vertical && zh > clientH;
        if (needH == horizontal && needV == vertical) break;
        horizontal = needH;
        vertical = needV;
    }
    FClient = TRect{inside.Left, inside.Top, inside.Left + clientW, inside.Top + clientH};

    // Bars lie along the right and bottom edges, each as thick as the room allows.
    const int32_t barH = std::min(thickness, inside.Height()), barV = std::min(thickness, inside.Width());
    FHorizontal = TIVScrollBar{};
    FVertical = TIVScrollBar{};
    FVertical.Vertical = true;
    FSizeBox = TRect{};
    FCentreX = FCentreY = 0.5;
    int64_t left = center ? CenteringOffset(clientW, zw) : 0;
    int64_t top = center ? CenteringOffset(clientH, zh) : 0;
    if (horizontal) {
        FHorizontal.Visible = true;
        FHorizontal.Bounds = TRect{inside.Left, inside.Bottom - barH, FClient.Right, inside.Bottom};
        FCentreX = ScrollAxis(FHorizontal, scroll.CentreX, clientW, zw);
        left = -FHorizontal.Position;
    }
    if (vertical) {
        FVertical.Visible = true;
        FVertical.Bounds = TRect{inside.Right - barV, inside.Top, inside.Right, FClient.Bottom};
        FCentreY = ScrollAxis(FVertical, scroll.CentreY, clientH, zh);
        top = -FVertical.Position;
    }
    if (horizontal && vertical) FSizeBox = TRect{FClient.Right, FClient.Bottom, inside.Right, inside.Bottom};
    FCanvas = TIVRect64{left, top, left + zw, top + zh};
}

double TIVViewGeometry::VisibleWidth() const { return FClient.Width() * 100.0 / FZoom; }

double TIVViewGeometry::VisibleHeight() const { return FClient.Height() * 100.0 / FZoom; }

std::optional<TIVRect64> TIVViewGeometry::LayerRect(double posX, double posY, double w, double h) const {
    if (!std::isfinite(posX) || !std::isfinite(posY) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    if (w <= 0 || h <= 0) return std::nullopt;
    const double f = FZoom / 100.0;
    // Both edges are rounded from background coordinates, so layers that touch there touch on screen.
    const int64_t left = RoundCoordinate(posX * f);
    const int64_t top = RoundCoordinate(posY * f);
    const int64_t right = std::max(left + 1, RoundCoordinate((posX + w) * f));
    const int64_t bottom = std::max(top + 1, RoundCoordinate((posY + h) * f));
    return TIVRect64{FCanvas.Left + left, FCanvas.Top + top, FCanvas.Left + right, FCanvas.Top + bottom};
}
