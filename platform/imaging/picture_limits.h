// How large a picture the viewer agrees to decode. A file over a limit fails like a damaged one
// (the load's abort flag), but before any of the picture's memory is asked for.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/exceptions.h"
#include "platform/imaging/bitmap.h"

// 2^28 pixels (16384 x 16384, 268 megapixels): above the largest camera sensors and the panoramas
// people open in a viewer, yet a picture of that size still fits a desktop machine of 8 GB.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 28;
// 1.5 GiB of bitmap, alpha plane and the reader's work buffer together. A picture at the pixel
// limit needs at most 1 GiB (3 bytes of colour and 1 of alpha per pixel), so the byte limit binds
// only a caller that raises the pixel limit or lowers this one; it keeps one picture below a
// fifth of an 8 GB machine.
constexpr int64_t kMaxPictureBytes = int64_t{3} << 29;
// Text chunks copied into the parameter record; further entries are not copied. Real files carry
// a handful; libpng itself keeps no more than about a thousand ancillary chunks.
constexpr int32_t kMaxPngTextEntries = 1000;

// Memory one decode needs for the picture itself, in bytes.
struct TPictureFootprint {
    int32_t Width = 0;
    int32_t Height = 0;
    TIVPixelFormat Format = ivNone;
    bool WithAlphaPlane = false;
    int64_t WorkBufferBytes = 0;
};

enum class TPictureLimitVerdict {
    Within,
    TooManyPixels,
    TooManyBytes,
    Malformed,  // a size that is not a picture at all (zero, negative, no pixel format)
};

// Decides from sizes alone, allocating nothing; every product is checked.
TPictureLimitVerdict CheckPictureLimits(const TPictureFootprint& picture, int64_t maxPixels, int64_t maxBytes);
// Bitmap + alpha plane + work buffer in bytes, or -1 when the sum does not fit in 64 bits.
int64_t PictureBytes(const TPictureFootprint& picture);

// Raised inside a read when a picture is over a limit: the reason stays "over our limit", told
// apart from the silent abort of a corrupt file, while the load still ends with its abort flag.
class EPictureLimitExceeded : public Exception {
public:
    explicit EPictureLimitExceeded(TPictureLimitVerdict verdict);
    TPictureLimitVerdict Verdict() const { return FVerdict; }

private:
    TPictureLimitVerdict FVerdict;
};
