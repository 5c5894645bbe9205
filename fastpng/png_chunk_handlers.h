// What the chunks before and after the image data say, taken in as libpng 1.6's chunk handlers
// take them: the header, palette, transparency, background, physical size and texts, with
// libpng's order rules, its fatal and benign errors, its cache of ancillary chunks and its memory
// counts. Chunks the viewer never asks for are only checked for place and CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fastpng/memory_account.h"
#include "fastpng/png_chunk_reader.h"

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

// The picture's information (libpng's info structure), and the reader's own copy of the header.
struct TPngInfo {
    TPngHeaderInfo Header;  // as update-info leaves it (depth and type of the converted rows)
    int Channels = 0;       // likewise
    int FileColorType = 0, FileBitDepth = 0, FileChannels = 0;
    bool Interlaced = false;
    bool HavePalette = false, HaveTrns = false, HaveBackground = false, HavePhys = false;
    uint8_t Palette[256 * 3] = {};
    int NumPalette = 0;
    uint8_t TransAlpha[256] = {};
    int NumTrans = 0;      // the reader's count (what the conversions use)
    int InfoNumTrans = 0;  // the information's count (what GetTRNS reports)
    uint16_t TransGray = 0, TransRed = 0, TransGreen = 0, TransBlue = 0;
    uint16_t BackgroundRed = 0, BackgroundGreen = 0, BackgroundBlue = 0;
    uint32_t PhysX = 0, PhysY = 0;
    uint8_t PhysUnit = 0;
    std::vector<TPngTextEntry> Texts;
};

class TPngChunkHandlers {
public:
    TPngChunkHandlers(TPngChunkReader& reader, TMemoryAccount& memory);

    // The chunk whose header was just read, any but IDAT (whose data is the row reader's).
    void Handle(uint32_t length);

    const TPngInfo& Info() const { return FInfo; }
    TPngInfo& Info() { return FInfo; }

private:
    void DispatchAncillary(uint32_t length);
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
    bool SkipForFullCache(uint32_t length);
    bool ReadIntoBuffer(uint32_t length, size_t extra);
    enum class TTextBuffer { Exact, TerminatedWithWarning };
    bool ReadTextChunk(uint32_t length, TTextBuffer buffer);
    bool AddText(int compression, const char* key, const char* language, const char* translated, const char* text,
                 size_t textLength);
    int DecompressText(uint32_t length, uint32_t prefix, std::vector<uint8_t>& text, const char*& message);

    TPngChunkReader& FReader;
    const THostCallbacks& FHost;
    TMemoryAccount& FMemory;
    TPngInfo FInfo;
    uint32_t FCacheLeft;
    size_t FTextCapacity = 0;  // libpng's text array, in entries
    std::vector<uint8_t> FChunk;  // the data of the chunk being handled
};

}  // namespace fastpng
