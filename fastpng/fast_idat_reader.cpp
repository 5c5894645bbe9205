#include "fastpng/fast_idat_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace fastpng {

namespace {
uint64_t BytesHolding(uint64_t bits) { return (bits + 7) / 8; }
}  // namespace

TFastIdatReader::TFastIdatReader(TPngChunkReader& reader, TMemoryAccount& memory, uint32_t idatLeft,
                                 uint64_t expectedBytes)
    : FReader(reader), FMemory(memory), FScout(reader.QuietCopy()), FStartIdatLeft(idatLeft),
      FExpected(expectedBytes), FScoutIdatLeft(idatLeft) {}

TFastIdatReader::~TFastIdatReader() = default;

bool TFastIdatReader::Ended() const { return FLibpng ? FLibpng->Ended() : FEnded; }

// ---- The scout's reading ----------------------------------------------------------------------------

// The next portion, read as libpng would read it but told to nobody: a damaged or missing chunk
// just ends the input here, for libpng's reading to meet in its own time.
bool TFastIdatReader::ReadSlice() {
    if (FInputEnded) return false;
    try {
        while (FScoutIdatLeft == 0) {
            FScout.Finish(0);
            FScoutIdatLeft = FScout.ReadHeader();
            // The usual end of the image data, met by every picture: no exception for it, as
            // throwing one per picture shows in a small picture's decode.
            if (FScout.Name() != kIDAT) {
                FInputEnded = true;
                return false;
            }
        }
        TSlice slice;
        slice.StreamAt = FStreamRead;
        slice.Bytes = std::min(kLibpngPortionBytes, FScoutIdatLeft);
        slice.FileAt = FScout.Place().At;
        FScout.ReadKept(slice.Bytes);
        FScoutIdatLeft -= slice.Bytes;
        slice.After = FScout.Place();
        slice.IdatLeftAfter = FScoutIdatLeft;
        FSlices.push_back(slice);
        FStreamRead += slice.Bytes;
        return true;
    } catch (const TDecodeFailure&) {
        FInputEnded = true;
        return false;
    }
}

const TFastIdatReader::TSlice* TFastIdatReader::SliceHolding(uint64_t streamByte) const {
    for (auto slice = FSlices.rbegin(); slice != FSlices.rend(); ++slice)
        if (streamByte >= slice->StreamAt) return streamByte < slice->StreamAt + slice->Bytes ? &*slice : nullptr;
    return nullptr;
}

size_t TFastIdatReader::Bytes(uint64_t at, const uint8_t*& data, bool mayRead) {
    for (;;) {
        if (const TSlice* slice = SliceHolding(at)) {
            const uint64_t offset = at - slice->StreamAt;
            const size_t bytes = slice->Bytes - static_cast<size_t>(offset);
            data = FReader.Input().Kept(slice->FileAt + offset, bytes);
            return bytes;
        }
        if (at != FStreamRead || !mayRead || !ReadSlice()) return 0;
    }
}

bool TFastIdatReader::CopyStream(uint64_t at, uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const uint8_t* from = nullptr;
        const size_t part = std::min(Bytes(at, from, true), bytes);
        if (part == 0) return false;
        std::memcpy(data, from, part);
        data += part;
        at += part;
        bytes -= part;
    }
    return true;
}

// ---- Rows -----------------------------------------------------------------------------------------------

// The first row: libpng's first portion is read now. A zlib header that zlib would refuse (or
// none at all) sends the whole stream through zlib, which alone judges those as libpng does.
// So does a window under 32 KiB that the rows outgrow: how far back zlib then lets a distance
// reach depends on where each of libpng's calls began. While every call begins within the
// window (all of the rows fit in it, as encoders that size the window to the data make them),
// zlib lets a distance reach back to the stream's start, exactly as ISA-L and the 32 KiB judge do.
void TFastIdatReader::Begin() {
    FBegun = true;
    if (!FMemory.GrowReadBuffer(kLibpngPortionBytes)) FReader.Error("insufficient memory to read chunk");
    FReader.Input().StartKeeping();
    uint8_t header[2];
    bool plain = !CopyStream(0, header, 2) || !ZlibHeaderAllowsWholeHistory(header[0], header[1], FExpected);
    if (!plain) {
        FInflater.reset(new (std::nothrow) TIdatInflater(*this, 2));
        plain = !FInflater || !FInflater->Ready();
    }
    if (plain) {
        FInflater.reset();
        FReader.Input().StopKeeping();
        FLibpng.reset(new TLibpngIdatReader(FReader, FMemory));
        FLibpng->StartStream(FStartIdatLeft);
    }
}

