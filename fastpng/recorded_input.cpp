/*
 * Holds a window of the host's bytes in one buffer, so that positions already read can be read
 * again. StartKeeping opens the window; Read and ReadKept serve bytes from memory first and then
 * from the host, adding them to the window while keeping is on. Forget marks a prefix as
 * droppable, and Append reclaims that prefix only when it needs room. A host failure is
 * remembered, and every later host read fails at once.
 */
#include "fastpng/recorded_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace fastpng {

namespace {
// Forgotten bytes stay where they are until room is needed; then the needed ones move to the front,
// and the buffer grows only when they fill more than half of it, so each kept byte moves about once
// and the buffer stays within about twice what is needed.
constexpr size_t kFirstCapacity = size_t{64} << 10;
}  // namespace

void TRecordedInput::StartKeeping() {
    // Keeping turns on only when the window ends exactly at the host position, so the kept bytes
    // stay contiguous: with [100, 150) kept and the host at 200, it stays off.
    if (FKeptBytes == 0) FKeptFrom = FHostPosition;
    FKeeping = FKeptFrom + FKeptBytes == FHostPosition;
}

bool TRecordedInput::IsKept(uint64_t at, size_t length) const {
    // Uses subtractions so that at + length cannot overflow: at must lie in the window and length
    // must fit in what follows it.
    return at >= FKeptFrom && at - FKeptFrom <= FKeptBytes && length <= FKeptBytes - (at - FKeptFrom);
}

const uint8_t* TRecordedInput::Kept(uint64_t at, size_t length) const {
    if (!IsKept(at, length)) throw TDecodeFailure{};
    return FKept.get() + (at - FKeptFrom);
}

void TRecordedInput::Forget(uint64_t position) { FNeededFrom = std::max(FNeededFrom, position); }

// The host's next `length` bytes onto the kept ones.
void TRecordedInput::Append(size_t length) {
    if (FFailed) throw TDecodeFailure{};
    if (length > FKeptCapacity - FKeptBytes) {
        // Forget may name a position before the window (nothing dropped) or past it (capped at
        // FKeptBytes).
        const uint64_t unneeded = FNeededFrom > FKeptFrom ? FNeededFrom - FKeptFrom : 0;
        const size_t drop = static_cast<size_t>(std::min<uint64_t>(unneeded, FKeptBytes));
        if (drop > 0) {
            std::memmove(FKept.get(), FKept.get() + drop, FKeptBytes - drop);
            FKeptBytes -= drop;
            FKeptFrom += drop;
        }
        // Example: from 64 KiB with 70 KiB needed, the capacity doubles to 128 KiB (half is 64,
        // too small) and then to 256 KiB.
        if (FKeptBytes + length > FKeptCapacity / 2) {
            size_t capacity = std::max(FKeptCapacity, kFirstCapacity);
            while (FKeptBytes + length > capacity / 2) {
                if (capacity > SIZE_MAX / 4) throw TDecodeFailure{};
                capacity *= 2;
            }
            std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
            if (!grown) throw TDecodeFailure{};
            if (FKeptBytes > 0) std::memcpy(grown.get(), FKept.get(), FKeptBytes);
            FKept = std::move(grown);
            FKeptCapacity = capacity;
        }
    }
    try {
        FHost.Read(FKept.get() + FKeptBytes, length);
    } catch (const TDecodeFailure&) {
        // Recorded so that later reads throw without asking the host again.
        FFailed = true;
        throw;
    }
    FKeptBytes += length;
    FHostPosition += length;
}

const uint8_t* TRecordedInput::ReadKept(uint64_t at, size_t length) {
    if (at + length > FHostPosition) {
        // Only the window's end can be extended; a gap past the host position is refused.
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
    // Without keeping, the remainder must start exactly at the host position and goes straight to
    // data, unkept.
    if (at != FHostPosition || FFailed) throw TDecodeFailure{};
    try {
        FHost.Read(data, length);
    } catch (const TDecodeFailure&) {
        FFailed = true;
        throw;
    }
    FHostPosition += length;
    // Keeps an empty window anchored at the host position.
    if (FKeptBytes == 0) FKeptFrom = FHostPosition;
}

}  // namespace fastpng
