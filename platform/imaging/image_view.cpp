#include "image_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "platform/framework/exceptions.h"
#include "platform/imaging/image_io.h"
#include "platform/imaging/image_proc.h"
#include "platform/imaging/view_renderer.h"

namespace {

// ChangeSource values of the image-changed notification.
constexpr int32_t kChangeByReset = 2;
constexpr int32_t kChangeByLayers = 3;

// Rows painted together: 32 rows of a wide frame (about 250 KB) stay within a core's cache.
constexpr int32_t kPaintBandRows = 32;

std::unique_ptr<TIVLayer> MakeLayer(int32_t layerKind) {
    switch (layerKind) {
    case ivlkImage: return std::make_unique<TIVImageLayer>();
    case ivlkShape: return std::make_unique<TIVShapeLayer>();
    case ivlkLine: return std::make_unique<TIVLineLayer>();
    case ivlkPolyline: return std::make_unique<TIVPolylineLayer>();
    case ivlkText: return std::make_unique<TIVTextLayer>();
    case ivlkAngle: return std::make_unique<TIVAngleLayer>();
    default: throw Exception("Layer insertion error - Invalid Type: " + std::to_string(layerKind));
    }
}

// Whether owner still owns component: a component freed by somebody else has left its owner's list.
bool StillOwned(const TComponent* owner, const TComponent* component) {
    for (size_t i = 0; i < owner->ComponentCount(); ++i)
        if (owner->Component(i) == component) return true;
    return false;
}

TIVBitmap* BitmapOf(TIVLayer* layer) {
    auto* image = dynamic_cast<TIVImageLayer*>(layer);
    return image ? image->Bitmap() : nullptr;
}

}  // namespace

TImageView::TImageView(TComponent* owner) : TControl(owner), FRenderer(std::make_unique<TIVViewRenderer>()) {
    auto background = std::make_unique<TIVImageLayer>();
    if (!background->Bitmap()->Allocate(1, 1, iv24RGB)) throw EOutOfMemory();
    FLayers.push_back(std::move(background));
    Layout();
}

TImageView::~TImageView() {
    // Free our components while the view is still whole, so that they can detach from it.
    if (FIO && StillOwned(this, FIO)) {
        TComponent* io = FIO;
        RemoveListener(FIOListener);
        FIO = nullptr;
        FIOListener = nullptr;
        delete io;
    }
    if (FProc && StillOwned(this, FProc)) {
        TComponent* proc = FProc;
        FProc = nullptr;
        delete proc;
    }
    const auto listeners = FListeners;
    FListeners.clear();
    for (TIVViewListener* l : listeners) l->ViewDestroyed();
}

void TImageView::SetBackground(TColor color) {
    if (color == FBackground) return;
    FBackground = color;
    UpdateView();
}

TIVLayer* TImageView::Layer(int32_t index) const {
    if (index < 0 || index >= LayersCount()) return nullptr;
    return FLayers[static_cast<size_t>(index)].get();
}

void TImageView::SetLayersCurrent(int32_t index) {
    if (index < 0 || index >= LayersCount() || index == FLayersCurrent) return;
    FLayersCurrent = index;
    CurrentBitmapChanged();
    UpdateView();
}

TIVBitmap* TImageView::CurrentBitmap() const { return BitmapOf(CurrentLayer()); }

void TImageView::ResetCurrentImage() {
    // No frame playback and no transitions exist in this viewer, so there is nothing to stop.
    if (TIVBitmap* bitmap = CurrentBitmap()) {
        bitmap->SetWidth(1);
        bitmap->SetHeight(1);
        bitmap->Fill(FBackground);
        bitmap->DropAlphaChannel();
        UpdateView();
    }
    UpdateView();
    NotifyImageChanged(kChangeByReset);
}

int32_t TImageView::AppendLayer(int32_t layerKind, int32_t x, int32_t y, int32_t width, int32_t height) {
    // No user interaction with layers is ever in progress here, so there is none to end.
    const int32_t index = LayersCount();
    // The processing component exists from here on; no undo step is recorded for changes by code.
    Proc();
    std::unique_ptr<TIVLayer> layer = MakeLayer(layerKind);
    if (TIVBitmap* bitmap = BitmapOf(layer.get())) PrepareNewBitmap(*bitmap, width, height);
    TIVLayer* added = layer.get();
    FLayers.push_back(std::move(layer));

    if (width > 0) added->Width = width;
    if (height > 0) added->Height = height;
    PlaceNewLayer(*added, x, y);
    SelectNewLayer(index, *added);
    if (OnNewLayer) OnNewLayer(this, index, static_cast<TIVLayerKind>(layerKind));
    NotifyImageChanged(kChangeByLayers);
    return index;
}

