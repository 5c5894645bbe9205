#include "fastpng/whole_idat_reader.h"

#include <cstring>
#include <new>
#include <utility>

#include <libdeflate.h>

#include "fastpng/deflate_header.h"

namespace fastpng {

namespace {
struct TDecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
}  // namespace

TWholeIdatReader::TWholeIdatReader(TPngChunkReader& reader, TMemoryAccount& memory, uint32_t idatLeft,
                                   uint64_t expectedBytes, TStreamReaderMaker makeFallback)
    : FReader(reader), FMemory(memory), FStartIdatLeft(idatLeft), FExpected(expectedBytes),
      FMakeFallback(std::move(makeFallback)) {}

TWholeIdatReader::~TWholeIdatReader() = default;

bool TWholeIdatReader::Ended() const { return FFallback ? FFallback->Ended() : FEnded; }

// Every IDAT chunk's data, read by a quiet reader with libpng's checks and kept: in place when it
// is one chunk, else joined. False on a damaged or missing chunk, or data beyond the bound.
bool TWholeIdatReader::ReadAhead(std::vector<uint8_t>& joined, const uint8_t*& data, size_t& bytes) {
    struct TPart {
        uint64_t FileAt;
        uint32_t Bytes;
    };
    std::vector<TPart> parts;
    TPngChunkReader scout = FReader.QuietCopy();
    uint32_t left = FStartIdatLeft;
    bytes = 0;
    try {
        for (;;) {
            if (left > 0) {
                if (bytes + uint64_t{left} > kWholeStreamBytes) return false;
                parts.push_back({scout.Place().At, left});
                scout.ReadKept(left);
                FEnd = scout.Place();
                bytes += left;
            }
            if (scout.Finish(0)) return false;
            left = scout.ReadHeader();
            if (scout.Name() != kIDAT) break;
        }
    } catch (const TDecodeFailure&) {
        return false;
    }
    // Only now: reading on may have moved the kept bytes.
    const TRecordedInput& input = FReader.Input();
    if (parts.size() == 1) {
        data = input.Kept(parts[0].FileAt, parts[0].Bytes);
        return true;
    }
    joined.reserve(bytes);
    for (const TPart& part : parts) {
        const uint8_t* from = input.Kept(part.FileAt, part.Bytes);
        joined.insert(joined.end(), from, from + part.Bytes);
    }
    data = joined.data();
    return !parts.empty();
}

bool TWholeIdatReader::Inflate() {
    FReader.Input().StartKeeping();
    std::vector<uint8_t> joined;
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    if (!ReadAhead(joined, data, bytes) || bytes < 2) return false;
    // The walk first: it turns down a stream with a dynamic block before the last (as large
    // pictures' encoders write them) at that block's header, before any inflating.
    if (!ZlibHeaderAllowsWholeHistory(data[0], data[1], FExpected) || !ZlibReadsLikeWholeInflater(data + 2, bytes - 2))
        return false;
    FOutput.reset(new (std::nothrow) uint8_t[static_cast<size_t>(FExpected)]);
    std::unique_ptr<libdeflate_decompressor, TDecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!FOutput || !decompressor) return false;
    size_t used = 0, produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor.get(), data, bytes, FOutput.get(), static_cast<size_t>(FExpected), &used, &produced);
    if (result != LIBDEFLATE_SUCCESS || used != bytes || produced != FExpected) return false;
    // libpng's read buffer, counted as its first portion claims it.
    return FMemory.GrowReadBuffer(kLibpngPortionBytes);
}

void TWholeIdatReader::FallBack() {
    FOutput.reset();
    FReader.Input().StopKeeping();
    FFallback = FMakeFallback();
}

void TWholeIdatReader::ReadRow(uint8_t* row, size_t bytes) {
    if (!FTried) {
        FTried = true;
        if (!Inflate()) FallBack();
    }
    if (FFallback) {
        FFallback->ReadRow(row, bytes);
        return;
    }
    // The rows of a picture add up to its filtered bytes, so this holds; a row past them would be
    // libpng's "Not enough image data" after the stream's end.
    if (bytes > FExpected - FHandedOut) FReader.Fail("Not enough image data");
    std::memcpy(row, FOutput.get() + FHandedOut, bytes);
    FHandedOut += bytes;
    if (FRowRuns.empty() || FRowRuns.back().Bytes != bytes) FRowRuns.push_back({static_cast<uint32_t>(bytes), 0});
    ++FRowRuns.back().Count;
}

void TWholeIdatReader::Finish() {
    if (FEnded) return;
    if (!FFallback && FTried && FHandedOut == FExpected) {
        // libpng's last call met the stream's end in the last chunk's last portion, with nothing
        // after it: the chunk's CRC is checked there and the image data is behind.
        FOutput.reset();
        FReader.Input().StopKeeping();
        FReader.MoveTo(FEnd);
        FReader.Mark(kAfterImageData);
        FEnded = true;
        FReader.Finish(0);
        return;
    }
    if (!FFallback) {
        // Reading ends before the last row: libpng's reading replayed from the start (it passes the
        // rows handed out, as the stream is sound), then its own end.
        const std::vector<TRowRun> runs = std::move(FRowRuns);
        FallBack();
        std::vector<uint8_t> scratch;
        for (const TRowRun& run : runs) {
            scratch.resize(run.Bytes);
            for (uint32_t row = 0; row < run.Count; ++row) FFallback->ReadRow(scratch.data(), run.Bytes);
        }
    }
    FFallback->Finish();
}

}  // namespace fastpng
