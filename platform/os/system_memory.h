// What the machine has: the one place that asks the system how much memory is installed.
#pragma once

#include <cstdint>

namespace os {

// Bytes of physical memory installed, or 0 when the system does not say.
int64_t PhysicalMemoryBytes();

}  // namespace os
