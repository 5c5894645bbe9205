// Counts the heap bytes in use while a measurement is open, through malloc and friends of this
// executable (libpng, zlib and operator new all end there), to find the peak of one decode.
#pragma once

#include <cstddef>

namespace bench {

// Starts counting from zero; blocks allocated before do not count when freed.
void BeginAllocationMeasure();
// Stops counting; returns the highest number of bytes in use since BeginAllocationMeasure.
size_t EndAllocationMeasure();

}  // namespace bench
