// One scroll bar of the image view, as arithmetic: where its parts lie, which part a point is on,
// and which scroll position a dragged thumb stands for. No drawing, no window system.
//
// The bar scrolls the view's canvas (the background layer, zoomed): Range is the zoomed canvas
// length, Page the client length beside the bars, Position the client's offset into the zoomed
// canvas. Parts along the bar: an arrow button at each end (one line back or forward), the track
// between them (a click before or after the thumb pages), and the thumb, whose length shows
// Page / Range and which a drag moves. No auto-repeat while a button is held.
#pragma once

#include <cstdint>

#include "platform/framework/components.h"

enum class TIVScrollBarPart { None, LineBack, PageBack, Thumb, PageForward, LineForward };

struct TIVScrollBar {
    bool Visible = false;
    bool Vertical = false;
    TRect Bounds;  // in the view's own coordinates; its thickness runs across the bar
    int64_t Range = 0;
    int64_t Page = 0;
    int64_t Position = 0;

    int64_t MaxPosition() const { return Range > Page ? Range - Page : 0; }
    // One arrow click and one track click; never less than one pixel.
    int64_t LineStep() const;
    int64_t PageStep() const;

    TRect ArrowBack() const;
    TRect ArrowForward() const;
    TRect Track() const;
    // Empty when the track is too short to hold one.
    TRect Thumb() const;
    TIVScrollBarPart PartAt(int32_t x, int32_t y) const;
    // The position whose thumb begins at the given coordinate along the bar (x for a horizontal
    // bar, y for a vertical one), limited to the track.
    int64_t PositionForThumbAt(int32_t thumbStart) const;

private:
    int32_t Length() const;     // along the bar
    int32_t Thickness() const;  // across it
    int32_t ArrowLength() const;
    int32_t ThumbLength() const;
    // A span along the bar as a rectangle of the bar.
    TRect Span(int32_t start, int32_t length) const;
};

// The thinnest thumb, as a fraction of the bar's thickness: long enough to grab on a canvas many
// thousand pages long.
constexpr int32_t kMinThumbThicknessDivisor = 2;
// An arrow click scrolls this fraction of the page.
constexpr int32_t kLinesPerPage = 10;
