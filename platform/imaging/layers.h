// The view's layers. Positions and display sizes are in background-layer pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/imaging/bitmap.h"

enum TIVLayerKind : int32_t {
    ivlkImage = 0,
    ivlkShape = 1,
    ivlkLine = 2,
    ivlkPolyline = 3,
    ivlkText = 4,
    ivlkAngle = 5,
};

class TIVLayer {
public:
    virtual ~TIVLayer() = default;
    virtual TIVLayerKind Kind() const = 0;

    double PosX = 0;
    double PosY = 0;
    double Width = 0;   // display width; 0 means the content's own width
    double Height = 0;  // display height; 0 means the content's own height
    bool Visible = true;
    uint8_t Opacity = 255;
    bool Selected = false;

    // The size the layer is shown at before zoom.
    virtual double DisplayWidth() const { return Width; }
    virtual double DisplayHeight() const { return Height; }
};

class TIVImageLayer : public TIVLayer {
public:
    TIVImageLayer() : FBitmap(std::make_unique<TIVBitmap>()) {}
    TIVLayerKind Kind() const override { return ivlkImage; }
    TIVBitmap* Bitmap() const { return FBitmap.get(); }
    double DisplayWidth() const override { return Width > 0 ? Width : FBitmap->Width(); }
    double DisplayHeight() const override { return Height > 0 ? Height : FBitmap->Height(); }

private:
    std::unique_ptr<TIVBitmap> FBitmap;
};

// The platform's other layer kinds; this viewer creates them only on request and draws nothing
// for them.
class TIVShapeLayer : public TIVLayer {
public:
    TIVLayerKind Kind() const override { return ivlkShape; }
};
class TIVLineLayer : public TIVLayer {
public:
    TIVLayerKind Kind() const override { return ivlkLine; }
};
class TIVPolylineLayer : public TIVLayer {
public:
    TIVLayerKind Kind() const override { return ivlkPolyline; }
};
class TIVTextLayer : public TIVLayer {
public:
    TIVLayerKind Kind() const override { return ivlkText; }
};
class TIVAngleLayer : public TIVLayer {
public:
    TIVLayerKind Kind() const override { return ivlkAngle; }
};
