// Zero-filled byte storage for picture-sized memory: bitmap pixels and the readers' work rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Comes from calloc, so a large block arrives as fresh zero pages without a separate clearing pass.
class TZeroedBuffer {
public:
    TZeroedBuffer() = default;

    // Replaces the storage with `bytes` zero bytes; false (and empty) when the memory cannot be had.
    bool Assign(size_t bytes);
    void Clear();

    uint8_t* Data() const { return FData.get(); }
    size_t Size() const { return FSize; }

private:
    struct TFree {
        void operator()(uint8_t* p) const noexcept;
    };
    std::unique_ptr<uint8_t, TFree> FData;
    size_t FSize = 0;
};
