// The picture's deflate data through ISA-L, one block at a time. Before ISA-L enters a block, the
// block's header is judged by zlib's rules (deflate_header) and the header's final-block bit is set
// in ISA-L's bit buffer, so ISA-L stops at the block's end: each block's first bit and first output
// byte are known, and no block is decoded that zlib would refuse. The blocks go on from where ISA-L
// stopped, with its history kept. The output's Adler-32 is computed as it is handed out; the zlib
// header before the first block and the checksum after the last are the caller's.
//
// ISA-L is driven through its documented state: the bit buffer (read_in), the block state and final
// flag, and its buffer of decoded output not yet handed out (tmp_out_*), which is also its history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "fastpng/deflate_header.h"

struct inflate_state;

namespace fastpng {

class TIdatInflater {
public:
    // Where the stream's bytes come from.
    class TSource {
    public:
        // The stream's bytes from `at` on that lie in one piece; 0 when there are none, past all read
        // so far unless `mayRead`, else when the stream has no more.
        virtual size_t Bytes(uint64_t at, const uint8_t*& data, bool mayRead) = 0;

    protected:
        ~TSource() = default;
    };

    struct TBlock {
        uint64_t Bit = 0;     // the header's first bit in the stream
        uint64_t Output = 0;  // output before the block
        TDeflateBlockHeader Header;
        bool Judged = false;  // the header was complete (Header describes it)
    };

    // Why output stopped short.
    enum class TStop { None, Failed, HeaderRefused, InputEnded, StreamEnded };

    // The deflate data starts at stream byte `firstByte` (after the zlib header).
    TIdatInflater(TSource& source, uint64_t firstByte);
    ~TIdatInflater();
    TIdatInflater(const TIdatInflater&) = delete;
    TIdatInflater& operator=(const TIdatInflater&) = delete;
    bool Ready() const { return FState != nullptr; }

    // Up to `want` bytes into `out`; fewer only when Stop() says why.
    size_t Produce(uint8_t* out, size_t want);
    // Decodes on without handing out until some output waits; false when it stops first.
    bool DecodeAhead();
    TStop Stop() const { return FStop; }
    uint64_t Produced() const { return FProduced; }
    size_t Waiting() const;
    uint32_t Adler() const { return FAdler; }
    // Stream bytes ISA-L has taken in as far as its decoding has gone (a byte partly used counts).
    uint64_t BytesUsed() const { return (BitPosition() + 7) / 8; }
    // The bit after the last block (once Stop() is StreamEnded).
    uint64_t EndBit() const { return FEndBit; }
    const std::deque<TBlock>& Blocks() const { return FBlocks; }
    void ForgetBlocks(size_t count);

    // For content the caller knows zlib decodes: headers zlib accepts go on even where the judge
    // here refuses them, and a stream whose input has ended is padded so that every symbol lying
    // wholly in the input comes out (ISA-L may stop a symbol short of the input's end).
    void AcceptAllHeaders();
    void PadEndedInput();
    // Decodes to the stream's end, keeping at most `keep` bytes for later Produce calls and
    // counting the rest into the checksum; false when the end is not reached.
    bool RunToEnd(uint64_t keep);

    // ISA-L's state, for the memory counts.
    static size_t StateBytes();

private:
    size_t Step(uint8_t* out, size_t room);
    size_t StepIsal(uint8_t* out, size_t room);
    size_t Input(const uint8_t*& data, bool mayRead);
    void JoinInput();
    size_t IsalWaiting() const;
    bool StartBlock();
    uint64_t BitPosition() const;
    void Count(const uint8_t* out, size_t bytes);

    // ISA-L's state, behind a guard: for a distance too far back near the stream's start ISA-L
    // copies from before its own buffer (writing the match, then failing), and those bytes must be
    // ours.
    std::unique_ptr<uint8_t[]> FStateMemory;
    inflate_state* FState = nullptr;
    TSource& FSource;
    uint64_t FAt;  // the stream byte ISA-L takes next
    TStop FStop = TStop::None;
    bool FStalled = false;      // the last step could do nothing
    bool FBlockPending = true;  // the next block's header is still to be judged
    bool FFirstBlock = true;
    bool FFinalBlock = false;   // the block ISA-L is in is the stream's last
    bool FAcceptAll = false;
    size_t FPaddingLeft = 0;
    size_t FCallLimit = SIZE_MAX;  // output the next ISA-L call may ask for
    uint64_t FEndBit = 0;
    uint64_t FProduced = 0;
    uint32_t FAdler = 1;
    std::deque<TBlock> FBlocks;
    std::vector<uint8_t> FKept;  // output decoded by RunToEnd, not yet handed out
    size_t FKeptAt = 0;
    // Input joined across portions, so that ISA-L finds enough of it when it reads a header.
    std::vector<uint8_t> FJoined;
    uint64_t FJoinedAt = 0;
};

}  // namespace fastpng
