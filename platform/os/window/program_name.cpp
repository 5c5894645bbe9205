/*
 * Reads the /proc/self/exe link to find the running executable, then strips its directory and its
 * last extension.
 */
#include "program_name.h"

#include <climits>
#include <unistd.h>

namespace os {

std::string ProgramName() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string name(path, static_cast<size_t>(n));
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    // The dot > 0 test means a name that starts with its only dot is kept whole.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace os
