#include "fastpng/idat_inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace fastpng {

namespace {
// Output asked of ISA-L per call. Below its history size ISA-L always decodes through its own
// buffer, so the history stays there when a block ends the way this inflater ends it.
constexpr size_t kMostPerCall = 16 * 1024;
constexpr int32_t kHistoryBytes = ISAL_DEF_HIST_SIZE;
// Zero bytes after an ended input: enough for ISA-L's look-ahead past the input's last symbol.
constexpr uint8_t kPadding[16] = {};
// ISA-L builds its fastest decoding tables for a stream's last block only when more than 4 KiB of
// input are at hand as it reads the header (less suggests a short tail), and every block here is
// a stream's last to ISA-L.
constexpr size_t kInputAtHeader = 6 * 1024;
// Room behind ISA-L's history below which it is moved at a block's end rather than waited for.
constexpr int32_t kLeastRoomBytes = 4 * 1024;
// Before ISA-L's state: with the state's own fields, which lie before its output buffer, past the
// largest distance, rounded to the state's alignment.
constexpr size_t kFieldsBeforeOutput = offsetof(inflate_state, tmp_out_buffer);
constexpr size_t kGuardBytes =
    (ISAL_DEF_HIST_SIZE > kFieldsBeforeOutput ? ISAL_DEF_HIST_SIZE - kFieldsBeforeOutput : 0) / 64 * 64 + 64;
}  // namespace

size_t TIdatInflater::StateBytes() { return kGuardBytes + sizeof(inflate_state); }

TIdatInflater::TIdatInflater(TSource& source, uint64_t firstByte) : FSource(source), FAt(firstByte) {
    // Only the guard and the fields before ISA-L's output buffer are cleared: the buffer (two
    // thirds of the state) is written before it is read, and clearing it would show in a small
    // picture's decode.
    FStateMemory.reset(new (std::nothrow) uint8_t[StateBytes()]);
    if (!FStateMemory) return;
    std::memset(FStateMemory.get(), 0, kGuardBytes + kFieldsBeforeOutput);
    FState = new (FStateMemory.get() + kGuardBytes) inflate_state;
    isal_inflate_init(FState);
    FState->crc_flag = ISAL_DEFLATE;  // raw blocks: the zlib wrapper is the caller's
    FState->hist_bits = 0;
}

TIdatInflater::~TIdatInflater() = default;

uint64_t TIdatInflater::BitPosition() const { return FAt * 8 - static_cast<uint64_t>(FState->read_in_length); }

size_t TIdatInflater::IsalWaiting() const {
    return static_cast<size_t>(FState->tmp_out_valid - FState->tmp_out_processed);
}

size_t TIdatInflater::Waiting() const { return (FKept.size() - FKeptAt) + IsalWaiting(); }

void TIdatInflater::ForgetBlocks(size_t count) {
    FBlocks.erase(FBlocks.begin(), FBlocks.begin() + static_cast<std::ptrdiff_t>(std::min(count, FBlocks.size())));
}

void TIdatInflater::Count(const uint8_t* out, size_t bytes) {
    if (bytes == 0) return;
    FAdler = isal_adler32(FAdler, out, bytes);
    FProduced += bytes;
}

void TIdatInflater::AcceptAllHeaders() {
    FAcceptAll = true;
    if (FStop == TStop::HeaderRefused) FStop = TStop::None;
}

void TIdatInflater::PadEndedInput() {
    if (FStop != TStop::InputEnded || FPaddingLeft > 0) return;
    FPaddingLeft = sizeof kPadding;
    FStop = TStop::None;
}

// The input from ISA-L's place on that lies in one piece: joined bytes first, else a portion's.
size_t TIdatInflater::Input(const uint8_t*& data, bool mayRead) {
    if (!FJoined.empty()) {
        if (FAt >= FJoinedAt && FAt < FJoinedAt + FJoined.size()) {
            data = FJoined.data() + (FAt - FJoinedAt);
            return static_cast<size_t>(FJoinedAt + FJoined.size() - FAt);
        }
        FJoined.clear();
    }
    return FSource.Bytes(FAt, data, mayRead);
}

