/*
 * Installed memory is the sysconf page count times the page size, or 0 when either is unknown; a
 * product that would overflow becomes INT64_MAX.
 */
#include "platform/os/physical_memory.h"

#include <unistd.h>

namespace os {

int64_t PhysicalMemoryBytes() {
    const int64_t pages = ::sysconf(_SC_PHYS_PAGES);
    const int64_t pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return pages > INT64_MAX / pageSize ? INT64_MAX : pages * pageSize;
}

}  // namespace os
