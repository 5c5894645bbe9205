/*
 * Reads total physical memory from GlobalMemoryStatusEx, which needs dwLength set first. Failure
 * gives 0, and a total above INT64_MAX is capped.
 */
#include "platform/os/physical_memory.h"

#include <windows.h>

namespace os {

int64_t PhysicalMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!::GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(status.ullTotalPhys);
}

}  // namespace os
