#include "png/work_buffer.h"

#include "platform/framework/exceptions.h"

TWorkBuffer::TWorkBuffer(std::optional<size_t> bytes) {
    if (!bytes || *bytes > kMaxWorkBufferBytes) throw EOutOfMemory();
    // calloc hands large blocks over as fresh zero pages, so a whole-picture buffer costs no
    // separate clearing pass.
    FData.reset(static_cast<uint8_t*>(std::calloc(*bytes == 0 ? 1 : *bytes, 1)));
    if (!FData) throw EOutOfMemory();
    FSize = *bytes;
}
