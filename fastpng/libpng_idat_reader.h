// libpng 1.6's reading of the image data, call for call: the data in libpng's 8 KiB portions across
// IDAT chunks (each chunk's CRC checked when the next one is needed), inflated by zlib with the
// output portions libpng gives it, and every zlib answer judged as libpng judges it, so that the
// same calls pass and fail. Used two ways:
// - the whole stream with its content, from its first byte (small pictures, and zlib streams with a
//   window under 32 KiB that the rows outgrow, which only zlib judges as libpng does);
// - from the start of a deflate block, for the verdicts alone, when the fast reader has met damage:
//   zlib then runs over a stand-in history of the right length (which symbols are read, and where
//   they fail, does not depend on the history's bytes), and the stream's Adler-32 is judged by the
//   caller, which holds the real output.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "fastpng/idat_reader.h"
#include "fastpng/memory_account.h"
#include "fastpng/png_chunk_reader.h"

namespace fastpng {

class TLibpngIdatReader final : public TIdatReader {
public:
    // Says whether the four bytes after the last block match the Adler-32 of the stream's output.
    using TAdlerJudge = std::function<bool(const uint8_t trailer[4])>;

    TLibpngIdatReader(TPngChunkReader& reader, TMemoryAccount& memory);
    ~TLibpngIdatReader() override;
    TLibpngIdatReader(const TLibpngIdatReader&) = delete;
    TLibpngIdatReader& operator=(const TLibpngIdatReader&) = delete;

    // The whole stream from its first byte; `idatLeft` bytes of the current IDAT chunk are unread.
    void StartStream(uint32_t idatLeft);

    // Where a deflate block starts, as libpng's zlib stands there.
    struct TBlockStart {
        const uint8_t* Input = nullptr;  // the rest of the portion zlib is reading
        size_t InputBytes = 0;
        unsigned PrimeBits = 0;          // bits of the block's first byte already taken in (0 to 7)
        unsigned PrimeValue = 0;
        uint64_t Output = 0;             // output so far, which sets how far back distances may reach
        uint32_t IdatLeft = 0;           // bytes of the current IDAT chunk after the portion
    };
    void StartBlock(const TBlockStart& start, TAdlerJudge adler);
    // The rest of an inflate call whose output is full: zlib decodes on up to the next symbol that
    // would write, and a failure there fails the call.
    void FinishCall();

    void ReadRow(uint8_t* row, size_t bytes) override { ReadData(row, bytes); }
    void Finish() override;
    bool Ended() const override { return FEnded; }

private:
    void ReadData(uint8_t* output, size_t bytes);
    void NextPortion();
    int Inflate();
    const char* Message(int result) const;

    TPngChunkReader& FReader;
    TMemoryAccount& FMemory;
    z_stream FZ{};
    bool FStarted = false;
    bool FRaw = false;
    bool FFirstByte = false;  // libpng's own window test on the stream's first byte is pending
    bool FOwnsStream = false;
    bool FEnded = false;
    uint32_t FIdatLeft = 0;
    std::unique_ptr<uint8_t[]> FPortion;
    const char* FMessage = nullptr;

    // The raw stream's checksum, read and judged as zlib would after the last block.
    TAdlerJudge FAdler;
    bool FBlocksEnded = false, FChecked = false;
    uint8_t FTrailer[4] = {};
    unsigned FTrailerBytes = 0;
};

}  // namespace fastpng
