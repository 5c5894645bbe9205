/*
 * Installed memory in bytes: GlobalMemoryStatusEx on Windows, and the sysconf page count times
 * page size elsewhere. Unknown values give 0. A product the builtin reports as overflowing, or a
 * total above INT64_MAX, gives INT64_MAX.
 */
#include "platform/os/system_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace os {

int64_t PhysicalMemoryBytes() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys > static_cast<DWORDLONG>(INT64_MAX) ? INT64_MAX
                                                                    : static_cast<int64_t>(status.ullTotalPhys);
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(pages), static_cast<int64_t>(pageSize), &bytes)) return INT64_MAX;
    return bytes;
#endif
}

}  // namespace os
