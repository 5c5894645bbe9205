// One PNG decode, operation for operation as libpng 1.6's sequential reader does it (read-info,
// the transformation requests, update-info, row reading with libpng's interlace handling,
// read-end), with the same checks, the same fatal errors and the same benign ones reported as
// warnings, under the same user limits and memory budget. Every failure leaves through
// THostCallbacks as TDecodeFailure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fastpng/host_callbacks.h"
#include "fastpng/idat_inflater.h"
#include "fastpng/row_transforms.h"

namespace fastpng {

struct TPngTextEntry {
    int Compression = -1;  // libpng's codes: -1 tEXt, 0 zTXt, 1 and 2 iTXt
    std::string Key;
    std::string Text;
};

struct TPngHeaderInfo {
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0, Interlace = 0, Compression = 0, Filter = 0;
};

class TPngStreamDecoder {
public:
    explicit TPngStreamDecoder(const THostCallbacks& host);
    ~TPngStreamDecoder();

    void ReadInfo();
    // The header as the picture's information now stands (update-info changes depth and type).
    TPngHeaderInfo Header() const;
    const std::vector<TPngTextEntry>& Texts() const { return FTexts; }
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
    int InterlaceType() const { return FInfo.Interlace; }
    int Channels() const { return FInfoChannels; }
    void ReadRow(uint8_t* row, uint8_t* displayRow);
    void ReadEnd();
    // The tRNS table (palette pictures) and its length; false without tRNS.
    bool Transparency(uint8_t*& table, int& count) const;

private:
    // Chunk level.
    [[noreturn]] void ChunkError(const char* message) const;
    void ChunkWarning(const char* message) const;
    void ChunkBenignError(const char* message) const { ChunkWarning(message); }
    void ReadSignature();
    uint32_t ReadChunkHeader();
    void CrcRead(uint8_t* data, size_t length);
    bool CrcFinish(uint32_t skip);  // true: the chunk is to be dropped (ancillary CRC error)
    bool SkipForFullCache(uint32_t length);

    // Chunk handlers.
    void HandleHeader(uint32_t length);
    void HandleEnd(uint32_t length);
    void HandlePalette(uint32_t length);
    void HandleTransparency(uint32_t length);
    void HandleBackground(uint32_t length);
    void HandlePhysical(uint32_t length);
    void HandleText(uint32_t length);
    void HandleCompressedText(uint32_t length);
    void HandleInternationalText(uint32_t length);
    void HandleSuggestedPalette(uint32_t length);
    void HandleOtherAncillary(uint32_t length);
    void HandleUnknown(uint32_t length);
    void DispatchAncillary(uint32_t length);
    bool ReadIntoBuffer(uint32_t length, size_t extra);
    bool AddText(int compression, const char* key, const char* language, const char* translated, const char* text,
                 size_t textLength);
    int DecompressText(uint32_t length, uint32_t prefix, std::vector<uint8_t>& text, const char*& message);

    // Pixel data.
    void StartRows();
    void EnsureRowMemory();
    void UpdateTransformedInfo();
    TIdatInflater::TStatus InflateSome(uint8_t*& output, size_t& room);
    void ReadImageData(uint8_t* output, size_t bytes);
    bool FillSlice();
    void FinishImageData();
    void FinishRow();
    void StoreRow(const uint8_t* pixels, uint8_t* destination) const;
    void StoreDisplayRow(const uint8_t* pixels, uint8_t* destination) const;

    // Memory the decoder holds, counted as libpng counts it (see README: memory budget).
    bool Reserve(size_t bytes);
    void Give(size_t bytes);

    const THostCallbacks& FHost;

    bool FSignatureRead = false;
    uint32_t FMode = 0;
    uint32_t FChunkName = 0;
    uint32_t FCrc = 0;
    uint32_t FCacheLeft;
    size_t FBudgetUsed = 0;
    size_t FReadBufferBytes = 0;  // libpng's reusable chunk buffer, as it would have grown
    bool FTextZlibClaimed = false;

    // The information (libpng's info structure) and the reader's own copy of the header.
    TPngHeaderInfo FInfo;
    int FInfoChannels = 0;
    int FFileColorType = 0, FFileBitDepth = 0, FFileChannels = 0;
    bool FInterlaced = false;
    bool FHavePalette = false, FHaveTrns = false, FHaveBackground = false, FHavePhys = false;
    uint8_t FPalette[256 * 3] = {};
    int FNumPalette = 0;
    uint8_t FTransAlpha[256] = {};
    int FNumTrans = 0;       // the reader's count (what the conversions use)
    int FInfoNumTrans = 0;   // the information's count (what GetTRNS reports)
    uint16_t FTransGray = 0, FTransRed = 0, FTransGreen = 0, FTransBlue = 0;
    uint16_t FBackgroundRed = 0, FBackgroundGreen = 0, FBackgroundBlue = 0;
    uint32_t FPhysX = 0, FPhysY = 0;
    uint8_t FPhysUnit = 0;
    std::vector<TPngTextEntry> FTexts;
    size_t FTextCapacity = 0;  // libpng's text array, in entries

    // Requests and row state.
    TTransformRequest FRequest;
    bool FInterlaceHandling = false;
    bool FRowsStarted = false;
    bool FStreamEnded = false;
    bool FZlibOwnedByImage = false;
    uint32_t FRowNumber = 0, FRowCount = 0, FPassWidth = 0;
    int FPass = 0;
    TRowTransformer FTransformer;
    size_t FOutputPixelBits = 0;
    std::unique_ptr<uint8_t[]> FRowMemory;  // current and previous filtered rows, pass row, scratch
    size_t FRowMemoryBytes = 0;
    size_t FOutRowBytes = 0;
    bool FSmallStream = false;
    uint8_t* FCurrent = nullptr;
    uint8_t* FPrevious = nullptr;
    uint8_t* FPassRow = nullptr;
    uint8_t* FScratch = nullptr;
    size_t FFileRowBytes = 0;  // of the widest row (the whole picture's)
    int FMaxPaletteIndex = -1;

    // The zlib stream of the picture.
    std::unique_ptr<TIdatInflater> FInflater;
    uint32_t FIdatLeft = 0;  // bytes of the current IDAT chunk not yet read
    std::unique_ptr<uint8_t[]> FSlice;
    const uint8_t* FSliceAt = nullptr;
    size_t FSliceLeft = 0;

    // Chunk data being handled.
    std::vector<uint8_t> FChunk;
};

}  // namespace fastpng
