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
    // Both codes of a dynamic block fill their code space (no single-code or empty code, which
    // whole-buffer inflaters decode otherwise than zlib).
    bool CodesComplete = false;
};

enum class THeaderVerdict { Valid, Invalid, Incomplete };

// The header that starts at bit `firstBit` (0-7) of bytes[0]; `count` bytes are at hand.
// Incomplete: the header runs past them.
THeaderVerdict JudgeDeflateHeader(const uint8_t* bytes, size_t count, unsigned firstBit, TDeflateBlockHeader& header);

// A zlib header that zlib accepts under libpng (deflate, a window of at most 32 KiB, the check
// right, no preset dictionary) and whose window leaves every distance to the stream's start: a
// window of 32 KiB or one that holds all `outputBytes`. Then an inflater that lets distances reach
// back to the stream's start reads the stream as zlib does.
inline bool ZlibHeaderAllowsWholeHistory(uint8_t method, uint8_t flags, uint64_t outputBytes) {
    const unsigned windowLog = (method >> 4) + 8u;
    return windowLog <= 15 && (method & 0x0F) == 8 && ((unsigned{method} << 8) | flags) % 31 == 0 && (flags & 0x20) == 0 &&
           (windowLog == 15 || outputBytes <= (uint64_t{1} << windowLog));
}

// Whether zlib, reading the raw deflate stream in `bytes`, meets nothing that a whole-buffer
// inflater (libdeflate) reads otherwise: every block header as zlib judges it, no symbol of a fixed
// block that zlib refuses (literal/length 286 and 287, distance 30 and 31), and a dynamic block only
// as the last one, with both codes complete (so its symbols are the same to both). False also when
// the walk cannot tell (a dynamic block before the last, bits running out).
bool ZlibReadsLikeWholeInflater(const uint8_t* bytes, size_t count);

// The most bytes a header can take (a dynamic one of 286 + 30 lengths at 7 bits each, with its
// code-length code, from any bit of its first byte).
constexpr size_t kMaxDeflateHeaderBytes = 320;

}  // namespace fastpng
