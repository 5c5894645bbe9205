// A deflate block's header judged by zlib's rules (its inflate and table builder), for the headers
// ISA-L reads: ISA-L decodes with Huffman codes that zlib refuses (incomplete literal, distance or
// code-length codes), so the fast engine lets ISA-L into a block only once this judge, which
// refuses exactly what zlib refuses, has accepted its header. It also tells how long the header and
// the block's end code are, which places the block's last symbol.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fastpng {

struct TDeflateBlockHeader {
    bool Final = false;
    int Type = 0;              // 0 stored, 1 fixed codes, 2 dynamic codes
    uint32_t Bits = 0;         // the header's length in bits; for a stored block up to its data
    uint32_t EndCodeBits = 0;  // length of the end-of-block code; 0 for a stored block
    uint32_t StoredBytes = 0;  // a stored block's length
};

enum class THeaderVerdict { Valid, Invalid, Incomplete };

// The header that starts at bit `firstBit` (0-7) of bytes[0]; `count` bytes are at hand.
// Incomplete: the header runs past them.
THeaderVerdict JudgeDeflateHeader(const uint8_t* bytes, size_t count, unsigned firstBit, TDeflateBlockHeader& header);

// The most bytes a header can take (a dynamic one of 286 + 30 lengths at 7 bits each, with its
// code-length code, from any bit of its first byte).
constexpr size_t kMaxDeflateHeaderBytes = 320;

}  // namespace fastpng
