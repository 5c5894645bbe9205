// The picture's rows, read as libpng 1.6's sequential reader reads them: each row's filtered bytes
// from the image data (exactly as libpng reads and judges it: libpng_idat_reader for small
// pictures, fast_idat_reader through ISA-L for the others), unfiltered (row_filters), converted as
// requested (row_transforms) and combined into the caller's rows with libpng's interlace handling.
// The row buffers and the image data's reader come with the first row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fastpng/idat_reader.h"
#include "fastpng/memory_account.h"
#include "fastpng/png_chunk_handlers.h"
#include "fastpng/png_chunk_reader.h"
#include "fastpng/row_transforms.h"

namespace fastpng {

class TPngRowReader {
public:
    TPngRowReader(TPngChunkReader& reader, TMemoryAccount& memory, const TPngInfo& info);
    ~TPngRowReader();
    TPngRowReader(const TPngRowReader&) = delete;
    TPngRowReader& operator=(const TPngRowReader&) = delete;

    TTransformRequest& Request() { return FRequest; }
    void HandleInterlacing() { FInterlaceHandling = true; }
    bool Started() const { return FStarted; }
    // libpng's update-info: the conversions prepared and the row memory counted (not allocated).
    void Start();
    const TRowLayout& Output() const { return FTransformer.Output(); }

    // The first IDAT chunk's header has been read, with `length` bytes of data.
    void BeginImageData(uint32_t length) { FFirstIdatLength = length; }
    void ReadRow(uint8_t* row, uint8_t* displayRow);
    // png_read_finish_IDAT: after the last row the rest of the stream is read and judged, leniently.
    void FinishImageData();
    bool StreamEnded() const { return FIdat && FIdat->Ended(); }
    // The largest palette index met in the rows (-1 when none was looked at).
    int MaxPaletteIndex() const { return FMaxPaletteIndex; }

private:
    void EnsureRowMemory();
    void EnsureIdatReader();
    std::unique_ptr<TIdatReader> MakeStreamReader();
    void FinishRow();
    void StoreRow(const uint8_t* pixels, uint8_t* destination) const;
    void StoreDisplayRow(const uint8_t* pixels, uint8_t* destination) const;

    TPngChunkReader& FReader;
    const THostCallbacks& FHost;
    TMemoryAccount& FMemory;
    const TPngInfo& FInfo;

    // Requests and row state.
    TTransformRequest FRequest;
    bool FInterlaceHandling = false;
    bool FStarted = false;
    uint32_t FRowNumber = 0, FRowCount = 0, FPassWidth = 0;
    int FPass = 0;
    TRowTransformer FTransformer;
    size_t FOutputPixelBits = 0;
    std::unique_ptr<uint8_t[]> FRowMemory;  // current and previous filtered rows, pass row, scratch
    size_t FRowMemoryBytes = 0;
    size_t FOutRowBytes = 0;
    bool FSmallStream = false;
    uint64_t FFilteredBytes = 0;  // all rows' filtered bytes; 0 when beyond counting
    uint8_t* FCurrent = nullptr;
    uint8_t* FPrevious = nullptr;
    uint8_t* FPassRow = nullptr;
    uint8_t* FScratch = nullptr;
    size_t FFileRowBytes = 0;  // of the widest row (the whole picture's)
    int FMaxPaletteIndex = -1;

    uint32_t FFirstIdatLength = 0;
    std::unique_ptr<TIdatReader> FIdat;
};

}  // namespace fastpng
