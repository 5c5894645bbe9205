// The image data through ISA-L with libpng's verdicts. A quiet second chunk reader (the scout) reads
// the IDAT chunks ahead as ISA-L wants them, the file's bytes kept from where libpng may still
// have to read; the main chunk reader stays where libpng stands. A row is handed out once ISA-L
// has decoded past it with every block header judged sound (so zlib, which decodes the same
// symbols, passes the row's call too), and the last row once the stream is seen to end there with
// its checksum, the main reader then finishing the chunk where libpng would. Anything else (a
// refused header, damaged data, a damaged or missing chunk, a stream that ends early or late)
// hands the verdicts to libpng's own reading replayed through zlib from the start of a deflate
// block (libpng_idat_reader), while ISA-L goes on supplying the rows' bytes: the same rows pass
// and fail as under libpng, and reading ends where libpng's ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "fastpng/idat_inflater.h"
#include "fastpng/idat_reader.h"
#include "fastpng/libpng_idat_reader.h"
#include "fastpng/memory_account.h"
#include "fastpng/png_chunk_reader.h"

namespace fastpng {

class TFastIdatReader final : public TIdatReader, private TIdatInflater::TSource {
public:
    // `idatLeft` bytes of the first IDAT chunk are unread; the rows hold `expectedBytes` together.
    TFastIdatReader(TPngChunkReader& reader, TMemoryAccount& memory, uint32_t idatLeft, uint64_t expectedBytes);
    ~TFastIdatReader() override;

    void ReadRow(uint8_t* row, size_t bytes) override;
    void Finish() override;
    bool Ended() const override;

private:
    struct TSlice {
        uint64_t StreamAt = 0;  // first byte's place in the deflate stream
        uint32_t Bytes = 0;
        uint64_t FileAt = 0;    // first byte's place in the file
        TChunkPlace After;      // the reader's place after the portion
        uint32_t IdatLeftAfter = 0;
    };
    // How libpng's reading stands at a block's first bit (see StartJudging).
    enum class TCall { Inside, AfterRowTail, NextRow };

    size_t Bytes(uint64_t at, const uint8_t*& data, bool mayRead) override;
    bool ReadSlice();
    const TSlice* SliceHolding(uint64_t streamByte) const;
    bool CopyStream(uint64_t at, uint8_t* data, size_t bytes);
    void Begin();
    bool StreamEndsCleanly();
    bool NextPortionSound();
    void StartJudging();
    bool JudgeAdler(const uint8_t trailer[4]);
    void ProduceJudged(uint8_t* row, size_t bytes);
    void ForgetPassedData();

    TPngChunkReader& FReader;
    TMemoryAccount& FMemory;
    TPngChunkReader FScout;
    const uint32_t FStartIdatLeft;
    const uint64_t FExpected;
    bool FBegun = false, FFinished = false, FEnded = false;

    std::deque<TSlice> FSlices;
    uint64_t FStreamRead = 0;  // stream bytes the scout has read
    uint32_t FScoutIdatLeft;
    bool FInputEnded = false;

    std::unique_ptr<TIdatInflater> FInflater;
    std::unique_ptr<TLibpngIdatReader> FLibpng;  // the whole stream through zlib, or the judge
    bool FJudging = false;
    std::unique_ptr<uint8_t[]> FScratch;  // the judge's rows
    size_t FScratchBytes = 0;

    std::deque<uint64_t> FRowEnds;  // output after each row read, from the oldest that may be replayed
    bool FRowsForgotten = false;
    uint64_t FRowsEnd = 0;          // output after the rows read so far
    uint64_t FHandedOut = 0;        // output after the rows handed out
    TSlice FCleanEnd;  // the portion after which libpng finishes the last chunk
    bool FCleanEndKnown = false;
};

}  // namespace fastpng