void TImageView::PrepareNewBitmap(TIVBitmap& bitmap, int32_t width, int32_t height) const {
    // The new bitmap takes the size and pixel format of the current one unless a size is given;
    // its pixels are not copied.
    const TIVBitmap* current = CurrentBitmap();
    const TIVPixelFormat format = current && current->PixelFormat() != ivNone ? current->PixelFormat() : iv24RGB;
    int32_t w = 1, h = 1;
    if (width > 0 && height > 0) {
        w = width;
        h = height;
    } else if (current && current->Width() > 0 && current->Height() > 0) {
        w = current->Width();
        h = current->Height();
    }
    if (!bitmap.Allocate(w, h, format)) throw EOutOfMemory();
    bitmap.Fill(FBackground);
    bitmap.DropAlphaChannel();
}

void TImageView::PlaceNewLayer(TIVLayer& layer, int32_t x, int32_t y) {
    if (x != -1 && y != -1) {
        layer.PosX = x;
        layer.PosY = y;
        return;
    }
    // Automatic placement cascades new layers over the visible area.
    double visibleW = TIVViewGeometry::kWindowlessVisibleSize;
    double visibleH = TIVViewGeometry::kWindowlessVisibleSize;
    if (HandleAllocated()) {
        Layout();
        visibleW = FGeometry.VisibleWidth();
        visibleH = FGeometry.VisibleHeight();
    }
    const auto offset = TIVViewGeometry::NextPlacement(FPlacementOffset, layer.DisplayWidth(), layer.DisplayHeight(),
                                                       visibleW, visibleH);
    if (offset) {
        FPlacementOffset = *offset;
        layer.PosX = *offset;
        layer.PosY = *offset;
    }
}

void TImageView::SelectNewLayer(int32_t index, TIVLayer& layer) {
    FLayersCurrent = index;
    CurrentBitmapChanged();
    for (auto& l : FLayers) l->Selected = false;
    layer.Selected = true;
    UpdateView();
    if (OnLayerSelectionChange) OnLayerSelectionChange(this);
}

void TImageView::RemoveSelectedLayers() {
    // Removed layers stay alive until every listener has moved to the new current bitmap.
    std::vector<std::unique_ptr<TIVLayer>> removed;
    for (int32_t i = LayersCount() - 1; i >= 1; --i) {
        auto it = FLayers.begin() + i;
        if ((*it)->Selected) {
            removed.push_back(std::move(*it));
            FLayers.erase(it);
        }
    }
    if (removed.empty()) return;
    FLayersCurrent = LayersCount() - 1;
    CurrentBitmapChanged();
    UpdateView();
    NotifyImageChanged(kChangeByLayers);
}

TImageIO* TImageView::InputOutput() {
    // A component freed by somebody else after detaching itself sends no notification.
    if (FIO && !StillOwned(this, FIO)) {
        RemoveListener(FIOListener);
        FIO = nullptr;
        FIOListener = nullptr;
    }
    if (!FIO) {
        auto* io = new TImageIO(this);
        FIO = io;
        FIOListener = io;
        FreeNotification(io);
        io->SetAttachedView(this);
        // Copied once, at creation.
        io->OnProgress = OnProgress;
        io->OnFinishWork = OnFinishWork;
        io->OnAcquireBitmap = OnAcquireBitmap;
        io->OnPrintPage = OnPrintPage;
    }
    return FIO;
}

TImageProc* TImageView::Proc() {
    if (FProc && !StillOwned(this, FProc)) FProc = nullptr;
    if (!FProc) {
        FProc = new TImageProc(this);
        FreeNotification(FProc);
    }
    return FProc;
}

void TImageView::Notification(TComponent* component, TOperation operation) {
    TControl::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == FIO) {
        RemoveListener(FIOListener);
        FIO = nullptr;
        FIOListener = nullptr;
    }
    if (component == FProc) FProc = nullptr;
}

