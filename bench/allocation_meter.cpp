/*
 * Replaces the C allocation functions for the whole process, forwarding each to glibc's internal
 * entry points. While a measurement is open, it records returned blocks and their usable sizes in
 * a fixed hash table, keeping a running byte total and its peak. BeginAllocationMeasure clears the
 * table and counters and opens measuring; EndAllocationMeasure closes it and returns the peak.
 * Freeing a block that is not in the table changes nothing.
 */
#include "allocation_meter.h"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// glibc's own entry points, which these replacements forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

// Blocks allocated while measuring, in a fixed open-addressing table: the meter itself must not
// allocate. A decode makes a few dozen blocks; a full table just stops tracking new ones.
constexpr size_t kSlots = 1 << 16;
// kEmpty ends a probe. kRemoved marks a freed slot that Track may reuse but Untrack probes past,
// so blocks stored further along the same chain can still be found.
constexpr uintptr_t kEmpty = 0, kRemoved = 1;
struct TSlot {
    uintptr_t block;
    size_t bytes;
};
TSlot gSlots[kSlots];
bool gMeasuring = false;
size_t gInUse = 0;
size_t gPeak = 0;

size_t SlotOf(uintptr_t block) {
    // Drops the low 4 bits and keeps the top 16 bits of the 64-bit product, giving an index below
    // 1 << 16, which is kSlots.
    return (block >> 4) * 0x9E3779B97F4A7C15ull >> 48;
}

void Track(void* pointer) {
    if (!gMeasuring || pointer == nullptr) return;
    const auto block = reinterpret_cast<uintptr_t>(pointer);
    // Counts the usable size, which can exceed the requested size.
    const size_t bytes = malloc_usable_size(pointer);
    for (size_t i = 0, s = SlotOf(block); i < kSlots; ++i, s = (s + 1) % kSlots) {
        if (gSlots[s].block == kEmpty || gSlots[s].block == kRemoved) {
            gSlots[s] = TSlot{block, bytes};
            gInUse += bytes;
            if (gInUse > gPeak) gPeak = gInUse;
            return;
        }
    }
}

void Untrack(void* pointer) {
    if (!gMeasuring || pointer == nullptr) return;
    const auto block = reinterpret_cast<uintptr_t>(pointer);
    for (size_t i = 0, s = SlotOf(block); i < kSlots; ++i, s = (s + 1) % kSlots) {
        // An empty slot means the block was never tracked (allocated before measuring, or the
        // table was full), so the total stays as it is.
        if (gSlots[s].block == kEmpty) return;
        if (gSlots[s].block == block) {
            gInUse -= gSlots[s].bytes;
            gSlots[s].block = kRemoved;
            return;
        }
    }
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    Track(p);
    return p;
}

void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    Track(p);
    return p;
}

void* realloc(void* pointer, size_t size) {
    void* p = __libc_realloc(pointer, size);
    // When size is 0 and the result is null, the old block is counted as freed.
    if (p != nullptr || size == 0) Untrack(pointer);  // a failed realloc keeps the old block
    Track(p);
    return p;
}

void free(void* pointer) {
    Untrack(pointer);
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    Track(p);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}

}  // extern "C"

namespace bench {

void BeginAllocationMeasure() {
    // Zero is kEmpty, so this drops all entries and removed marks from the previous measurement.
    std::memset(gSlots, 0, sizeof gSlots);
    gInUse = 0;
    gPeak = 0;
    gMeasuring = true;
}

size_t EndAllocationMeasure() {
    gMeasuring = false;
    return gPeak;
}

}  // namespace bench
