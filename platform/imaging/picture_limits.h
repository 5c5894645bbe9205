// How large a picture the viewer agrees to decode. A file over a limit fails like a damaged one
// (the load's abort flag), but before any of the picture's memory is asked for.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/exceptions.h"
#include "platform/imaging/bitmap.h"

// Physical memory of this machine, asked once per process; 4 GiB when the system does not say.
int64_t MachineMemoryBytes();
// Bitmap, alpha plane and the reader's work row of one picture together may take half the
// machine's memory: a 35 MB scan or a 1.2 GB panorama opens on an ordinary desktop, while a file
// that would push the machine into swap or the out-of-memory killer fails like a damaged one.
int64_t DefaultMaxPictureBytes();
// Text chunks copied into the parameter record; further entries are not copied. Real files carry
// a handful; libpng itself keeps no more than about a thousand ancillary chunks.
constexpr int32_t kMaxPngTextEntries = 1000;
// Up to this many bytes (bitmap, alpha plane and work row) a picture is allocated however little
// image data its file holds, so a picture cut short keeps the rows that arrive whatever its
// compression ratio. Above it the data left must be able to fill the picture (deflate's 1032:1),
// so a file of a few kilobytes never makes the viewer allocate more than this, whatever its header
// declares. 256 MiB holds a 64-megapixel picture with alpha (8000 x 8000); the storage is
// zero-filled on demand, so rows that never arrive are never touched and take no physical memory.
constexpr int64_t kDataBoundFloorBytes = int64_t{256} << 20;

// The limits one read works under, taken from the global settings when the read starts.
struct TPictureLimits {
    int64_t MaxPictureBytes = DefaultMaxPictureBytes();
    int32_t MaxPngTextEntries = kMaxPngTextEntries;
    int64_t DataBoundFloorBytes = kDataBoundFloorBytes;
};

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
    TooManyBytes,
    Malformed,  // a size that is not a picture at all (zero, negative, no pixel format)
};

// Decides from sizes alone, allocating nothing; every product is checked.
TPictureLimitVerdict CheckPictureLimits(const TPictureFootprint& picture, int64_t maxBytes);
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
