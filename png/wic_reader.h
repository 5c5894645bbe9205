// The reader entry over the operating system's imaging component, chosen by PNG decoder engine 3.
#pragma once

#include <cstdint>

#include "platform/framework/streams.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"

// This platform has no such component: nothing is read, the abort flag is set and false returned.
bool ReadWICPicture(TStream& stream, int32_t fileType, TIVBitmap& bitmap, TIOParams& params,
                    TIVProgressInfo& progress, bool parametersOnly);
