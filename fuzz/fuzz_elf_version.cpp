// The ELF version reader on arbitrary bytes: a hostile library file must be refused without a
// read outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/os/elf_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto readAt = [&](uint64_t offset, void* buffer, size_t count) {
        if (offset > size || count > size - offset) return false;
        std::memcpy(buffer, data + offset, count);
        return true;
    };
    (void)os::ReadElfFileVersion(size, readAt);
    (void)os::IsCompleteElfImage(size, readAt);
    return 0;
}
