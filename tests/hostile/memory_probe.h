// Watches the heap while a read runs: the largest single block asked for and the most bytes live
// at once. Works through the sanitizer allocator's hooks, so only in AddressSanitizer builds (how
// the test command builds); elsewhere Available() is false and nothing is recorded.
#pragma once

#include <cstddef>

namespace hostile {

class TMemoryProbe {
public:
    TMemoryProbe();   // starts recording
    ~TMemoryProbe();  // stops
    TMemoryProbe(const TMemoryProbe&) = delete;
    TMemoryProbe& operator=(const TMemoryProbe&) = delete;

    static bool Available();
    size_t LargestBlock() const;
    // Peak of the bytes allocated since the probe started and not yet freed.
    size_t PeakLiveBytes() const;
};

}  // namespace hostile
