/*
 * Drives one decode by handing work to its members in libpng's order. ReadInfo reads chunk headers
 * through FReader and passes each chunk to FHandlers until the first IDAT, whose length goes to
 * FRows. The Set calls then record conversion requests on FRows, and ReadUpdateInfo starts the row
 * reader and rewrites the shared TPngInfo to the converted layout. Rows are then read through
 * FRows, and ReadEnd finishes the image data and reads the remaining chunks until the end is
 * marked. The getters read the TPngInfo that the handlers filled, so they reflect update-info once
 * it has run.
 */
#include "fastpng/png_stream_decoder.h"

namespace fastpng {

// Members are built in declaration order (FMemory, FInput, FReader, FHandlers, FRows), so every
// reference passed here is to a member that has already been constructed.
TPngStreamDecoder::TPngStreamDecoder(const THostCallbacks& host)
    : FHost(host), FInput(host), FReader(host, FInput), FHandlers(FReader, FMemory), FRows(FReader, FMemory, FHandlers.Info()) {}

void TPngStreamDecoder::ReadInfo() {
    FReader.ReadSignature();
    const TPngInfo& info = FHandlers.Info();
    for (;;) {
        const uint32_t length = FReader.ReadHeader();
        const uint32_t name = FReader.Name();
        // An IDAT needs IHDR first, and PLTE as well for palette pictures; an IDAT after another
        // chunk has followed image data is only a benign error.
        if (name == kIDAT) {
            if (!FReader.Has(kHaveHeader)) FReader.Error("Missing IHDR before IDAT");
            if (info.FileColorType == 3 && !FReader.Has(kHavePalette)) FReader.Error("Missing PLTE before IDAT");
            if (FReader.Has(kAfterImageData)) FReader.BenignError("Too many IDATs found");
            FReader.Mark(kHaveImageData);
        } else if (FReader.Has(kHaveImageData)) {
            FReader.Mark(kHaveChunkAfterImageData | kAfterImageData);
        }
        // The loop stops at the first IDAT without handling it: its data is left in the stream for
        // the row reader, which gets only the length.
        if (name == kIDAT) {
            FRows.BeginImageData(length);
            break;
        }
        FHandlers.Handle(length);
    }
}

TPngHeaderInfo TPngStreamDecoder::Header() const {
    // Fatal when no IHDR has been taken in.
    if (!FReader.Has(kHaveHeader)) FHost.Error("Invalid IHDR data");
    return FHandlers.Info().Header;
}

bool TPngStreamDecoder::Background(uint16_t& red, uint16_t& green, uint16_t& blue, int& bitDepth) const {
    const TPngInfo& info = FHandlers.Info();
    if (!info.HaveBackground) return false;
    red = info.BackgroundRed;
    green = info.BackgroundGreen;
    blue = info.BackgroundBlue;
    // The depth comes from the header as it now stands, so after ReadUpdateInfo it is the
    // converted depth, not the file's.
    bitDepth = info.Header.BitDepth;
    return true;
}

uint32_t TPngStreamDecoder::XPixelsPerMeter() const {
    const TPngInfo& info = FHandlers.Info();
    // Only unit 1 (metres) gives a value; no pHYs, or any other unit, gives 0.
    return info.HavePhys && info.PhysUnit == 1 ? info.PhysX : 0;
}
uint32_t TPngStreamDecoder::YPixelsPerMeter() const {
    const TPngInfo& info = FHandlers.Info();
    return info.HavePhys && info.PhysUnit == 1 ? info.PhysY : 0;
}

bool TPngStreamDecoder::Palette(const uint8_t*& entries, int& count) const {
    const TPngInfo& info = FHandlers.Info();
    if (!info.HavePalette) return false;
    entries = info.Palette;
    count = info.NumPalette;
    return true;
}

bool TPngStreamDecoder::Transparency(uint8_t*& table, int& count) const {
    const TPngInfo& info = FHandlers.Info();
    if (!info.HaveTrns) return false;
    // The table is returned only while the current colour type is 3; otherwise it is null and
    // count still carries the stored tRNS count.
    table = info.Header.ColorType == 3 ? const_cast<uint8_t*>(info.TransAlpha) : nullptr;
    count = info.InfoNumTrans;
    return true;
}

// ---- Transformation requests --------------------------------------------------------------------

void TPngStreamDecoder::RefuseAfterStart() const {
    // Requests that change the row layout are fatal once Start has fixed the conversions.
    if (FRows.Started()) FHost.Error("invalid after png_start_read_image or png_read_update_info");
}

void TPngStreamDecoder::SetExpand() {
    RefuseAfterStart();
    FRows.Request().Expand = FRows.Request().ExpandTrns = true;
}
void TPngStreamDecoder::SetStrip16() {
    RefuseAfterStart();
    FRows.Request().Strip16 = true;
}
void TPngStreamDecoder::SetPacking() {
    // Ignored without a header or for files of 8 bits and more, and never refused after start.
    if (FHandlers.Info().FileBitDepth < 8 && FReader.Has(kHaveHeader)) FRows.Request().Pack = true;
}
void TPngStreamDecoder::SetGrayToRgb() {
    RefuseAfterStart();
    // Gray-to-RGB also turns on expansion, but not tRNS expansion.
    FRows.Request().Expand = true;
    FRows.Request().GrayToRgb = true;
}
// Neither SetBgr nor SetSwap is refused after start; Swap is recorded only for 16-bit files.
void TPngStreamDecoder::SetBgr() { FRows.Request().Bgr = true; }
void TPngStreamDecoder::SetSwap() {
    if (FHandlers.Info().FileBitDepth == 16) FRows.Request().Swap = true;
}
void TPngStreamDecoder::SetTrnsToAlpha() {
    RefuseAfterStart();
    FRows.Request().Expand = FRows.Request().ExpandTrns = true;
}
int TPngStreamDecoder::SetInterlaceHandling() {
    // Returns the pass count the caller must read rows for: 7 when interlaced, otherwise 1 with
    // interlace handling left off.
    if (FHandlers.Info().Interlaced) {
        FRows.HandleInterlacing();
        return 7;
    }
    return 1;
}

// png_read_update_info, with png_read_transform_info: the information as the converted rows will be.
void TPngStreamDecoder::ReadUpdateInfo() {
    if (FRows.Started()) FHost.Error("png_read_update_info/png_start_read_image: duplicate call");
    FRows.Start();
    TPngInfo& info = FHandlers.Info();
    const TRowLayout& out = FRows.Output();
    // Any expand request clears the tRNS count, so Transparency reports 0 afterwards.
    if (FRows.Request().Expand) info.InfoNumTrans = 0;
    // Header and Channels now describe the converted rows; FileColorType and FileBitDepth keep the
    // file's values for ReadEnd and SetPacking.
    info.Header.ColorType = out.ColorType;
    info.Header.BitDepth = out.BitDepth;
    info.Channels = out.Channels;
}

// ---- The end ------------------------------------------------------------------------------------

void TPngStreamDecoder::ReadEnd() {
    // The image data is finished first, so MaxPaletteIndex covers every row. Example: NumPalette
    // 16 with a largest index of 16 warns; -1 (nothing looked at) never does.
    FRows.FinishImageData();
    const TPngInfo& info = FHandlers.Info();
    if (info.FileColorType == 3 && FRows.MaxPaletteIndex() >= info.NumPalette && info.NumPalette > 0)
        FHost.Warning("Read palette index exceeding num_palette");
    do {
        const uint32_t length = FReader.ReadHeader();
        const uint32_t name = FReader.Name();
        // Once any other chunk has been seen, every later IDAT is warned about.
        if (name != kIDAT) FReader.Mark(kHaveChunkAfterImageData);
        if (name == kIDAT) {
            // A late IDAT warns when it carries data before the stream has ended, or when another
            // chunk preceded it; either way it goes to FReader.Finish, not to the handlers.
            if ((length > 0 && !FRows.StreamEnded()) || FReader.Has(kHaveChunkAfterImageData))
                FHost.Warning(".Too many IDATs found");
            FReader.Finish(length);
        } else {
            FHandlers.Handle(length);
        }
    } while (!FReader.Has(kHaveEnd));
}

}  // namespace fastpng
