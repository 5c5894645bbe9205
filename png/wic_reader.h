// The reader entry over the operating system's imaging component, chosen by PNG decoder engine 3.
#pragma once

#include <cstdint>

#include "framework/streams.h"
#include "imaging/bitmap.h"
#include "imaging/io_params.h"
#include "imaging/progress.h"

// This platform has no such component: nothing is read, the abort flag is set and false returned.
bool ReadWICPicture(TStream& stream, int32_t fileType, TIVBitmap& bitmap, TIOParams& params,
                    TIVProgressInfo& progress, bool parametersOnly);
