/*
 * Records the largest single allocation and the peak of live heap bytes while a probe exists,
 * through AddressSanitizer's malloc and free hooks. The hooks are installed once, on the first
 * call to HooksInstalled. Each constructor resets the shared counters and turns recording on, and
 * the destructor turns it off. Without AddressSanitizer no hooks are installed and recording stays
 * off.
 */
#include "memory_probe.h"

#include <cstdint>

#ifdef __SANITIZE_ADDRESS__
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace hostile {

namespace {

// Plain globals: the hooks run inside the allocator and must neither allocate nor lock.
bool gRecording = false;
size_t gLargest = 0;
int64_t gLive = 0;
int64_t gPeak = 0;

#ifdef __SANITIZE_ADDRESS__
void OnMalloc(const volatile void*, size_t size) {
    if (!gRecording) return;
    if (size > gLargest) gLargest = size;
    gLive += static_cast<int64_t>(size);
    if (gLive > gPeak) gPeak = gLive;
}

void OnFree(const volatile void* p) {
    if (!gRecording || p == nullptr) return;
    // A free subtracts the allocator's size for the block, so freeing a block allocated before
    // recording began can push gLive below zero.
    gLive -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
}

bool InstallHooks() {
    return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
}
#else
bool InstallHooks() {
    return false;
}
#endif

bool HooksInstalled() {
    // As a function-local static, InstallHooks runs on the first call only, and every later probe
    // reuses its result.
    static const bool installed = InstallHooks();
    return installed;
}

}  // namespace

TMemoryProbe::TMemoryProbe() {
    gLargest = 0;
    gLive = gPeak = 0;
    gRecording = HooksInstalled();
}

TMemoryProbe::~TMemoryProbe() {
    gRecording = false;
}

bool TMemoryProbe::Available() {
    return HooksInstalled();
}

size_t TMemoryProbe::LargestBlock() const {
    return gLargest;
}

size_t TMemoryProbe::PeakLiveBytes() const {
    // A peak that never rose above zero, for example when frees of older blocks came first, reads
    // as 0.
    return gPeak > 0 ? static_cast<size_t>(gPeak) : 0;
}

}  // namespace hostile
