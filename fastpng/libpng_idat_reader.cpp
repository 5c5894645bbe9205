#include "fastpng/libpng_idat_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace fastpng {

namespace {
// zlib's output portion when libpng checks the stream's end (PNG_INFLATE_BUF_SIZE).
constexpr size_t kInflateBufferBytes = 1024;
constexpr size_t kWindowBytes = 32768;
}  // namespace

TLibpngIdatReader::TLibpngIdatReader(TPngChunkReader& reader, TMemoryAccount& memory)
    : FReader(reader), FMemory(memory) {}

TLibpngIdatReader::~TLibpngIdatReader() {
    if (FStarted) inflateEnd(&FZ);
}

void TLibpngIdatReader::StartStream(uint32_t idatLeft) {
    if (inflateInit2(&FZ, 0) != Z_OK) FReader.Error("insufficient memory");
    FStarted = true;
    FFirstByte = true;
    FOwnsStream = true;
    FIdatLeft = idatLeft;
}

void TLibpngIdatReader::StartBlock(const TBlockStart& start, TAdlerJudge adler) {
    if (inflateInit2(&FZ, -15) != Z_OK) FReader.Error("insufficient memory");
    FStarted = true;
    FRaw = true;
    FOwnsStream = true;
    FAdler = std::move(adler);
    const size_t history = static_cast<size_t>(std::min<uint64_t>(start.Output, kWindowBytes));
    if (history > 0) {
        std::unique_ptr<uint8_t[]> zeros(new (std::nothrow) uint8_t[history]());
        if (!zeros || inflateSetDictionary(&FZ, zeros.get(), static_cast<uInt>(history)) != Z_OK)
            FReader.Error("insufficient memory");
    }
    if (start.PrimeBits > 0) inflatePrime(&FZ, static_cast<int>(start.PrimeBits), static_cast<int>(start.PrimeValue));
    FPortion.reset(new (std::nothrow) uint8_t[kLibpngPortionBytes]);
    if (!FPortion) FReader.Error("insufficient memory to read chunk");
    const size_t bytes = std::min<size_t>(start.InputBytes, kLibpngPortionBytes);
    if (bytes > 0) std::memcpy(FPortion.get(), start.Input, bytes);
    FZ.next_in = FPortion.get();
    FZ.avail_in = static_cast<uInt>(bytes);
    FIdatLeft = start.IdatLeft;
}

// The next portion of image data, reading IDAT chunks as needed (png_read_IDAT_data's input side).
void TLibpngIdatReader::NextPortion() {
    while (FIdatLeft == 0) {
        FReader.Finish(0);
        FIdatLeft = FReader.ReadHeader();
        // Even while checking the end: the header just read is not an IDAT's.
        if (FReader.Name() != kIDAT) FReader.Fail("Not enough image data");
    }
    if (!FPortion) {
        if (!FMemory.GrowReadBuffer(kLibpngPortionBytes)) FReader.Error("insufficient memory to read chunk");
        FPortion.reset(new (std::nothrow) uint8_t[kLibpngPortionBytes]);
        if (!FPortion) FReader.Error("insufficient memory to read chunk");
    }
    const size_t part = std::min<size_t>(kLibpngPortionBytes, FIdatLeft);
    FReader.Read(FPortion.get(), part);
    FIdatLeft -= static_cast<uint32_t>(part);
    FZ.next_in = FPortion.get();
    FZ.avail_in = static_cast<uInt>(part);
}