void TFastIdatReader::ReadRow(uint8_t* row, size_t bytes) {
    if (!FBegun) Begin();
    if (!FInflater) {
        FLibpng->ReadRow(row, bytes);
        return;
    }
    const uint64_t end = FRowsEnd + bytes;
    FRowsEnd = end;
    FRowEnds.push_back(end);
    size_t got = 0;
    if (!FJudging) {
        got = FInflater->Produce(row, bytes);
        // A failed ISA-L has already written the failing match (a distance too far back is found
        // only once the match is out), so nothing more passes on its word.
        const bool passed = got == bytes && FInflater->Stop() != TIdatInflater::TStop::Failed &&
                            (end < FExpected ? FInflater->DecodeAhead() && NextPortionSound() : StreamEndsCleanly()) &&
                            FInflater->Stop() != TIdatInflater::TStop::Failed;
        if (passed) {
            FHandedOut = end;
            ForgetPassedData();
            return;
        }
        StartJudging();
    }
    if (FScratchBytes < bytes) {
        FScratch.reset(new uint8_t[bytes]);
        FScratchBytes = bytes;
    }
    FLibpng->ReadRow(FScratch.get(), bytes);
    ProduceJudged(row + got, bytes - got);
    FHandedOut = end;
}

void TFastIdatReader::ProduceJudged(uint8_t* row, size_t bytes) {
    size_t got = FInflater->Produce(row, bytes);
    if (got < bytes && FInflater->Stop() == TIdatInflater::TStop::InputEnded) {
        FInflater->PadEndedInput();
        got += FInflater->Produce(row + got, bytes - got);
    }
    // zlib has passed this row; ISA-L, decoding the same symbols, has it too.
    if (got < bytes) FReader.Error("damaged LZ stream");
}

// libpng reads the next portion at the start of a call whenever zlib has taken in every byte of
// the current one, bits left over or not. zlib never takes in more than ISA-L has used to get past
// the row, so the portion after those bytes must have been read, and soundly, for the call to pass.
bool TFastIdatReader::NextPortionSound() {
    while (FInflater->BytesUsed() >= FStreamRead)
        if (!ReadSlice()) return false;
    return true;
}

// The last row is in: does the stream end right there, with its checksum, as libpng would see it?
// Then libpng's last call decodes up to the checksum (and the call after the last row reads one
// portion more) when the checksum lies in the portion that holds the last symbol (or the next one),
// which fixes where libpng's reading ends.
bool TFastIdatReader::StreamEndsCleanly() {
    if (FInflater->DecodeAhead()) return false;  // more output than rows
    if (FInflater->Stop() != TIdatInflater::TStop::StreamEnded || FInflater->Blocks().empty()) return false;
    const TIdatInflater::TBlock& last = FInflater->Blocks().back();
    // An empty last block puts the last symbol in an earlier block: left to libpng's reading.
    if (!last.Judged || !last.Header.Final || last.Output >= FExpected) return false;
    const uint64_t endBit = FInflater->EndBit();
    const uint64_t trailerAt = BytesHolding(endBit);
    uint8_t trailer[4];
    if (!CopyStream(trailerAt, trailer, sizeof trailer) || BigEndian32(trailer) != FInflater->Adler()) return false;
    const TSlice* slice = SliceHolding(BytesHolding(endBit - last.Header.EndCodeBits) - 1);
    if (slice != nullptr && trailerAt + sizeof trailer > slice->StreamAt + slice->Bytes)
        slice = SliceHolding(slice->StreamAt + slice->Bytes);
    if (slice == nullptr) return false;
    FCleanEnd = *slice;
    FCleanEndKnown = true;
    return true;
}

void TFastIdatReader::Finish() {
    if (FFinished) return;
    FFinished = true;
    if (!FBegun) {
        // No row was read: libpng reads the whole stream here, through zlib.
        FBegun = true;
        FLibpng.reset(new TLibpngIdatReader(FReader, FMemory));
        FLibpng->StartStream(FStartIdatLeft);
    } else if (FInflater && !FJudging) {
        if (FCleanEndKnown && FHandedOut == FExpected) {
            FReader.Input().StopKeeping();
            FReader.MoveTo(FCleanEnd.After);
            FReader.Mark(kAfterImageData);
            FEnded = true;
            FReader.Finish(FCleanEnd.IdatLeftAfter);
            return;
        }
        StartJudging();
    }
    FLibpng->Finish();
}

// ---- libpng's verdicts ----------------------------------------------------------------------------------

