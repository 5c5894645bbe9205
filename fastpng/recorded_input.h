// The file's bytes as the decoder reads them from the host, counted from where reading began,
// with the bytes read from a chosen point on kept so that a second reader can go over them again.
// The fast image-data reader runs ahead of libpng's reading order (ISA-L wants its input early);
// libpng's own order is then replayed over the kept bytes, so each chunk is read, checked and
// failed at the point where libpng would read, check and fail it, and reading carries on from
// exactly where libpng would stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fastpng/host_callbacks.h"

namespace fastpng {

class TRecordedInput {
public:
    explicit TRecordedInput(const THostCallbacks& host) : FHost(host) {}

    // Bytes [at, at + length): kept ones from memory, the rest from the host (kept as well while
    // keeping is on). Fails (TDecodeFailure) where the host's stream failed, at any later request.
    void Read(uint64_t at, uint8_t* data, size_t length);
    // As Read, for bytes that are to be kept: they stay in memory and are not copied out.
    const uint8_t* ReadKept(uint64_t at, size_t length);
    // Bytes the host has handed over so far.
    uint64_t HostPosition() const { return FHostPosition; }

    // From now on bytes read from the host are kept (until Forget drops them).
    void StartKeeping();
    // No new bytes are kept; those kept stay readable until forgotten.
    void StopKeeping() { FKeeping = false; }
    // Kept bytes before `position` are no longer needed.
    void Forget(uint64_t position);
    // Kept bytes [at, at + length), which must all be kept.
    const uint8_t* Kept(uint64_t at, size_t length) const;
    bool IsKept(uint64_t at, size_t length) const;

private:
    void Append(size_t length);

    const THostCallbacks& FHost;
    std::unique_ptr<uint8_t[]> FKept;  // the file's bytes [FKeptFrom, FKeptFrom + FKeptBytes)
    size_t FKeptBytes = 0, FKeptCapacity = 0;
    uint64_t FKeptFrom = 0;
    uint64_t FNeededFrom = 0;  // kept bytes before this may go when room is needed
    uint64_t FHostPosition = 0;
    bool FKeeping = false;
    bool FFailed = false;  // the host's stream failed at FHostPosition
};

}  // namespace fastpng
