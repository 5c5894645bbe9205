// The machine's installed memory, for limits that scale with it.
#pragma once

#include <cstdint>

namespace os {

// Bytes of physical memory; 0 when the system does not say.
int64_t PhysicalMemoryBytes();

}  // namespace os
