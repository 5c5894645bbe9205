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

void TIVViewGeometry::Update(const TRect& client, int32_t canvasWidth, int32_t canvasHeight, double zoomPercent,
                             bool center) {
    FClient = client;
    FZoom = ClampZoom(zoomPercent);
    const int64_t zw = ZoomedLength(canvasWidth, FZoom);
    const int64_t zh = ZoomedLength(canvasHeight, FZoom);
    const int64_t left = center ? CenteringOffset(client.Width(), zw) : 0;
    const int64_t top = center ? CenteringOffset(client.Height(), zh) : 0;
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
