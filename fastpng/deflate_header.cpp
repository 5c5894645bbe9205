#include "fastpng/deflate_header.h"

#include <algorithm>
#include <cstring>

namespace fastpng {

namespace {

// Bits least significant first, as deflate packs them, taken through a 64-bit buffer.
class TBitReader {
public:
    TBitReader(const uint8_t* bytes, size_t count, unsigned firstBit) : FBytes(bytes), FCount(count), FFirst(firstBit) {
        Refill();
        FBuffer >>= firstBit;
        FBits -= firstBit;
    }
    // False when the bits run past the bytes at hand.
    bool Take(unsigned count, unsigned& value) {
        if (FBits < count) {
            Refill();
            if (FBits < count) return false;
        }
        value = static_cast<unsigned>(FBuffer & ((uint64_t{1} << count) - 1));
        FBuffer >>= count;
        FBits -= count;
        FUsed += count;
        return true;
    }
    // Up to `count` bits without taking them (fewer at the end of the bytes); `have` says how many.
    unsigned Peek(unsigned count, unsigned& have) {
        if (FBits < count) Refill();
        have = FBits < count ? FBits : count;
        return static_cast<unsigned>(FBuffer & ((uint64_t{1} << count) - 1));
    }
    void Skip(unsigned count) {
        FBuffer >>= count;
        FBits -= count;
        FUsed += count;
    }
    void ToByteBoundary() {
        const unsigned skip = (FFirst + FUsed) % 8 == 0 ? 0 : 8 - (FFirst + FUsed) % 8;
        unsigned ignored;
        if (skip > 0 && !Take(skip, ignored)) FBits = 0;
    }
    uint32_t Used() const { return FUsed; }

private:
    void Refill() {
        if (FNext + 8 <= FCount) {
            uint64_t word;
            std::memcpy(&word, FBytes + FNext, sizeof word);  // little-endian, as deflate's bits
            FBuffer |= word << FBits;
            const unsigned taken = (63 - FBits) / 8;
            FNext += taken;
            FBits += 8 * taken;
            return;
        }
        while (FBits <= 56 && FNext < FCount) {
            FBuffer |= uint64_t{FBytes[FNext++]} << FBits;
            FBits += 8;
        }
    }

