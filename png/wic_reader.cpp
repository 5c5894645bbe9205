/*
 * Reads nothing: sets the abort flag, if there is one, and returns false.
 */
#include "png/wic_reader.h"

bool ReadWICPicture(TStream&, int32_t, TIVBitmap&, TIOParams&, TIVProgressInfo& progress, bool) {
    if (progress.AbortFlag) *progress.AbortFlag = true;
    return false;
}
