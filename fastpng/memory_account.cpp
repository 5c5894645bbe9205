/*
 * Keeps one running total, starting at the fixed structures, under which every reservation must
 * fit the budget; the read buffer's size and a text's claim on zlib are remembered so that later
 * growth and the image's claim adjust that total.
 */
#include "fastpng/memory_account.h"

#include <algorithm>

#include "png/libpng_limits.h"

namespace fastpng {

namespace {
// What libpng holds before any chunk (read and info structures), and zlib's inflate state and
// window: approximations of libpng's own counts.
constexpr size_t kFixedStructureBytes = 2048;
constexpr size_t kZlibStateBytes = 7160;
constexpr size_t kZlibWindowBytes = 32768;
}  // namespace

TMemoryAccount::TMemoryAccount() : FUsed(kFixedStructureBytes) {}

bool TMemoryAccount::Reserve(size_t bytes) {
    // Compared against the room left, so FUsed + bytes is never formed.
    if (bytes > pnglimits::kMemoryBudget - FUsed) return false;
    FUsed += bytes;
    return true;
}

void TMemoryAccount::Give(size_t bytes) { FUsed -= std::min(bytes, FUsed); }

bool TMemoryAccount::GrowReadBuffer(size_t bytes) {
    if (bytes <= FReadBufferBytes) return true;
    Give(FReadBufferBytes);
    FReadBufferBytes = 0;
    if (!Reserve(bytes)) return false;
    FReadBufferBytes = bytes;
    return true;
}

void TMemoryAccount::ReplaceReadBuffer(size_t bytes) {
    Give(FReadBufferBytes);
    FReadBufferBytes = bytes;
}

bool TMemoryAccount::ClaimZlibForText() {
    if (FZlibClaimedByText) return true;
    if (!Reserve(kZlibStateBytes + kZlibWindowBytes)) return false;
    FZlibClaimedByText = true;
    return true;
}

bool TMemoryAccount::ClaimZlibForImage() {
    if (FZlibClaimedByText) {
        // The state counted for the text stays counted for the image; only its window is returned.
        Give(kZlibWindowBytes);
        return true;
    }
    return Reserve(kZlibStateBytes);
}

}  // namespace fastpng
