#include "fastpng/idat_inflater.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fastpng {

struct TIdatInflater::TZlib {
    z_stream Stream{};
    bool Started = false;
    bool DeflateEnded = false;
    uint32_t Adler = 1;  // of the output so far
    uint32_t Trailer = 0;
    int TrailerBytes = 0;
};

void TIdatInflater::TZlibRelease::operator()(TZlib* zlib) const noexcept {
    if (zlib->Started) inflateEnd(&zlib->Stream);
    delete zlib;
}

TIdatInflater::TIdatInflater(bool smallStream, size_t expectedBytes)
    : FSmall(smallStream), FStageCapacity(std::clamp<size_t>(expectedBytes, 1024, kMostStagedBytes)) {}
TIdatInflater::~TIdatInflater() = default;

// zlib on the raw deflate data, with the header and the Adler-32 trailer handled here as zlib
// handles them (same checks, same texts, at the same points of the input) and the checksum taken by
// ISA-L's vectorised Adler-32: zlib's own took a sixth of a small picture's decode.
TIdatInflater::TStatus TIdatInflater::InflateWithZlib(const uint8_t*& input, size_t& inputBytes, uint8_t*& output,
                                                      size_t& outputBytes) {
    if (!FHeaderDone) {
        if (ReadHeader(input, inputBytes) == TStatus::Failed) {
            FFailed = true;
            return TStatus::Failed;
        }
        if (!FHeaderDone) return TStatus::Ok;
    }
    if (!FZlib) {
        FZlib.reset(new (std::nothrow) TZlib);
        // The window the header asks for, as zlib takes it from the header.
        if (!FZlib || inflateInit2(&FZlib->Stream, -(8 + (FHeader[0] >> 4))) != Z_OK) {
            FMessage = "insufficient memory";
            FFailed = true;
            return TStatus::Failed;
        }
        FZlib->Started = true;
    }
    if (!FZlib->DeflateEnded) {
        z_stream& z = FZlib->Stream;
        constexpr size_t kMost = std::numeric_limits<uInt>::max();
        const size_t in = std::min(inputBytes, kMost), out = std::min(outputBytes, kMost);
        z.next_in = const_cast<Bytef*>(input);
        z.avail_in = static_cast<uInt>(in);
        z.next_out = output;
        z.avail_out = static_cast<uInt>(out);
        const int result = inflate(&z, Z_NO_FLUSH);
        const size_t produced = out - z.avail_out;
        FZlib->Adler = isal_adler32(FZlib->Adler, output, produced);
        input += in - z.avail_in;
        inputBytes -= in - z.avail_in;
        output += produced;
        outputBytes -= produced;
        if (result == Z_OK || result == Z_BUF_ERROR) return TStatus::Ok;
        if (result != Z_STREAM_END) {
            FMessage = result == Z_MEM_ERROR ? "insufficient memory" : (z.msg != nullptr ? z.msg : "damaged LZ stream");
            FFailed = true;
            return TStatus::Failed;
        }
        FZlib->DeflateEnded = true;
    }
    // The trailer, taken as it arrives, exactly its four bytes.
    while (FZlib->TrailerBytes < 4 && inputBytes > 0) {
        FZlib->Trailer = FZlib->Trailer << 8 | *input++;
        --inputBytes;
        ++FZlib->TrailerBytes;
    }
    if (FZlib->TrailerBytes < 4) return TStatus::Ok;
    if (FZlib->Trailer != FZlib->Adler) {
        FMessage = "incorrect data check";
        FFailed = true;
        return TStatus::Failed;
    }
    FEnded = true;
    return TStatus::Ended;
}

void TIdatInflater::TStateRelease::operator()(inflate_state* state) const noexcept { std::free(state); }

size_t TIdatInflater::StateBytes() { return sizeof(inflate_state); }

bool TIdatInflater::EnsureState() {
    if (FState) return true;
    FState.reset(static_cast<inflate_state*>(std::malloc(sizeof(inflate_state))));
    if (!FState) return false;
    isal_inflate_init(FState.get());
    // The header is ours; ISA-L takes the deflate data and checks the Adler-32 after it.
    FState->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    FState->hist_bits = 0;
    return true;
}

