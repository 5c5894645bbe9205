#include "platform/framework/zeroed_buffer.h"

#include <cstdlib>

void TZeroedBuffer::TFree::operator()(uint8_t* p) const noexcept {
    std::free(p);
}

bool TZeroedBuffer::Assign(size_t bytes) {
    Clear();
    // A zero-byte request still gets a block of its own, so Data() of a live buffer is never null.
    FData.reset(static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1)));
    if (!FData) return false;
    FSize = bytes;
    return true;
}

void TZeroedBuffer::Clear() {
    FData.reset();
    FSize = 0;
}
