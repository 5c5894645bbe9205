/*
 * Decides whether decoding a picture fits a byte limit, using only its declared dimensions, pixel
 * format, alpha plane and work buffer. The default limit is half the machine's physical memory,
 * which is read once. Every product and sum is checked for overflow, and an overflow counts as too
 * many bytes.
 */
#include "platform/imaging/picture_limits.h"

#include <optional>

#include "platform/framework/checked_size.h"
#include "platform/os/physical_memory.h"

namespace {

// What a machine that does not report its memory is taken to have: a small desktop's.
constexpr int64_t kAssumedMachineMemory = int64_t{4} << 30;

std::string VerdictText(TPictureLimitVerdict verdict) {
    switch (verdict) {
    case TPictureLimitVerdict::TooManyBytes: return "Picture needs more memory than the viewer accepts";
    case TPictureLimitVerdict::Malformed: return "Picture size is not valid";
    case TPictureLimitVerdict::Within: break;
    }
    return "Picture is within the limits";
}

}  // namespace

int64_t MachineMemoryBytes() {
    // A function-local static computes this once, on the first call and thread-safely. A zero or
    // negative report falls back to the assumed size.
    static const int64_t bytes = [] {
        const int64_t reported = os::PhysicalMemoryBytes();
        return reported > 0 ? reported : kAssumedMachineMemory;
    }();
    return bytes;
}

int64_t DefaultMaxPictureBytes() {
    return MachineMemoryBytes() / 2;
}

int64_t PictureBytes(const TPictureFootprint& picture) {
    const auto bits = CheckedMul(picture.Width, BitsPerPixel(picture.Format));
    if (!bits) return -1;
    // Rounds each row's bits up to whole bytes: a width of 3 at 1 bit per pixel gives (3 + 7) / 8
    // = 1 byte per row.
    const auto bitmap = CheckedMul(static_cast<int64_t>((*bits + 7) / 8), picture.Height);
    const auto alpha = picture.WithAlphaPlane ? CheckedMul(picture.Width, picture.Height) : std::optional<size_t>(0);
    if (!bitmap || !alpha || picture.WorkBufferBytes < 0) return -1;
    uint64_t total = 0;
    if (__builtin_add_overflow(*bitmap, *alpha, &total) ||
        __builtin_add_overflow(total, static_cast<uint64_t>(picture.WorkBufferBytes), &total) ||
        total > static_cast<uint64_t>(INT64_MAX))
        return -1;
    return static_cast<int64_t>(total);
}

TPictureLimitVerdict CheckPictureLimits(const TPictureFootprint& picture, int64_t maxBytes) {
    if (picture.Width <= 0 || picture.Height <= 0 || BitsPerPixel(picture.Format) == 0 || picture.WorkBufferBytes < 0)
        return TPictureLimitVerdict::Malformed;
    const int64_t bytes = PictureBytes(picture);
    // A -1 from PictureBytes, which means the sum overflowed, is reported as TooManyBytes, not
    // Malformed.
    if (bytes < 0 || bytes > maxBytes) return TPictureLimitVerdict::TooManyBytes;
    return TPictureLimitVerdict::Within;
}

EPictureLimitExceeded::EPictureLimitExceeded(TPictureLimitVerdict verdict)
    : Exception(VerdictText(verdict)), FVerdict(verdict) {}
