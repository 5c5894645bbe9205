#include "fastpng/recorded_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace fastpng {

namespace {
// Forgotten bytes are dropped from the front only when this many have gathered, so that a long
// picture moves its kept tail rarely.
constexpr size_t kForgetBatchBytes = size_t{1} << 20;
constexpr size_t kFirstCapacity = size_t{64} << 10;
}  // namespace

void TRecordedInput::StartKeeping() {
    if (FKeptBytes == 0) FKeptFrom = FHostPosition;
    FKeeping = FKeptFrom + FKeptBytes == FHostPosition;
}

bool TRecordedInput::IsKept(uint64_t at, size_t length) const {
    return at >= FKeptFrom && at - FKeptFrom <= FKeptBytes && length <= FKeptBytes - (at - FKeptFrom);
}

const uint8_t* TRecordedInput::Kept(uint64_t at, size_t length) const {
    if (!IsKept(at, length)) throw TDecodeFailure{};
    return FKept.get() + (at - FKeptFrom);
}

void TRecordedInput::Forget(uint64_t position) {
    if (position <= FKeptFrom) return;
    const size_t drop = static_cast<size_t>(std::min<uint64_t>(position - FKeptFrom, FKeptBytes));
    if (drop < kForgetBatchBytes && drop < FKeptBytes) return;
    std::memmove(FKept.get(), FKept.get() + drop, FKeptBytes - drop);
    FKeptBytes -= drop;
    FKeptFrom += drop;
}

// The host's next `length` bytes onto the kept ones.
void TRecordedInput::Append(size_t length) {
    if (FFailed) throw TDecodeFailure{};
    if (length > FKeptCapacity - FKeptBytes) {
        size_t capacity = std::max(FKeptCapacity, kFirstCapacity);
        while (length > capacity - FKeptBytes) {
            if (capacity > SIZE_MAX / 2) throw TDecodeFailure{};
            capacity *= 2;
        }
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
        if (!grown) throw TDecodeFailure{};
        if (FKeptBytes > 0) std::memcpy(grown.get(), FKept.get(), FKeptBytes);
        FKept = std::move(grown);
        FKeptCapacity = capacity;
    }
    try {
        FHost.Read(FKept.get() + FKeptBytes, length);
    } catch (const TDecodeFailure&) {
        FFailed = true;
        throw;
    }
    FKeptBytes += length;
    FHostPosition += length;
}

const uint8_t* TRecordedInput::ReadKept(uint64_t at, size_t length) {
    if (at + length > FHostPosition) {
        if (at > FHostPosition || !FKeeping) throw TDecodeFailure{};
        Append(static_cast<size_t>(at + length - FHostPosition));
    }
    return Kept(at, length);
}

void TRecordedInput::Read(uint64_t at, uint8_t* data, size_t length) {
    if (length == 0) return;
    if (at < FHostPosition) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(length, FHostPosition - at));
        std::memcpy(data, Kept(at, part), part);
        at += part;
        data += part;
        length -= part;
        if (length == 0) return;
    }
    if (FKeeping) {
        std::memcpy(data, ReadKept(at, length), length);
        return;
    }
    if (at != FHostPosition || FFailed) throw TDecodeFailure{};
    try {
        FHost.Read(data, length);
    } catch (const TDecodeFailure&) {
        FFailed = true;
        throw;
    }
    FHostPosition += length;
    if (FKeptBytes == 0) FKeptFrom = FHostPosition;
}

}  // namespace fastpng