// A block starts with little of its portion left: the next portions are joined on to it.
void TIdatInflater::JoinInput() {
    const uint8_t* data = nullptr;
    if (Input(data, true) >= kInputAtHeader) return;
    FJoined.clear();
    FJoinedAt = FAt;
    for (uint64_t at = FAt; FJoined.size() < kInputAtHeader;) {
        const size_t got = FSource.Bytes(at, data, true);
        if (got == 0) break;
        FJoined.insert(FJoined.end(), data, data + got);
        at += got;
    }
}

// Judges the next block's header and lets ISA-L into the block, set to stop at its end.
bool TIdatInflater::StartBlock() {
    inflate_state* s = FState;
    if (s->tmp_in_size != 0) {  // a header half read: never so at a block's end
        FStop = TStop::Failed;
        return false;
    }
    const uint64_t bit = BitPosition();
    if (!FAcceptAll) {
        TBlock block;
        block.Bit = bit;
        block.Output = FProduced + IsalWaiting();
        uint8_t bytes[kMaxDeflateHeaderBytes];
        size_t have = 0;
        for (uint64_t at = bit / 8; have < sizeof bytes;) {
            const uint8_t* data = nullptr;
            const size_t got = std::min(FSource.Bytes(at, data, true), sizeof bytes - have);
            if (got == 0) break;
            std::memcpy(bytes + have, data, got);
            have += got;
            at += got;
        }
        const THeaderVerdict verdict =
            JudgeDeflateHeader(bytes, have, static_cast<unsigned>(bit % 8), block.Header);
        block.Judged = verdict != THeaderVerdict::Incomplete;
        FBlocks.push_back(block);
        if (verdict == THeaderVerdict::Incomplete) {
            FStop = TStop::InputEnded;
            return false;
        }
        if (verdict == THeaderVerdict::Invalid) {
            FStop = TStop::HeaderRefused;
            return false;
        }
    }
    // The header's first bit, its final-block flag, is set in ISA-L's bit buffer (taking the byte
    // in first when the buffer is empty), so ISA-L ends the stream with this block.
    if (s->read_in_length > 0) {
        FFinalBlock = (s->read_in & 1) != 0;
        s->read_in |= 1;
    } else {
        const uint8_t* data = nullptr;
        size_t got = 0;
        if (FPaddingLeft > 0) {
            data = kPadding;
            got = 1;
            --FPaddingLeft;
        } else {
            got = Input(data, true);
            if (got == 0) {
                FStop = TStop::InputEnded;
                return false;
            }
            ++FAt;
        }
        FFinalBlock = (data[0] & 1) != 0;
        s->read_in = data[0] | 1u;
        s->read_in_length = 8;
    }
    if (!FFirstBlock) {
        // ISA-L moves its history to the front of its buffer at the end of every call but the one
        // that ends a stream. Until its next call has done so, that call may ask for no more than
        // the room left behind the history (more would have ISA-L decode straight into the caller's
        // buffer, without its history); with too little room left, the move is made here.
        const int32_t room = 2 * kHistoryBytes - s->tmp_out_valid;
        if (room >= kLeastRoomBytes) {
            FCallLimit = static_cast<size_t>(room);
        } else if (s->tmp_out_processed >= kHistoryBytes) {
            int32_t shift = s->tmp_out_valid - kHistoryBytes;
            if (shift > s->tmp_out_processed) shift = s->tmp_out_processed;
            std::memmove(s->tmp_out_buffer, s->tmp_out_buffer + shift, static_cast<size_t>(s->tmp_out_valid - shift));
            s->tmp_out_valid -= shift;
            s->tmp_out_processed -= shift;
        }
        s->block_state = ISAL_BLOCK_NEW_HDR;
        s->bfinal = 0;
    }
    FFirstBlock = false;
    FBlockPending = false;
    JoinInput();
    return true;
}

