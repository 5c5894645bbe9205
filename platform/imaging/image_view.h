// The image view: a layer list over a background colour, drawn centred, zoomable with the wheel,
// with scroll bars once the zoomed canvas outgrows the client area.
//
// Scrolling moves the canvas (the background layer) under the client area, and with it every layer,
// since layers lie at the canvas origin plus their position: the layers' positions do not change.
// The bars scroll by their arrows, by clicks into the track and by dragging the thumb; the wheel
// zooms, about the client's centre, as without bars.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/framework/components.h"
#include "platform/imaging/color.h"
#include "platform/imaging/layers.h"
#include "platform/imaging/progress.h"
#include "platform/imaging/view_geometry.h"

class TImageIO;
class TImageProc;
class TIVViewRenderer;

// Told when the view's current bitmap changes or the view goes away (the attached TImageIO).
class TIVViewListener {
public:
    virtual ~TIVViewListener() = default;
    virtual void ViewBitmapChanged(TIVBitmap* bitmap) = 0;
    virtual void ViewDestroyed() = 0;
};

using TIVNewLayerEvent = std::function<void(TObject* Sender, int32_t LayerIdx, TIVLayerKind LayerKind)>;

// Which scroll bars the view may show.
enum TIVScrollBarSet { ssNone, ssHorizontal, ssVertical, ssBoth };

class TImageView : public TControl {
public:
    explicit TImageView(TComponent* owner);
    ~TImageView() override;

    // Background colour painted behind all layers (system colours resolved when drawn).
    TColor Background() const { return FBackground; }
    void SetBackground(TColor color);

    // Layer list: index 0 is the background layer.
    int32_t LayersCount() const { return static_cast<int32_t>(FLayers.size()); }
    TIVLayer* Layer(int32_t index) const;
    int32_t LayersCurrent() const { return FLayersCurrent; }
    void SetLayersCurrent(int32_t index);
    TIVLayer* CurrentLayer() const { return Layer(FLayersCurrent); }
    // The current layer's bitmap; nullptr when the current layer is not an image layer.
    TIVBitmap* CurrentBitmap() const;

    void ResetCurrentImage();
    // Raises Exception("Layer insertion error - Invalid Type: N") for an unknown kind.
    int32_t AppendLayer(int32_t layerKind, int32_t x, int32_t y, int32_t width, int32_t height);
    // Removes the selected layers (never the background layer); what the Delete key does.
    void RemoveSelectedLayers();

    // The input/output component, created and attached on first request; then always the same.
    TImageIO* InputOutput();
    // The processing component, created on first request.
    TImageProc* Proc();

    // Recomputes canvas, scroll ranges and centring, then repaints (nothing while no window).
    void UpdateView();
    // The image-changed notification: fires OnImageChange (ChangeSource as given).
    void NotifyImageChanged(int32_t changeSource);
    // Told by the input/output component that the current image was replaced by a load.
    void ImageReplaced();

    // (0, 0, background layer width, background layer height).
    TRect CanvasRect() const;
    int32_t PlacementOffset() const { return FPlacementOffset; }
    // Zoom in percent (100 = 1:1).
    double Zoom() const { return FZoom; }
    void SetZoom(double percent);
    static constexpr double kMinZoom = TIVViewGeometry::kMinZoom;
    static constexpr double kMaxZoom = TIVViewGeometry::kMaxZoom;
    // The layout worked out by the last UpdateView or Paint: client area, canvas, zoom.
    const TIVViewGeometry& Geometry() const { return FGeometry; }

    bool Modified = false;
    bool AsyncLoading = false;
    bool Center = true;
    bool EnableAlphaChannel = true;
    bool AutoStretch = false;
    bool AutoShrink = false;
    TIVScrollBarSet ScrollBars = ssBoth;

    // Events (all unassigned in this viewer).
    TIVProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    TNotifyEvent OnAcquireBitmap;
    TNotifyEvent OnPrintPage;
    TNotifyEvent OnImageLoaded;
    std::function<void(TObject* Sender, int32_t ChangeSource)> OnImageChange;
    TNotifyEvent OnLayerSelectionChange;
    TIVNewLayerEvent OnNewLayer;

    void AddListener(TIVViewListener* listener);
    void RemoveListener(TIVViewListener* listener);

    // TControl
    TRect ClientRect() const override;  // inside the 1-pixel bsSingle border
    void Paint(const TPixelBuffer& frame, int32_t originX, int32_t originY) override;
    void MouseDown(TMouseButton button, int32_t x, int32_t y) override;
    void MouseDrag(int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, int32_t x, int32_t y) override;
    void MouseWheel(int32_t wheelDelta, int32_t x, int32_t y) override;
    void KeyDown(int32_t key) override;
    bool SetPropertyValue(const std::string& name, const TPropertyValue& value) override;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

protected:
    void Resize() override;

private:
    void CurrentBitmapChanged();
    void Layout();
    // The steps of AppendLayer: the new bitmap's size, format and content; the new layer's
    // position, given or automatic; the new layer made current and the only one selected.
    void PrepareNewBitmap(TIVBitmap& bitmap, int32_t width, int32_t height) const;
    void PlaceNewLayer(TIVLayer& layer, int32_t x, int32_t y);
    void SelectNewLayer(int32_t index, TIVLayer& layer);
    // Moves a scroll bar to a position (limited to its range) and repaints.
    void ScrollTo(const TIVScrollBar& bar, int64_t position);

    TColor FBackground = clBtnFace;
    std::vector<std::unique_ptr<TIVLayer>> FLayers;
    int32_t FLayersCurrent = 0;
    int32_t FPlacementOffset = 0;
    double FZoom = 100.0;
    TImageIO* FIO = nullptr;      // owned as a component
    TImageProc* FProc = nullptr;  // owned as a component
    std::vector<TIVViewListener*> FListeners;
    TIVViewListener* FIOListener = nullptr;  // FIO as a listener, kept to detach it when it goes
    TIVViewGeometry FGeometry;
    // Where the user scrolled to: the canvas fraction at the client's centre, per axis.
    double FScrollCentreX = 0.5;
    double FScrollCentreY = 0.5;
    // The thumb being dragged, and where on it the pointer holds it (along the bar).
    struct TThumbDrag {
        bool Active = false;
        bool Vertical = false;
        int32_t Grip = 0;
    } FThumbDrag;
    std::unique_ptr<TIVViewRenderer> FRenderer;
};
