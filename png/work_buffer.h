// Zero-filled scratch memory of the PNG stream reader, sized from untrusted header values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/imaging/bitmap.h"

// The most any read can need: a whole picture of 4-byte pixels at the bitmap's own limit. A larger
// request means the sizes disagree with that limit and fails like an exhausted heap.
constexpr size_t kMaxWorkBufferBytes = static_cast<size_t>(kMaxBitmapPixels) * 4;

class TWorkBuffer {
public:
    TWorkBuffer() = default;
    // bytes is the checked size (nullopt when the multiplication overflowed). Raises EOutOfMemory
    // when it is absent, above kMaxWorkBufferBytes, or the memory cannot be had.
    explicit TWorkBuffer(std::optional<size_t> bytes);

    uint8_t* Data() const { return FData.get(); }
    size_t Size() const { return FSize; }

private:
    struct TFree {
        void operator()(uint8_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<uint8_t, TFree> FData;
    size_t FSize = 0;
};
