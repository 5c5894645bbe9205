// The decoder's memory, counted as libpng 1.6 would allocate it, against libpng's budget for one
// decoder (pnglimits::kMemoryBudget): its fixed structures, its reusable chunk buffer as it would
// grow, the one zlib stream that compressed texts and the image data take turns to claim, and
// whatever else the decoder reserves. Counting libpng's allocations rather than our own makes a
// picture fail (or a text get dropped) exactly where it would under libpng.
#pragma once

#include <cstddef>

namespace fastpng {

class TMemoryAccount {
public:
    TMemoryAccount();

    // False, reserving nothing, when the budget cannot hold `bytes` more.
    bool Reserve(size_t bytes);
    void Give(size_t bytes);

    // libpng's reusable chunk buffer only grows, the old one freed before the new one is asked
    // for: false when the budget cannot hold `bytes`, and the buffer is then gone.
    bool GrowReadBuffer(size_t bytes);
    // A compressed text's inflated copy becomes the buffer, in place of the old one; the caller
    // has reserved `bytes` already.
    void ReplaceReadBuffer(size_t bytes);

    // A compressed text claims the zlib stream (state and window, once); false when out of budget.
    bool ClaimZlibForText();
    // The image data claims it: a text's window is released, or the state is counted anew.
    bool ClaimZlibForImage();

private:
    size_t FUsed;
    size_t FReadBufferBytes = 0;
    bool FZlibClaimedByText = false;
};

}  // namespace fastpng