    const uint8_t* FBytes;
    size_t FCount, FNext = 0;
    unsigned FFirst;
    uint64_t FBuffer = 0;
    unsigned FBits = 0;
    uint32_t FUsed = 0;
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

// The code-length code as a canonical code, looked up by its next 7 bits (its codes are at most 7
// bits; deflate sends each code's first bit first).
class TCodeLengthCode {
public:
    explicit TCodeLengthCode(const uint8_t lengths[19]) {
        unsigned perLength[8] = {}, next[8] = {};
        for (unsigned s = 0; s < 19; ++s) ++perLength[lengths[s]];
        perLength[0] = 0;
        for (unsigned length = 1, code = 0; length <= 7; ++length) {
            code = (code + perLength[length - 1]) << 1;
            next[length] = code;
        }
        for (unsigned s = 0; s < 19; ++s) {
            const unsigned length = lengths[s];
            if (length == 0) continue;
            unsigned code = next[length]++, reversed = 0;
            for (unsigned b = 0; b < length; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1);
            for (unsigned index = reversed; index < 128; index += 1u << length)
                FEntries[index] = static_cast<uint8_t>(s | (length << 5));
        }
    }
    // False when the bits run out (the code is complete, so every pattern is a symbol).
    bool Decode(TBitReader& in, unsigned& symbol) const {
        unsigned have;
        const uint8_t entry = FEntries[in.Peek(7, have)];
        const unsigned length = entry >> 5;
        if (length > have) return false;
        in.Skip(length);
        symbol = entry & 31;
        return true;
    }

private:
    uint8_t FEntries[128] = {};
};

// The lengths of a literal/length or distance code as they are read, counted per length (a count
// per symbol without a branch on its length, which headers vary too much to predict); their Kraft
// sum, number and longest are all inflate_table's test looks at.
struct TCodeSum {
    unsigned PerLength[kMaxCodeBits + 1] = {};
    // Over-subscribed codes are refused, incomplete ones too unless they are a single length-1
    // code; a code with no lengths passes.
    bool Accepted() const {
        constexpr uint32_t kWhole = uint32_t{1} << kMaxCodeBits;
        uint32_t kraft = 0;
        unsigned codes = 0, longest = 0;
        for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
            kraft += PerLength[length] << (kMaxCodeBits - length);
            codes += PerLength[length];
            if (PerLength[length] != 0) longest = length;
        }
        return kraft == 0 || kraft == kWhole || (kraft < kWhole && codes == 1 && longest == 1);
    }
    bool Complete() const {
        uint32_t kraft = 0;
        for (unsigned length = 1; length <= kMaxCodeBits; ++length) kraft += PerLength[length] << (kMaxCodeBits - length);
        return kraft == uint32_t{1} << kMaxCodeBits;
    }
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
    bool noCodeLengths = true;
    for (unsigned i = 0; i < 19; ++i) noCodeLengths = noCodeLengths && codeLengths[i] == 0;
    if (noCodeLengths) {
        // zlib then reads every length as 0, one bit each, and misses the end-of-block code.
        return THeaderVerdict::Invalid;
    }
    const TCodeLengthCode code(codeLengths);
    const unsigned total = lengthCount + distanceCount;
    TCodeSum codes[2];  // literal/length, distance
    unsigned have = 0, previous = 0, endCode = 0;
    // `count` lengths of `length` from place `have` on, the literal/length code's first.
    auto assign = [&](unsigned length, unsigned count) {
        if (have <= 256 && 256 < have + count) endCode = length;
        const unsigned toLiterals = have < lengthCount ? std::min(count, lengthCount - have) : 0;
        codes[0].PerLength[length] += toLiterals;
        codes[1].PerLength[length] += count - toLiterals;
        have += count;
        previous = length;
    };
    while (have < total) {
        unsigned symbol = 0;
        if (!code.Decode(in, symbol)) return THeaderVerdict::Incomplete;
        if (symbol < 16) {
            // One length: the common case, kept short.
            if (have == 256) endCode = symbol;
            ++codes[have >= lengthCount].PerLength[symbol];
            previous = symbol;
            ++have;
            continue;
        }
        unsigned repeat, extra, length = 0;
        if (symbol == 16) {
            if (!in.Take(2, extra)) return THeaderVerdict::Incomplete;
            if (have == 0) return THeaderVerdict::Invalid;  // bit length repeat
            length = previous;
            repeat = 3 + extra;
        } else if (symbol == 17) {
            if (!in.Take(3, extra)) return THeaderVerdict::Incomplete;
            repeat = 3 + extra;
        } else {
            if (!in.Take(7, extra)) return THeaderVerdict::Incomplete;
            repeat = 11 + extra;
        }
        if (have + repeat > total) return THeaderVerdict::Invalid;  // bit length repeat
        assign(length, repeat);
    }
    if (endCode == 0) return THeaderVerdict::Invalid;  // missing end-of-block
    if (!codes[0].Accepted() || !codes[1].Accepted()) return THeaderVerdict::Invalid;
    header.EndCodeBits = endCode;
    header.CodesComplete = codes[0].Complete() && codes[1].Complete();
    return THeaderVerdict::Valid;
}

// The fixed literal/length code looked up by the next 9 bits: the symbol, and the code's length
// above bit 9.
struct TFixedCode {
    uint16_t Entries[512] = {};
    constexpr TFixedCode() {
        unsigned perLength[10] = {}, next[10] = {};
        auto lengthOf = [](unsigned s) { return s < 144 ? 8u : s < 256 ? 9u : s < 280 ? 7u : 8u; };
        for (unsigned s = 0; s < 288; ++s) ++perLength[lengthOf(s)];
        for (unsigned length = 1, code = 0; length <= 9; ++length) {
            code = (code + perLength[length - 1]) << 1;
            next[length] = code;
        }
        for (unsigned s = 0; s < 288; ++s) {
            const unsigned length = lengthOf(s);
            unsigned code = next[length]++, reversed = 0;
            for (unsigned b = 0; b < length; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1);
            for (unsigned index = reversed; index < 512; index += 1u << length)
                Entries[index] = static_cast<uint16_t>(s | (length << 9));
        }
    }
};
constexpr TFixedCode kFixedCode;

// A fixed block's symbols up to its end code; false on a symbol zlib refuses or when bits run out.
bool WalkFixedBlock(TBitReader& in) {
    static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (;;) {
        unsigned have;
        const unsigned entry = kFixedCode.Entries[in.Peek(9, have)];
        const unsigned symbol = entry & 511, length = entry >> 9;
        if (length > have) return false;
        in.Skip(length);
        if (symbol < 256) continue;
        if (symbol == 256) return true;
        if (symbol > 285) return false;  // invalid literal/length code
        unsigned extra, distance;
        if (!in.Take(kLengthExtra[symbol - 257], extra) || !in.Take(5, distance)) return false;
        unsigned reversed = 0;
        for (unsigned b = 0; b < 5; ++b, distance >>= 1) reversed = (reversed << 1) | (distance & 1);
        if (reversed >= 30) return false;  // invalid distance code
        if (!in.Take(reversed < 4 ? 0 : reversed / 2 - 1, extra)) return false;
    }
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

bool ZlibReadsLikeWholeInflater(const uint8_t* bytes, size_t count) {
    uint64_t bit = 0;
    for (;;) {
        const size_t at = static_cast<size_t>(bit / 8);
        if (at >= count) return false;
        TDeflateBlockHeader header;
        if (JudgeDeflateHeader(bytes + at, count - at, static_cast<unsigned>(bit % 8), header) != THeaderVerdict::Valid)
            return false;
        bit += header.Bits;
        if (header.Type == 2) return header.Final && header.CodesComplete;
        if (header.Type == 0) {
            bit += uint64_t{header.StoredBytes} * 8;
            if (bit > uint64_t{count} * 8) return false;
        } else {
            const size_t from = static_cast<size_t>(bit / 8);
            if (from >= count) return false;
            TBitReader in(bytes + from, count - from, static_cast<unsigned>(bit % 8));
            if (!WalkFixedBlock(in)) return false;
            bit += in.Used();
        }
        if (header.Final) return true;
    }
}

}  // namespace fastpng
