// The image data of a small picture inflated in one call (libdeflate), when that is sure to give
// what libpng's reading gives. A quiet second chunk reader reads every IDAT chunk ahead; when all of
// them are sound, the zlib stream in them is one zlib reads exactly as libdeflate does, and it
// inflates to exactly the picture's filtered bytes using exactly all of the image data, libpng
// passes every row's call and ends the stream in the last chunk: the rows come out of the buffer
// and the main chunk reader is left after that chunk. Anything else goes to the stream reader the
// picture would have had (zlib or ISA-L with libpng's verdicts) from the start of the image data,
// over the bytes the scout kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fastpng/idat_reader.h"
#include "fastpng/memory_account.h"
#include "fastpng/png_chunk_reader.h"

namespace fastpng {

// Pictures with at most this many filtered bytes are tried in one call. Icons (up to 256 x 256
// RGBA, 257 KiB) and most palette pictures fit; the buffer, like ISA-L's state, is a real
// allocation outside libpng's count, so it stays small next to the 128 MiB budget. The joined image
// data is bounded by the same amount.
constexpr uint64_t kWholeStreamBytes = uint64_t{1} << 20;

class TWholeIdatReader final : public TIdatReader {
public:
    using TStreamReaderMaker = std::function<std::unique_ptr<TIdatReader>()>;

    // `idatLeft` bytes of the first IDAT chunk are unread; the rows hold `expectedBytes` together.
    // `makeFallback` makes the reader for the stream from the start of the image data.
    TWholeIdatReader(TPngChunkReader& reader, TMemoryAccount& memory, uint32_t idatLeft, uint64_t expectedBytes,
                     TStreamReaderMaker makeFallback);
    ~TWholeIdatReader() override;

    void ReadRow(uint8_t* row, size_t bytes) override;
    void Finish() override;
    bool Ended() const override;

private:
    bool Inflate();
    bool ReadAhead(std::vector<uint8_t>& joined, const uint8_t*& data, size_t& bytes);
    void FallBack();

    TPngChunkReader& FReader;
    TMemoryAccount& FMemory;
    const uint32_t FStartIdatLeft;
    const uint64_t FExpected;
    TStreamReaderMaker FMakeFallback;
    bool FTried = false, FEnded = false;
    std::unique_ptr<TIdatReader> FFallback;

    std::unique_ptr<uint8_t[]> FOutput;  // the filtered rows, when the whole path holds
    uint64_t FHandedOut = 0;
    // The rows handed out, as runs of one size, for a replay should reading end early.
    struct TRowRun {
        uint32_t Bytes = 0;
        uint32_t Count = 0;
    };
    std::vector<TRowRun> FRowRuns;
    TChunkPlace FEnd;                    // the main reader's place after the last chunk's data
};

}  // namespace fastpng