void TImageView::Layout() {
    const TRect canvas = CanvasRect();
    TIVScrollSettings scroll;
    scroll.Horizontal = ScrollBars == ssHorizontal || ScrollBars == ssBoth;
    scroll.Vertical = ScrollBars == ssVertical || ScrollBars == ssBoth;
    scroll.Thickness = TIVViewGeometry::ScrollBarThickness(ScreenPixelsPerInch());
    scroll.CentreX = FScrollCentreX;
    scroll.CentreY = FScrollCentreY;
    FGeometry.Update(ClientRect(), canvas.Width(), canvas.Height(), FZoom, Center, scroll);
    // What is shown is where the view stands: a position held at a range's end stays there, and an
    // axis without a bar is centred again.
    FScrollCentreX = FGeometry.ScrollCentreX();
    FScrollCentreY = FGeometry.ScrollCentreY();
}

void TImageView::ScrollTo(const TIVScrollBar& bar, int64_t position) {
    const int64_t limited = std::clamp<int64_t>(position, 0, bar.MaxPosition());
    const double centre = TIVViewGeometry::CentreOfPosition(limited, bar.Page, bar.Range);
    (bar.Vertical ? FScrollCentreY : FScrollCentreX) = centre;
    UpdateView();
}

void TImageView::UpdateView() {
    Layout();
    // Without a window there is nothing to repaint yet.
    if (HandleAllocated()) Invalidate();
}

void TImageView::NotifyImageChanged(int32_t changeSource) {
    if (OnImageChange) OnImageChange(this, changeSource);
}

void TImageView::ImageReplaced() { UpdateView(); }

TRect TImageView::CanvasRect() const {
    const TIVBitmap* background = BitmapOf(Layer(0));
    if (!background) return TRect{};
    return TRect{0, 0, background->Width(), background->Height()};
}

void TImageView::SetZoom(double percent) {
    const double zoom = TIVViewGeometry::ClampZoom(percent);
    if (zoom == FZoom) return;
    FZoom = zoom;
    UpdateView();
}

void TImageView::AddListener(TIVViewListener* listener) {
    if (listener && std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end())
        FListeners.push_back(listener);
}

void TImageView::RemoveListener(TIVViewListener* listener) { std::erase(FListeners, listener); }

void TImageView::CurrentBitmapChanged() {
    const auto listeners = FListeners;
    for (TIVViewListener* l : listeners) l->ViewBitmapChanged(CurrentBitmap());
}

TRect TImageView::ClientRect() const { return TIVViewGeometry::ClientRectOf(Width(), Height()); }

void TImageView::Paint(const TPixelBuffer& frame, int32_t originX, int32_t originY) {
    Layout();
    const TRect whole{0, 0, frame.Width, frame.Height};
    const TIVRect64 bounds{originX, originY, int64_t{originX} + Width(), int64_t{originY} + Height()};
    TIVViewRenderer::FrameRect(frame, whole, bounds, kViewBorderPixel);

    const TRect& client = FGeometry.Client();
    const TIVRect64 clientOnFrame{int64_t{originX} + client.Left, int64_t{originY} + client.Top,
                                  int64_t{originX} + client.Right, int64_t{originY} + client.Bottom};
    // Layers are clipped to the client area only, never to the canvas.
    const TRect clip = TIVViewRenderer::ClipRect(frame, whole, clientOnFrame);
    const uint32_t background = ColorToFramePixel(FBackground);

    struct TPlacedLayer {
        TIVBitmap* Bitmap;
        TIVRect64 OnFrame;
        uint8_t Opacity;
    };
    std::vector<TPlacedLayer> placed;
    for (const auto& layer : FLayers) {
        if (!layer->Visible) continue;
        TIVBitmap* bitmap = BitmapOf(layer.get());
        // Only image layers have anything to show here; a 1 x 1 bitmap (the background layer) is skipped.
        if (!bitmap || (bitmap->Width() < 2 && bitmap->Height() < 2)) continue;
        const auto rect = FGeometry.LayerRect(layer->PosX, layer->PosY, layer->DisplayWidth(), layer->DisplayHeight());
        if (!rect) continue;
        placed.push_back({bitmap,
                          TIVRect64{rect->Left + clientOnFrame.Left, rect->Top + clientOnFrame.Top,
                                    rect->Right + clientOnFrame.Left, rect->Bottom + clientOnFrame.Top},
                          layer->Opacity});
    }
    // Band by band, so that each band's background and layers are finished while its rows are
    // still in the processor's cache; the frame then travels to memory once instead of twice.
    for (int32_t top = clip.Top; top < clip.Bottom; top += kPaintBandRows) {
        const TRect band{clip.Left, top, clip.Right, std::min(top + kPaintBandRows, clip.Bottom)};
        TIVViewRenderer::FillRect(frame, band, clientOnFrame, background);
        for (const TPlacedLayer& p : placed)
            FRenderer->DrawBitmap(frame, band, *p.Bitmap, p.OnFrame, p.Opacity, EnableAlphaChannel);
    }

    const TIVScrollBar& horizontal = FGeometry.HorizontalBar();
    const TIVScrollBar& vertical = FGeometry.VerticalBar();
    const auto dragged = [this](const TIVScrollBar& bar) { return FThumbDrag.Active && FThumbDrag.Vertical == bar.Vertical; };
    TIVViewRenderer::DrawScrollBar(frame, whole, horizontal, originX, originY, dragged(horizontal));
    TIVViewRenderer::DrawScrollBar(frame, whole, vertical, originX, originY, dragged(vertical));
    const TRect& box = FGeometry.SizeBox();
    TIVViewRenderer::FillRect(frame, whole,
                              TIVRect64{int64_t{originX} + box.Left, int64_t{originY} + box.Top,
                                        int64_t{originX} + box.Right, int64_t{originY} + box.Bottom},
                              kScrollTrackPixel);
}