// zlib's rules for the two header bytes, with libpng's own window test on the first byte before.
// A header that announces a preset dictionary is refused, as libpng refuses it, once zlib would
// have read the dictionary's 4-byte identifier after it.
TIdatInflater::TStatus TIdatInflater::ReadHeader(const uint8_t*& input, size_t& inputBytes) {
    while (FHeaderBytes < 2 && inputBytes > 0) {
        FHeader[FHeaderBytes++] = *input++;
        --inputBytes;
        if (FHeaderBytes == 1 && (FHeader[0] >> 4) > 7) {
            FMessage = "invalid window size (libpng)";
            return TStatus::Failed;
        }
    }
    if (FHeaderBytes < 2) return TStatus::Ok;
    if (((FHeader[0] << 8) | FHeader[1]) % 31 != 0) {
        FMessage = "incorrect header check";
        return TStatus::Failed;
    }
    if ((FHeader[0] & 0x0F) != 8) {
        FMessage = "unknown compression method";
        return TStatus::Failed;
    }
    if ((FHeader[1] & 0x20) != 0) {
        const size_t part = std::min<size_t>(inputBytes, 4 - FDictionaryIdBytes);
        input += part;
        inputBytes -= part;
        FDictionaryIdBytes += static_cast<int>(part);
        if (FDictionaryIdBytes < 4) return TStatus::Ok;
        FMessage = "missing LZ dictionary";
        return TStatus::Failed;
    }
    FHeaderDone = true;
    return TStatus::Ok;
}

TIdatInflater::TStatus TIdatInflater::Inflate(const uint8_t*& input, size_t& inputBytes, uint8_t*& output,
                                              size_t& outputBytes) {
    for (;;) {
        const size_t part = std::min(FStageEnd - FStageAt, outputBytes);
        if (part > 0) {
            std::memcpy(output, FStage.get() + FStageAt, part);
            FStageAt += part;
            output += part;
            outputBytes -= part;
        }
        if (FStageAt < FStageEnd) return TStatus::Ok;
        // Everything inflated so far is out: now the stream's end or its damage may show.
        if (FStageStatus != TStatus::Ok) return FStageStatus;
        if (outputBytes == 0) return TStatus::Ok;
        FillStage(input, inputBytes);
        if (FStageEnd == 0 && FStageStatus == TStatus::Ok) return TStatus::Ok;  // needs more input
    }
}

void TIdatInflater::FillStage(const uint8_t*& input, size_t& inputBytes) {
    FStageAt = FStageEnd = 0;
    if (!FStage) {
        FStage.reset(new (std::nothrow) uint8_t[FStageCapacity]);
        if (!FStage) {
            FMessage = "insufficient memory";
            FFailed = true;
            FStageStatus = TStatus::Failed;
            return;
        }
    }
    uint8_t* out = FStage.get();
    size_t room = FStageCapacity;
    FStageStatus = InflateDirect(input, inputBytes, out, room);
    FStageEnd = FStageCapacity - room;
}

TIdatInflater::TStatus TIdatInflater::InflateDirect(const uint8_t*& input, size_t& inputBytes, uint8_t*& output,
                                                    size_t& outputBytes) {
    if (FFailed) return TStatus::Failed;
    if (FEnded) return TStatus::Ended;
    if (FSmall) return InflateWithZlib(input, inputBytes, output, outputBytes);
    if (!FHeaderDone) {
        if (ReadHeader(input, inputBytes) == TStatus::Failed) {
            FFailed = true;
            return TStatus::Failed;
        }
        if (!FHeaderDone) return TStatus::Ok;
    }
    if (!EnsureState()) {
        FMessage = "insufficient memory";
        FFailed = true;
        return TStatus::Failed;
    }
    inflate_state* state = FState.get();
    constexpr size_t kMost = std::numeric_limits<uint32_t>::max();
    for (;;) {
        const size_t in = std::min(inputBytes, kMost), out = std::min(outputBytes, kMost);
        state->next_in = const_cast<uint8_t*>(input);
        state->avail_in = static_cast<uint32_t>(in);
        state->next_out = output;
        state->avail_out = static_cast<uint32_t>(out);
        const int result = isal_inflate(state);
        // At the end of a stream ISA-L hands back the bytes its bit buffer read ahead, which may
        // reach into earlier input: more than this call was given. Only this call's input counts.
        const size_t consumed = in - std::min<size_t>(state->avail_in, in), produced = out - state->avail_out;
        input += consumed;
        inputBytes -= consumed;
        output += produced;
        outputBytes -= produced;
        if (result < 0) {
            switch (result) {
            case ISAL_INVALID_LOOKBACK: FMessage = "invalid distance too far back"; break;
            case ISAL_INCORRECT_CHECKSUM: FMessage = "incorrect data check"; break;
            case ISAL_INVALID_SYMBOL: FMessage = "invalid code"; break;
            default: FMessage = "invalid block"; break;
            }
            FFailed = true;
            return TStatus::Failed;
        }
        if (state->block_state == ISAL_BLOCK_FINISH) {
            FEnded = true;
            return TStatus::Ended;
        }
        // Only buffers larger than 4 GiB need another round.
        if ((in == kMost && inputBytes > 0 && outputBytes > 0) || (out == kMost && outputBytes > 0 && inputBytes > 0))
            continue;
        return TStatus::Ok;
    }
}

}  // namespace fastpng