// One ISA-L call (two when ISA-L can only go on with input not yet read).
size_t TIdatInflater::StepIsal(uint8_t* out, size_t room) {
    FStalled = false;
    if (FStop == TStop::Failed) {
        // ISA-L has stopped for good; what it decoded before the damage waits in its buffer.
        inflate_state* s = FState;
        const size_t bytes = std::min(room, IsalWaiting());
        // DecodeAhead steps with no buffer (and no room): GCC 12 at -O3 follows its null into the
        // copy unless the test says so.
        if (bytes == 0 || out == nullptr) {
            FStalled = true;
            return 0;
        }
        std::memcpy(out, s->tmp_out_buffer + s->tmp_out_processed, bytes);
        s->tmp_out_processed += static_cast<int32_t>(bytes);
        Count(out, bytes);
        return bytes;
    }
    if (FStop == TStop::StreamEnded || FStop == TStop::HeaderRefused || (FBlockPending && !StartBlock())) {
        FStalled = true;
        return 0;
    }
    inflate_state* s = FState;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint8_t* in = nullptr;
        size_t inBytes = 0;
        if (FPaddingLeft > 0) {
            in = kPadding + (sizeof kPadding - FPaddingLeft);
            inBytes = FPaddingLeft;
        } else if (FStop != TStop::InputEnded) {
            inBytes = Input(in, attempt == 1);
            if (attempt == 1 && inBytes == 0) FStop = TStop::InputEnded;
        }
        inBytes = std::min<size_t>(inBytes, UINT32_MAX);
        s->next_in = const_cast<uint8_t*>(in);
        s->avail_in = static_cast<uint32_t>(inBytes);
        s->next_out = out;
        s->avail_out = static_cast<uint32_t>(std::min({room, kMostPerCall, FCallLimit}));
        const size_t asked = s->avail_out, waitingBefore = IsalWaiting();
        const int stateBefore = s->block_state;
        const int result = isal_inflate(s);
        FCallLimit = kMostPerCall;
        const size_t consumed = inBytes - std::min<size_t>(s->avail_in, inBytes);
        if (FPaddingLeft > 0) FPaddingLeft -= consumed;
        else FAt += consumed;
        const size_t produced = asked - s->avail_out;
        Count(out, produced);
        if (result < 0) {
            FStop = TStop::Failed;
            return produced;
        }
        if (s->block_state == ISAL_BLOCK_FINISH) {
            if (FFinalBlock) {
                FStop = TStop::StreamEnded;
                FEndBit = BitPosition();
            } else {
                FBlockPending = true;
            }
            return produced;
        }
        if (produced > 0 || consumed > 0 || IsalWaiting() != waitingBefore || s->block_state != stateBefore)
            return produced;
        if (FStop == TStop::InputEnded) break;
    }
    FStalled = true;
    return 0;
}

size_t TIdatInflater::Step(uint8_t* out, size_t room) {
    if (FKeptAt < FKept.size()) {
        FStalled = false;
        // DecodeAhead steps with no room and no buffer: there is nothing to copy into it.
        if (room == 0) return 0;
        const size_t bytes = std::min(room, FKept.size() - FKeptAt);
        std::memcpy(out, FKept.data() + FKeptAt, bytes);
        FKeptAt += bytes;
        return bytes;
    }
    return StepIsal(out, room);
}

size_t TIdatInflater::Produce(uint8_t* out, size_t want) {
    size_t got = 0;
    while (got < want) {
        const size_t part = Step(out + got, want - got);
        got += part;
        if (part == 0 && FStalled) break;
    }
    return got;
}

bool TIdatInflater::DecodeAhead() {
    uint8_t none = 0;  // no room: a real address all the same, as memcpy wants even for no bytes
    while (Waiting() == 0) {
        Step(&none, 0);
        if (FStalled) return false;
    }
    return true;
}

bool TIdatInflater::RunToEnd(uint64_t keep) {
    FKept.erase(FKept.begin(), FKept.begin() + static_cast<std::ptrdiff_t>(FKeptAt));
    FKeptAt = 0;
    uint8_t sink[kMostPerCall];
    for (;;) {
        uint8_t* out = sink;
        size_t room = sizeof sink;
        if (FKept.size() < keep) {
            room = static_cast<size_t>(std::min<uint64_t>(room, keep - FKept.size()));
            const size_t before = FKept.size();
            FKept.resize(before + room);
            out = FKept.data() + before;
            const size_t got = StepIsal(out, room);
            FKept.resize(before + got);
        } else {
            StepIsal(out, room);
        }
        if (FStalled) break;
    }
    return FStop == TStop::StreamEnded && IsalWaiting() == 0;
}

}  // namespace fastpng