void TImageView::MouseDown(TMouseButton button, int32_t x, int32_t y) {
    // A click into the client area only takes the focus: no layer or view interaction is enabled.
    // The scroll bars are the view's own and answer the left button.
    SetFocused(true);
    if (button != TMouseButton::mbLeft) return;
    for (const TIVScrollBar* bar : {&FGeometry.HorizontalBar(), &FGeometry.VerticalBar()}) {
        switch (bar->PartAt(x, y)) {
        case TIVScrollBarPart::None: continue;
        case TIVScrollBarPart::LineBack: ScrollTo(*bar, bar->Position - bar->LineStep()); return;
        case TIVScrollBarPart::LineForward: ScrollTo(*bar, bar->Position + bar->LineStep()); return;
        case TIVScrollBarPart::PageBack: ScrollTo(*bar, bar->Position - bar->PageStep()); return;
        case TIVScrollBarPart::PageForward: ScrollTo(*bar, bar->Position + bar->PageStep()); return;
        case TIVScrollBarPart::Thumb: {
            const TRect thumb = bar->Thumb();
            FThumbDrag = {true, bar->Vertical, bar->Vertical ? y - thumb.Top : x - thumb.Left};
            Invalidate();
            return;
        }
        }
    }
}

void TImageView::MouseDrag(int32_t x, int32_t y) {
    if (!FThumbDrag.Active) return;
    const TIVScrollBar& bar = FThumbDrag.Vertical ? FGeometry.VerticalBar() : FGeometry.HorizontalBar();
    // The bar may have gone meanwhile (the window was resized): the drag ends with it.
    if (!bar.Visible) {
        FThumbDrag = {};
        Invalidate();
        return;
    }
    ScrollTo(bar, bar.PositionForThumbAt((FThumbDrag.Vertical ? y : x) - FThumbDrag.Grip));
}

void TImageView::MouseUp(TMouseButton, int32_t, int32_t) {
    if (!FThumbDrag.Active) return;
    FThumbDrag = {};
    Invalidate();
}

void TImageView::MouseWheel(int32_t wheelDelta, int32_t, int32_t) {
    if (!Focused()) return;
    // The canvas point at the client's centre stays there (the canvas stays centred while it fits).
    SetZoom(TIVViewGeometry::WheelZoom(FZoom, TIVViewGeometry::WheelSteps(wheelDelta)));
}

void TImageView::KeyDown(int32_t key) {
    if (key == VK_DELETE && Focused()) RemoveSelectedLayers();
}

bool TImageView::SetPropertyValue(const std::string& name, const TPropertyValue& value) {
    if (name != "Background") return TControl::SetPropertyValue(name, value);
    const std::optional<TColor> color = ColorFromPropertyValue(value);
    if (color) SetBackground(*color);
    return color.has_value();
}

void TImageView::Loaded() {
    TControl::Loaded();
    UpdateView();
}

void TImageView::Resize() {
    // While the layout is read, the background layer follows the view's size, white.
    if (Loading()) {
        if (TIVBitmap* background = BitmapOf(Layer(0))) {
            if (!background->Allocate(std::max(Width(), 1), std::max(Height(), 1), iv24RGB))
                background->Allocate(1, 1, iv24RGB);
            background->Fill(clWhite);
            background->DropAlphaChannel();
        }
    }
    UpdateView();
}
