/*
 * Implements the stream types. The two memory streams share one seek rule and one read rule over a
 * byte range and a position. The handle stream passes reads and seeks to the file layer and raises
 * EReadError on a failed read.
 */
#include "streams.h"

#include <algorithm>
#include <cstring>

#include "platform/os/file_io.h"

#include "exceptions.h"

int64_t TStream::Size() {
    // Size seeks to the end and back, so it leaves the position where it was.
    const int64_t position = Seek(0, TSeekOrigin::Current);
    const int64_t size = Seek(0, TSeekOrigin::End);
    Seek(position, TSeekOrigin::Beginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A zero or negative count reads nothing and never raises.
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

namespace {

int64_t SeekWithin(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::Beginning: base = 0; break;
    case TSeekOrigin::Current: base = position; break;
    case TSeekOrigin::End: base = size; break;
    }
    int64_t target;
    // An overflowing or negative target leaves the position unchanged: at position 10, Seek(-20,
    // Current) returns 10. Targets past the end are allowed, and reads from there return 0.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return position;
    return target;
}

int64_t ReadWithin(const uint8_t* data, int64_t size, int64_t& position, void* buffer, int64_t count) {
    // Copies at most what is left: with size 8, position 6 and count 5, it copies 2 bytes and
    // moves to 8.
    if (count <= 0 || position >= size) return 0;
    const int64_t n = std::min(count, size - position);
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

}  // namespace

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : FData(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    return ReadWithin(FData.data(), static_cast<int64_t>(FData.size()), FPosition, buffer, count);
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = SeekWithin(FPosition, static_cast<int64_t>(FData.size()), offset, origin);
    return FPosition;
}

int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count) {
    return ReadWithin(FData, FSize, FPosition, buffer, count);
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = SeekWithin(FPosition, FSize, offset, origin);
    return FPosition;
}

THandleStream::~THandleStream() {
    os::CloseFile(FHandle);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
    int error = 0;
    const int64_t n = os::ReadFile(FHandle, buffer, count, error);
    if (n < 0) throw EReadError("Stream read error: " + os::ErrorText(error));
    return n;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    // The whence numbers 0, 1 and 2 follow the order Beginning, Current, End.
    const int whence = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? 1 : 2;
    const int64_t r = os::SeekFile(FHandle, offset, whence);
    // A failed seek reports the current position instead of an error, as the memory streams do.
    return r < 0 ? os::SeekFile(FHandle, 0, 1) : r;
}
