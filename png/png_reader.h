// The PNG stream reader: fills a bitmap, its alpha plane and the parameter record from a stream.
#pragma once

#include "platform/framework/streams.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"

// Reads the PNG at the stream's position. Failures set *progress.AbortFlag and return normally;
// only EIVPNGException (external library chosen but missing or outdated) leaves as an exception.
void DecodePngStream(TStream& stream, TIVBitmap& bitmap, TIOParams& params, TIVProgressInfo& progress,
                     bool parametersOnly);
