/*
 * Computes where the parts of a scroll bar lie along its length, using only Bounds, Range, Page
 * and Position. Arrow buttons sit at both ends with the track between them, and the thumb is sized
 * by Page / Range and placed by Position / MaxPosition. PartAt hit-tests a point against those
 * rectangles, and PositionForThumbAt turns a thumb placement back into a position for drags.
 * Nothing is cached, so every query recomputes from the current fields.
 */
#include "view_scroll_bar.h"

#include <algorithm>

namespace {

bool Inside(const TRect& r, int32_t x, int32_t y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }

}  // namespace

int32_t TIVScrollBar::Length() const { return std::max(Vertical ? Bounds.Height() : Bounds.Width(), 0); }

int32_t TIVScrollBar::Thickness() const { return std::max(Vertical ? Bounds.Width() : Bounds.Height(), 0); }

int32_t TIVScrollBar::ArrowLength() const {
    // Square buttons; on a bar shorter than two of them, each takes half.
    return std::min(Thickness(), Length() / 2);
}

int32_t TIVScrollBar::ThumbLength() const {
    // Example: a 200 by 16 bar has 16-pixel arrows, a 168-pixel track and a minimum of 8; Range
    // 1000 and Page 100 give 168 * 100 / 1000 = 16.
    const int32_t track = Length() - 2 * ArrowLength();
    const int32_t minimum = std::max(Thickness() / kMinThumbThicknessDivisor, 1);
    if (track < minimum || Range <= 0) return 0;
    const int64_t proportional = static_cast<int64_t>(track) * std::clamp<int64_t>(Page, 0, Range) / Range;
    return static_cast<int32_t>(std::clamp<int64_t>(proportional, minimum, track));
}

int64_t TIVScrollBar::LineStep() const { return std::max<int64_t>(Page / kLinesPerPage, 1); }

int64_t TIVScrollBar::PageStep() const { return std::max<int64_t>(Page, 1); }

TRect TIVScrollBar::Span(int32_t start, int32_t length) const {
    if (length <= 0) return TRect{};
    if (Vertical) return TRect{Bounds.Left, Bounds.Top + start, Bounds.Right, Bounds.Top + start + length};
    return TRect{Bounds.Left + start, Bounds.Top, Bounds.Left + start + length, Bounds.Bottom};
}

TRect TIVScrollBar::ArrowBack() const { return Span(0, ArrowLength()); }

TRect TIVScrollBar::ArrowForward() const { return Span(Length() - ArrowLength(), ArrowLength()); }

TRect TIVScrollBar::Track() const { return Span(ArrowLength(), Length() - 2 * ArrowLength()); }

TRect TIVScrollBar::Thumb() const {
    const int32_t thumb = ThumbLength();
    if (thumb <= 0) return TRect{};
    // room is how far the thumb can slide. On the bar above, a 16-pixel thumb leaves 152, and
    // Position 450 of MaxPosition 900 puts it 76 pixels into the track.
    const int32_t room = Length() - 2 * ArrowLength() - thumb;
    const int64_t max = MaxPosition();
    const int64_t position = std::clamp<int64_t>(Position, 0, max);
    // room < 2^15 and position < 2^41: the product stays far inside 64 bits.
    const int32_t offset = max > 0 ? static_cast<int32_t>(room * position / max) : 0;
    return Span(ArrowLength() + offset, thumb);
}

TIVScrollBarPart TIVScrollBar::PartAt(int32_t x, int32_t y) const {
    if (!Visible || !Inside(Bounds, x, y)) return TIVScrollBarPart::None;
    if (Inside(ArrowBack(), x, y)) return TIVScrollBarPart::LineBack;
    if (Inside(ArrowForward(), x, y)) return TIVScrollBarPart::LineForward;
    const TRect thumb = Thumb();
    if (Inside(thumb, x, y)) return TIVScrollBarPart::Thumb;
    // Without a thumb the track pages towards the end it is nearer to.
    const int32_t along = Vertical ? y : x;
    // An absent thumb is an empty rectangle of zero width, so the bar's midpoint stands in as the
    // dividing point.
    const int32_t thumbStart = thumb.Width() > 0 ? (Vertical ? thumb.Top : thumb.Left)
                                                 : (Vertical ? Bounds.Top : Bounds.Left) + Length() / 2;
    return along < thumbStart ? TIVScrollBarPart::PageBack : TIVScrollBarPart::PageForward;
}

int64_t TIVScrollBar::PositionForThumbAt(int32_t thumbStart) const {
    const int32_t thumb = ThumbLength();
    const int32_t room = Length() - 2 * ArrowLength() - thumb;
    // With no thumb, or no room to move it, a drag leaves the position as it is.
    if (thumb <= 0 || room <= 0) return Position;
    const int32_t trackStart = (Vertical ? Bounds.Top : Bounds.Left) + ArrowLength();
    // Example: offset 76 of room 152 with MaxPosition 900 gives (68400 + 151) / 152 = 450, the
    // position that draws the thumb there.
    const int64_t offset = std::clamp<int64_t>(int64_t{thumbStart} - trackStart, 0, room);
    // Rounded up: the first position whose thumb is drawn where it was dragged to.
    return (offset * MaxPosition() + room - 1) / room;
}
