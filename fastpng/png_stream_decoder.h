// One PNG decode, operation for operation as libpng 1.6's sequential reader does it (read-info,
// the transformation requests, update-info, row reading with libpng's interlace handling,
// read-end), with the same checks, the same fatal errors and the same benign ones reported as
// warnings, under the same user limits and memory budget. Every failure leaves through
// THostCallbacks as TDecodeFailure. The work is shared out: png_chunk_reader reads the chunks,
// png_chunk_handlers takes in what they say, png_row_reader reads the rows.
#pragma once

#include <cstdint>
#include <vector>

#include "fastpng/host_callbacks.h"
#include "fastpng/memory_account.h"
#include "fastpng/png_chunk_handlers.h"
#include "fastpng/png_chunk_reader.h"
#include "fastpng/png_row_reader.h"
#include "fastpng/recorded_input.h"

namespace fastpng {

class TPngStreamDecoder {
public:
    explicit TPngStreamDecoder(const THostCallbacks& host);

    void ReadInfo();
    // The header as the picture's information now stands (update-info changes depth and type).
    TPngHeaderInfo Header() const;
    const std::vector<TPngTextEntry>& Texts() const { return FHandlers.Info().Texts; }
    // The bKGD colour in the picture's own terms; false when there is none.
    bool Background(uint16_t& red, uint16_t& green, uint16_t& blue, int& bitDepth) const;

    void SetExpand();
    void SetStrip16();
    void SetPacking();
    void SetGrayToRgb();
    void SetBgr();
    void SetSwap();
    void SetTrnsToAlpha();
    int SetInterlaceHandling();
    void ReadUpdateInfo();

    uint32_t XPixelsPerMeter() const;
    uint32_t YPixelsPerMeter() const;
    // Palette as 3-byte entries (red, green, blue); false without PLTE.
    bool Palette(const uint8_t*& entries, int& count) const;
    int InterlaceType() const { return FHandlers.Info().Header.Interlace; }
    int Channels() const { return FHandlers.Info().Channels; }
    void ReadRow(uint8_t* row, uint8_t* displayRow) { FRows.ReadRow(row, displayRow); }
    void ReadEnd();
    // The tRNS table (palette pictures) and its length; false without tRNS.
    bool Transparency(uint8_t*& table, int& count) const;

private:
    void RefuseAfterStart() const;

    const THostCallbacks& FHost;
    TMemoryAccount FMemory;
    TRecordedInput FInput;
    TPngChunkReader FReader;
    TPngChunkHandlers FHandlers;
    TPngRowReader FRows;
};

}  // namespace fastpng
