// The reader over the operating system's imaging component (WIC), which PNG decoder engine 3 hands
// its loads to, and that component's answer whether a stream is PNG.
//
// What it does: reads frame FrameIndex of the picture into the bitmap (its alpha plane when the
// frame has transparency), sets FrameCount from the file, the size, the samples of the frame's own
// pixel format and its resolution, and reports 100 percent with no sender when a progress callback
// is present. What it leaves alone: texts, background colour, palette and interlace fields of the
// record, RowsDone and PercentPerRow; it reads no PNG chunk itself.
//
// Pixel formats: a black-and-white frame (1-bit grey PNG) becomes iv1g; with NativePixelFormat an
// 8-bit grey frame iv8g, a 16-bit grey one iv16gray and an 8-bit indexed one iv8p with the frame's
// palette (its alpha, if any, in the alpha plane); everything else iv24RGB through the component's
// format converter, whose gamma and 16-to-8-bit handling are its own.
//
// Where the component does not exist (every system but Windows) nothing is read: the abort flag
// is set and false returned, and no stream is recognised.
#pragma once

#include <cstdint>

#include "platform/framework/streams.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"
#include "platform/os/imaging_component.h"

// How a frame reaches the bitmap: its pixel format, the layout the component is asked for, and
// whether an alpha plane is filled.
struct TWICFramePlan {
    TIVPixelFormat Format = ivNone;
    os::FrameLayout Layout = os::FrameLayout::Bgr24;
    bool AlphaPlane = false;
};

TWICFramePlan PlanWICFrame(const os::FrameInfo& frame, bool nativePixelFormat);

class TIVWICReader {
public:
    // Reads from the stream's current position on; that position is the picture's first byte.
    explicit TIVWICReader(TStream& stream);

    // The component's own answer whether its PNG decoder can decode the stream. The stream's
    // position is kept. False without the component.
    bool IsPngStream();

    // Reads as the header says. Returns whether the picture was read; sets the abort flag (when
    // the record has one) on failure.
    bool Read(int32_t fileType, TIVBitmap& bitmap, TIOParams& params, TIVProgressInfo& progress);

private:
    TStream& FStream;
};

// The reader entry engine 3 calls: a TIVWICReader on the stream. parametersOnly is not looked at.
bool ReadWICPicture(TStream& stream, int32_t fileType, TIVBitmap& bitmap, TIOParams& params,
                    TIVProgressInfo& progress, bool parametersOnly);
