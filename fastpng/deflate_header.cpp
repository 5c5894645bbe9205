#include "fastpng/deflate_header.h"

namespace fastpng {

namespace {

class TBitReader {
public:
    TBitReader(const uint8_t* bytes, size_t count, unsigned firstBit)
        : FBytes(bytes), FEnd(count * 8), FAt(firstBit), FFirst(firstBit) {}
    // False when the bits run past the bytes at hand.
    bool Take(unsigned count, unsigned& value) {
        if (FAt + count > FEnd) return false;
        value = 0;
        for (unsigned i = 0; i < count; ++i, ++FAt) value |= ((FBytes[FAt >> 3] >> (FAt & 7)) & 1u) << i;
        return true;
    }
    void ToByteBoundary() { FAt = (FAt + 7) & ~size_t{7}; }
    uint32_t Used() const { return static_cast<uint32_t>(FAt - FFirst); }

private:
    const uint8_t* FBytes;
    size_t FEnd, FAt, FFirst;
};

constexpr unsigned kMaxCodeBits = 15;

// inflate_table's test: over-subscribed codes are refused, and incomplete ones unless the code has
// a single length-1 entry (allowed for literal/length and distance codes, never for code lengths).
// A code with no lengths at all passes (decoding it fails later).
bool CodeAccepted(const uint8_t* lengths, unsigned count, bool codeLengthCode) {
    unsigned perLength[kMaxCodeBits + 1] = {};
    for (unsigned i = 0; i < count; ++i) ++perLength[lengths[i]];
    unsigned longest = kMaxCodeBits;
    while (longest >= 1 && perLength[longest] == 0) --longest;
    if (longest == 0) return true;
    int left = 1;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
        left <<= 1;
        left -= static_cast<int>(perLength[length]);
        if (left < 0) return false;
    }
    return left == 0 || (!codeLengthCode && longest == 1);
}

// The code-length code as a canonical code, decoded a bit at a time (its codes are at most 7 bits).
class TCodeLengthCode {
public:
    explicit TCodeLengthCode(const uint8_t lengths[19]) {
        for (unsigned s = 0; s < 19; ++s) ++FPerLength[lengths[s]];
        unsigned offsets[8] = {};
        for (unsigned length = 1; length < 7; ++length) offsets[length + 1] = offsets[length] + FPerLength[length];
        for (unsigned s = 0; s < 19; ++s)
            if (lengths[s] != 0) FSymbols[offsets[lengths[s]]++] = static_cast<uint8_t>(s);
    }
    // False when the bits run out (the code is complete, so every pattern is a symbol).
    bool Decode(TBitReader& in, unsigned& symbol) const {
        unsigned code = 0, first = 0, index = 0;
        for (unsigned length = 1; length <= 7; ++length) {
            unsigned bit;
            if (!in.Take(1, bit)) return false;
            code |= bit;
            const unsigned count = FPerLength[length];
            if (code - first < count) {
                symbol = FSymbols[index + (code - first)];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return false;
    }

private:
    unsigned FPerLength[8] = {};
    uint8_t FSymbols[19] = {};
};

THeaderVerdict JudgeDynamic(TBitReader& in, TDeflateBlockHeader& header) {
    unsigned hlit, hdist, hclen;
    if (!in.Take(5, hlit) || !in.Take(5, hdist) || !in.Take(4, hclen)) return THeaderVerdict::Incomplete;
    const unsigned lengthCount = hlit + 257, distanceCount = hdist + 1, codeCount = hclen + 4;
    if (lengthCount > 286 || distanceCount > 30) return THeaderVerdict::Invalid;  // too many symbols
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t codeLengths[19] = {};
    for (unsigned i = 0; i < codeCount; ++i) {
        unsigned value;
        if (!in.Take(3, value)) return THeaderVerdict::Incomplete;
        codeLengths[kOrder[i]] = static_cast<uint8_t>(value);
    }
    if (!CodeAccepted(codeLengths, 19, true)) return THeaderVerdict::Invalid;  // code lengths set
    uint8_t lengths[286 + 30] = {};
    const unsigned total = lengthCount + distanceCount;
    bool noCodeLengths = true;
    for (unsigned i = 0; i < 19; ++i) noCodeLengths = noCodeLengths && codeLengths[i] == 0;
    if (noCodeLengths) {
        // zlib then reads every length as 0, one bit each, and misses the end-of-block code.
        return THeaderVerdict::Invalid;
    }
    const TCodeLengthCode code(codeLengths);
    for (unsigned have = 0; have < total;) {
        unsigned symbol = 0;
        if (!code.Decode(in, symbol)) return THeaderVerdict::Incomplete;
        if (symbol < 16) {
            lengths[have++] = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned repeat, extra;
        uint8_t value = 0;
        if (symbol == 16) {
            if (!in.Take(2, extra)) return THeaderVerdict::Incomplete;
            if (have == 0) return THeaderVerdict::Invalid;  // bit length repeat
            value = lengths[have - 1];
            repeat = 3 + extra;
        } else if (symbol == 17) {
            if (!in.Take(3, extra)) return THeaderVerdict::Incomplete;
            repeat = 3 + extra;
        } else {
            if (!in.Take(7, extra)) return THeaderVerdict::Incomplete;
            repeat = 11 + extra;
        }
        if (have + repeat > total) return THeaderVerdict::Invalid;  // bit length repeat
        while (repeat-- > 0) lengths[have++] = value;
    }
    if (lengths[256] == 0) return THeaderVerdict::Invalid;  // missing end-of-block
    if (!CodeAccepted(lengths, lengthCount, false)) return THeaderVerdict::Invalid;
    if (!CodeAccepted(lengths + lengthCount, distanceCount, false)) return THeaderVerdict::Invalid;
    header.EndCodeBits = lengths[256];
    return THeaderVerdict::Valid;
}

}  // namespace

THeaderVerdict JudgeDeflateHeader(const uint8_t* bytes, size_t count, unsigned firstBit, TDeflateBlockHeader& header) {
    TBitReader in(bytes, count, firstBit);
    header = TDeflateBlockHeader{};
    unsigned final, type;
    if (!in.Take(1, final) || !in.Take(2, type)) return THeaderVerdict::Incomplete;
    header.Final = final != 0;
    header.Type = static_cast<int>(type);
    THeaderVerdict verdict = THeaderVerdict::Valid;
    switch (type) {
    case 0: {
        in.ToByteBoundary();
        unsigned length, complement;
        if (!in.Take(16, length) || !in.Take(16, complement)) return THeaderVerdict::Incomplete;
        if (length != (complement ^ 0xFFFFu)) return THeaderVerdict::Invalid;  // stored block lengths
        header.StoredBytes = length;
        break;
    }
    case 1: header.EndCodeBits = 7; break;
    case 2: verdict = JudgeDynamic(in, header); break;
    default: return THeaderVerdict::Invalid;  // block type
    }
    header.Bits = in.Used();
    return verdict;
}

}  // namespace fastpng