// One inflate call as libpng makes it. On a raw stream the wrapper's last step is zlib's own: after
// the last block, byte-aligned, four bytes of Adler-32 taken as they come.
int TLibpngIdatReader::Inflate() {
    FMessage = nullptr;
    if (FFirstByte && FZ.avail_in > 0) {
        if ((*FZ.next_in >> 4) > 7) {
            FMessage = "invalid window size (libpng)";
            return Z_DATA_ERROR;
        }
        FFirstByte = false;
    }
    if (!FRaw) return inflate(&FZ, Z_NO_FLUSH);
    if (FChecked) return Z_STREAM_END;
    if (!FBlocksEnded) {
        const int result = inflate(&FZ, Z_NO_FLUSH);
        if (result != Z_STREAM_END) return result;
        FBlocksEnded = true;
    }
    while (FTrailerBytes < 4 && FZ.avail_in > 0) {
        FTrailer[FTrailerBytes++] = *FZ.next_in++;
        --FZ.avail_in;
    }
    if (FTrailerBytes < 4) return Z_OK;
    if (!FAdler || !FAdler(FTrailer)) {
        FMessage = "incorrect data check";
        return Z_DATA_ERROR;
    }
    FChecked = true;
    return Z_STREAM_END;
}

// png_zstream_error: zlib's own message, else libpng's words for the code.
const char* TLibpngIdatReader::Message(int result) const {
    if (FMessage != nullptr) return FMessage;
    if (FZ.msg != nullptr) return FZ.msg;
    switch (result) {
    case Z_STREAM_END: return "unexpected end of LZ stream";
    case Z_NEED_DICT: return "missing LZ dictionary";
    case Z_STREAM_ERROR: return "bad parameters to zlib";
    case Z_DATA_ERROR: return "damaged LZ stream";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "truncated";
    default: return "unexpected zlib return code";
    }
}

// png_read_IDAT_data: fills exactly `bytes` of `output`; with no output, reads the rest of the
// stream after the last row, where zlib's complaints are warnings.
void TLibpngIdatReader::ReadData(uint8_t* output, size_t bytes) {
    size_t left = output != nullptr ? bytes : 0;
    FZ.next_out = output;
    do {
        uint8_t sink[kInflateBufferBytes];
        if (FZ.avail_in == 0) NextPortion();
        if (output != nullptr) {
            const size_t part = std::min<size_t>(left, UINT_MAX);
            left -= part;
            FZ.avail_out = static_cast<uInt>(part);
        } else {
            FZ.next_out = sink;
            FZ.avail_out = sizeof sink;
        }
        const int result = Inflate();
        if (output != nullptr) left += FZ.avail_out;
        else left += sizeof sink - FZ.avail_out;
        FZ.avail_out = 0;
        if (result == Z_STREAM_END) {
            FZ.next_out = nullptr;
            FReader.Mark(kAfterImageData);
            FEnded = true;
            if (FZ.avail_in > 0 || FIdatLeft > 0) FReader.BenignError("Extra compressed data");
            break;
        }
        if (result != Z_OK) {
            if (output != nullptr) FReader.Error(Message(result));
            FReader.BenignError(Message(result));
            return;
        }
    } while (left > 0);
    if (left > 0) {
        if (output != nullptr) FReader.Fail("Not enough image data");
        FReader.BenignError("Too much image data");
    }
}

void TLibpngIdatReader::FinishCall() {
    if (FEnded || FZ.avail_in == 0) return;
    uint8_t sink[1];
    FZ.next_out = sink;
    FZ.avail_out = 0;
    const int result = Inflate();
    if (result == Z_STREAM_END) {
        FReader.Mark(kAfterImageData);
        FEnded = true;
        return;
    }
    // No progress (Z_BUF_ERROR) is fine here: the call this finishes had made its own.
    if (result != Z_OK && result != Z_BUF_ERROR) FReader.Error(Message(result));
}

// png_read_finish_IDAT.
void TLibpngIdatReader::Finish() {
    if (!FEnded) {
        ReadData(nullptr, 0);
        FReader.Mark(kAfterImageData);
        FEnded = true;
    }
    if (FOwnsStream) {
        FOwnsStream = false;
        FZ.avail_in = 0;
        const uint32_t rest = FIdatLeft;
        FIdatLeft = 0;
        FReader.Finish(rest);
    }
}

}  // namespace fastpng