// libpng's reading replayed through zlib from the latest deflate block that starts within the rows
// handed out. Where that block starts, zlib is in one of three states: inside a row's call; at the
// very end of a row, still within that call (its output full, decoding on while the portion lasts);
// or at the start of the next call, having run out of the portion. The last two are told apart by
// whether the bytes from the row's last symbol to the block lie in one portion.
void TFastIdatReader::StartJudging() {
    FInflater->AcceptAllHeaders();
    const auto& blocks = FInflater->Blocks();
    for (size_t k = blocks.size(); k-- > 0;) {
        const TIdatInflater::TBlock& block = blocks[k];
        const uint64_t output = block.Output;
        if (output > FHandedOut) continue;
        const auto rowEnd = std::lower_bound(FRowEnds.begin(), FRowEnds.end(), output);
        const bool atRowEnd = output > 0 && rowEnd != FRowEnds.end() && *rowEnd == output;
        // Inside a row, that row's start must still be known.
        if (output > 0 && !atRowEnd && rowEnd == FRowEnds.begin() && FRowsForgotten) continue;
        TCall call = atRowEnd ? TCall::NextRow : (output > 0 ? TCall::Inside : TCall::NextRow);
        if (atRowEnd) {
            size_t previous = k;
            while (previous > 0 && blocks[previous - 1].Output >= output) --previous;
            if (previous == 0) continue;
            const TIdatInflater::TBlock& before = blocks[previous - 1];
            const uint64_t lastSymbolEnd = blocks[previous].Bit - before.Header.EndCodeBits;
            const TSlice* symbolSlice = SliceHolding(BytesHolding(lastSymbolEnd) - 1);
            const TSlice* blockSlice = SliceHolding(BytesHolding(block.Bit) - 1);
            if (symbolSlice == nullptr || blockSlice == nullptr) continue;
            if (symbolSlice == blockSlice) call = TCall::AfterRowTail;
        }
        const TSlice* slice = SliceHolding(BytesHolding(block.Bit) - 1);
        if (slice == nullptr) continue;

        TLibpngIdatReader::TBlockStart start;
        if (block.Bit % 8 != 0) {
            uint8_t first = 0;
            if (!CopyStream(block.Bit / 8, &first, 1)) continue;
            start.PrimeBits = static_cast<unsigned>(8 - block.Bit % 8);
            start.PrimeValue = static_cast<unsigned>(first >> (block.Bit % 8));
        }
        const uint64_t from = BytesHolding(block.Bit);
        start.InputBytes = static_cast<size_t>(slice->StreamAt + slice->Bytes - from);
        start.Input = FReader.Input().Kept(slice->FileAt + (from - slice->StreamAt), start.InputBytes);
        start.Output = output;
        start.IdatLeft = slice->IdatLeftAfter;
        FReader.MoveTo(slice->After);
        FLibpng.reset(new TLibpngIdatReader(FReader, FMemory));
        FLibpng->StartBlock(start, [this](const uint8_t trailer[4]) { return JudgeAdler(trailer); });
        FJudging = true;

        // The calls of the rows handed out since: libpng passed them (they were handed out only on
        // evidence that it would), so this only brings zlib up to the current row.
        if (call == TCall::AfterRowTail) FLibpng->FinishCall();
        uint64_t at = output;
        for (auto end = rowEnd; end != FRowEnds.end() && *end <= FHandedOut; ++end) {
            if (*end == at) continue;
            const size_t bytes = static_cast<size_t>(*end - at);
            if (FScratchBytes < bytes) {
                FScratch.reset(new uint8_t[bytes]);
                FScratchBytes = bytes;
            }
            FLibpng->ReadRow(FScratch.get(), bytes);
            at = *end;
        }
        return;
    }
    FReader.Error("damaged LZ stream");
}

bool TFastIdatReader::JudgeAdler(const uint8_t trailer[4]) {
    const uint64_t keep = FExpected > FInflater->Produced() ? FExpected - FInflater->Produced() : 0;
    return FInflater->RunToEnd(keep) && BigEndian32(trailer) == FInflater->Adler();
}

// What a later judge can no longer need: blocks before the latest one it could start from (and the
// block ending there), the rows and portions before them, and the file's bytes they hold.
void TFastIdatReader::ForgetPassedData() {
    const auto& blocks = FInflater->Blocks();
    if (blocks.size() < 3) return;
    size_t candidate = blocks.size();
    while (candidate > 0 && blocks[candidate - 1].Output > FHandedOut) --candidate;
    if (candidate < 2) return;
    size_t keep = candidate - 1;
    while (keep > 0 && blocks[keep].Output >= blocks[candidate - 1].Output) --keep;
    if (keep == 0) return;
    const uint64_t firstOutput = blocks[keep].Output, firstByte = blocks[keep].Bit / 8;
    FInflater->ForgetBlocks(keep);
    while (FRowEnds.size() > 1 && FRowEnds[1] <= firstOutput) {
        FRowEnds.pop_front();
        FRowsForgotten = true;
    }
    while (FSlices.size() > 1 && FSlices[0].StreamAt + FSlices[0].Bytes < firstByte) FSlices.pop_front();
    FReader.Input().Forget(FSlices.front().FileAt);
}

}  // namespace fastpng
