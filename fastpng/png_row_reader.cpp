#include "fastpng/png_row_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "fastpng/fast_idat_reader.h"
#include "fastpng/libpng_idat_reader.h"
#include "fastpng/row_filters.h"
#include "fastpng/whole_idat_reader.h"
#include "platform/framework/checked_size.h"
#include "png/png_header.h"

namespace fastpng {

namespace {

// Pictures whose filtered data is at most this size inflate through zlib: there ISA-L's set-up
// (its state and its large decoding tables per block) costs more than it saves. Above it ISA-L,
// inflating many rows a call, is the quicker (icons of 16 to 256 pixels: 9.8 against 7.8 ms in
// corpus_bench with the limit at 64 KiB and at 1 KiB).
#ifdef FASTPNG_SMALL_STREAM_BYTES
constexpr size_t kSmallStreamBytes = FASTPNG_SMALL_STREAM_BYTES;
#else
constexpr size_t kSmallStreamBytes = 1024;
#endif

size_t RowBytesOf(size_t pixelBits, size_t width) {
    return pixelBits >= 8 ? width * (pixelBits / 8) : (width * pixelBits + 7) / 8;
}

uint32_t PassWidth(uint32_t width, int pass) {
    return (width + kAdam7[pass].dx - 1 - kAdam7[pass].x0) / kAdam7[pass].dx;
}

}  // namespace

TPngRowReader::TPngRowReader(TPngChunkReader& reader, TMemoryAccount& memory, const TPngInfo& info)
    : FReader(reader), FHost(reader.Host()), FMemory(memory), FInfo(info) {}

TPngRowReader::~TPngRowReader() = default;

void TPngRowReader::Start() {
    TTransformSource source;
    source.ColorType = FInfo.FileColorType;
    source.BitDepth = FInfo.FileBitDepth;
    source.NumTrans = FInfo.NumTrans;
    source.TransGray = FInfo.TransGray;
    source.TransRed = FInfo.TransRed;
    source.TransGreen = FInfo.TransGreen;
    source.TransBlue = FInfo.TransBlue;
    source.Palette = FInfo.Palette;
    source.TransAlpha = FInfo.TransAlpha;
    FTransformer.Prepare(FRequest, source);
    FOutputPixelBits = static_cast<size_t>(FTransformer.Output().PixelBits());

    const uint32_t width = FInfo.Header.Width;
    if (FInfo.Interlaced) {
        FRowCount = FInterlaceHandling ? FInfo.Header.Height : (FInfo.Header.Height + 7) / 8;
        FPassWidth = PassWidth(width, 0);
    } else {
        FRowCount = FInfo.Header.Height;
        FPassWidth = width;
    }
    FPass = 0;
    FRowNumber = 0;

    // libpng's row buffers, counted against the budget as libpng allocates them: a row of the widest
    // pixel the conversions pass through, for the width rounded up to 8, plus a pixel, twice.
    const size_t filePixelBits = static_cast<size_t>(FInfo.FileBitDepth) * static_cast<size_t>(FInfo.FileChannels);
    size_t widest = filePixelBits;
    if (FRequest.Pack && FInfo.FileBitDepth < 8) widest = 8;
    if (FRequest.Expand) {
        if (FInfo.FileColorType == 3) widest = FInfo.NumTrans != 0 ? 32 : 24;
        else if (FInfo.FileColorType == 0) {
            if (widest < 8) widest = 8;
            if (FInfo.NumTrans != 0) widest *= 2;
        } else if (FInfo.FileColorType == 2 && FInfo.NumTrans != 0) {
            widest = widest * 4 / 3;
        }
    }
    if (FRequest.GrayToRgb) {
        if ((FInfo.NumTrans != 0 && FRequest.Expand) || FInfo.FileColorType == 4) widest = widest <= 16 ? 32 : 64;
        else if (widest <= 8) widest = FInfo.FileColorType == 6 ? 32 : 24;
        else widest = FInfo.FileColorType == 6 ? 64 : 48;
    }
    widest = std::max(widest, FOutputPixelBits);
    const size_t roundedWidth = (size_t{width} + 7) & ~size_t{7};
    const size_t libpngRow = RowBytesOf(widest, roundedWidth) + 1 + (widest + 7) / 8 + 48;
    if (!FMemory.Reserve(2 * libpngRow)) FHost.Error("Out of memory");

    // Our own rows: the current and previous filtered rows of the widest pass, a converted pass row
    // and the converter's scratch.
    FFileRowBytes = RowBytesOf(filePixelBits, width);
    const size_t outRow = RowBytesOf(FOutputPixelBits, width) + 16;
    const size_t scratch = 2 * FTransformer.ScratchBytes(width);
    const auto total = CheckedMul(2, FFileRowBytes + 16);
    if (!total || *total > SIZE_MAX - outRow - scratch) FHost.Error("Out of memory");
    FOutRowBytes = outRow;
    FRowMemoryBytes = *total + outRow + scratch;
    const auto filtered = FilteredImageBytes(
        TPngHeader{width, FInfo.Header.Height, FInfo.FileBitDepth, FInfo.FileColorType}, FInfo.Interlaced);
    FFilteredBytes = filtered ? *filtered : 0;
    FSmallStream = FFilteredBytes <= kSmallStreamBytes;

    // Claiming zlib for the image: its state is released by a text's claim, and reallocated.
    if (!FMemory.ClaimZlibForImage()) FHost.Error("insufficient memory");
    FStarted = true;
}

// The rows and the inflater come with the first row, not with the update: a caller may still turn a
// picture down between the two (a forged header whose file cannot hold its data) without this
// engine having asked for rows as wide as the header claims.
void TPngRowReader::EnsureRowMemory() {
    if (FRowMemory) return;
    if (!FStarted) Start();
    FRowMemory.reset(new (std::nothrow) uint8_t[FRowMemoryBytes]);
    if (!FRowMemory) FHost.Error("Out of memory");
    FCurrent = FRowMemory.get();
    FPrevious = FCurrent + FFileRowBytes + 16;
    FPassRow = FPrevious + FFileRowBytes + 16;
    FScratch = FPassRow + FOutRowBytes;
    std::memset(FPrevious, 0, FFileRowBytes + 1);
    EnsureIdatReader();
}

void TPngRowReader::EnsureIdatReader() {
    if (FIdat) return;
    if (!FStarted) Start();
    if (FFilteredBytes > 0 && FFilteredBytes <= kWholeStreamBytes) {
        FIdat = std::make_unique<TWholeIdatReader>(FReader, FMemory, FFirstIdatLength, FFilteredBytes,
                                                   [this] { return MakeStreamReader(); });
    } else {
        FIdat = MakeStreamReader();
    }
}

// The image data read along with libpng's reading: zlib for the smallest pictures, else ISA-L.
std::unique_ptr<TIdatReader> TPngRowReader::MakeStreamReader() {
    if (FSmallStream) {
        auto plain = std::make_unique<TLibpngIdatReader>(FReader, FMemory);
        plain->StartStream(FFirstIdatLength);
        return plain;
    }
    return std::make_unique<TFastIdatReader>(FReader, FMemory, FFirstIdatLength, FFilteredBytes);
}

void TPngRowReader::FinishImageData() {
    EnsureIdatReader();
    FIdat->Finish();
}

void TPngRowReader::FinishRow() {
    ++FRowNumber;
    if (FRowNumber < FRowCount) return;
    if (FInfo.Interlaced) {
        FRowNumber = 0;
        std::memset(FPrevious, 0, FFileRowBytes + 1);
        for (;;) {
            ++FPass;
            if (FPass >= 7) break;
            FPassWidth = PassWidth(FInfo.Header.Width, FPass);
            if (FInterlaceHandling) break;
            FRowCount = (FInfo.Header.Height + kAdam7[FPass].dy - 1 - kAdam7[FPass].y0) / kAdam7[FPass].dy;
            if (FRowCount != 0 && FPassWidth != 0) break;
        }
        if (FPass < 7) return;
    }
    FinishImageData();
}

// png_combine_row: non-interlaced rows (and pass 6) are copied whole, keeping the bits of a last
// partial byte that lie past the picture; other passes write only their own pixels.
void TPngRowReader::StoreRow(const uint8_t* pixels, uint8_t* destination) const {
    const size_t width = FInfo.Header.Width;
    const size_t bits = FOutputPixelBits;
    const bool wholeRow = !(FInfo.Interlaced && FInterlaceHandling) || FPass >= 6;
    if (wholeRow) {
        const size_t count = FInfo.Interlaced && FInterlaceHandling ? width : FPassWidth;
        const size_t bytes = RowBytesOf(bits, count);
        const size_t tailBits = (count * bits) & 7;
        if (bits >= 8 || tailBits == 0) {
            std::memcpy(destination, pixels, bytes);
        } else {
            std::memcpy(destination, pixels, bytes - 1);
            const uint8_t keep = static_cast<uint8_t>(0xFF >> tailBits);
            destination[bytes - 1] = static_cast<uint8_t>((destination[bytes - 1] & keep) | (pixels[bytes - 1] & ~keep));
        }
        return;
    }
    const size_t start = static_cast<size_t>(kAdam7[FPass].x0), step = static_cast<size_t>(kAdam7[FPass].dx);
    if (bits >= 8) {
        const size_t pixelBytes = bits / 8;
        for (size_t k = 0, x = start; k < FPassWidth && x < width; ++k, x += step)
            std::memcpy(destination + x * pixelBytes, pixels + k * pixelBytes, pixelBytes);
        return;
    }
    const unsigned mask = (1u << bits) - 1;
    for (size_t k = 0, x = start; k < FPassWidth && x < width; ++k, x += step) {
        const size_t from = k * bits, to = x * bits;
        const unsigned value = (pixels[from / 8] >> (8 - bits - from % 8)) & mask;
        const unsigned shift = static_cast<unsigned>(8 - bits - to % 8);
        uint8_t& byte = destination[to / 8];
        byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (value << shift));
    }
}

// png_combine_row for a display row: a pass's pixel fills its whole block, so the picture shows
// coarse at first and sharpens pass by pass. Passes 0, 2 and 4 write every column; 1, 3 and 5 only
// the columns of their block's second half, where their own pixels lie.
void TPngRowReader::StoreDisplayRow(const uint8_t* pixels, uint8_t* destination) const {
    if (FPass >= 6) {
        StoreRow(pixels, destination);
        return;
    }
    const size_t width = FInfo.Header.Width, bits = FOutputPixelBits;
    const size_t start = static_cast<size_t>(kAdam7[FPass].x0), step = static_cast<size_t>(kAdam7[FPass].dx);
    const bool everyColumn = (FPass & 1) == 0;
    for (size_t x = 0; x < width; ++x) {
        if (!everyColumn && x % step < start) continue;
        const size_t k = x / step;
        if (bits >= 8) {
            std::memcpy(destination + x * (bits / 8), pixels + k * (bits / 8), bits / 8);
        } else {
            const unsigned mask = (1u << bits) - 1;
            const size_t from = k * bits, to = x * bits;
            const unsigned value = (pixels[from / 8] >> (8 - bits - from % 8)) & mask;
            const unsigned shift = static_cast<unsigned>(8 - bits - to % 8);
            uint8_t& byte = destination[to / 8];
            byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (value << shift));
        }
    }
}

void TPngRowReader::ReadRow(uint8_t* row, uint8_t* displayRow) {
    EnsureRowMemory();
    if (FPass >= 7 || (!FInfo.Interlaced && FRowNumber >= FRowCount)) FHost.Error("Not enough image data");
    if (FInfo.Interlaced && FInterlaceHandling) {
        const uint32_t r = FRowNumber, w = FInfo.Header.Width;
        bool skip = false;
        switch (FPass) {
        case 0: skip = (r & 7) != 0; break;
        case 1: skip = (r & 7) != 0 || w < 5; break;
        case 2: skip = (r & 7) != 4; break;
        case 3: skip = (r & 3) != 0 || w < 3; break;
        case 4: skip = (r & 3) != 2; break;
        case 5: skip = (r & 1) != 0 || w < 2; break;
        default: skip = (r & 1) == 0; break;
        }
        if (skip) {
            // A display row between the pass's rows repeats the pass's last row (libpng: passes 2 and
            // 4 only in the lower half of their blocks, pass 6 never).
            const bool repeat = FPass == 2 ? (r & 4) != 0 : (FPass == 4 ? (r & 2) != 0 : FPass != 6);
            if (displayRow != nullptr && repeat && FPassWidth > 0) StoreDisplayRow(FPassRow, displayRow);
            FinishRow();
            return;
        }
    }
    if (!FReader.Has(kHaveImageData)) FHost.Error("Invalid attempt to read row data");

    const size_t filePixelBits = static_cast<size_t>(FInfo.FileBitDepth) * static_cast<size_t>(FInfo.FileChannels);
    const size_t rowBytes = RowBytesOf(filePixelBits, FPassWidth);
    FIdat->ReadRow(FCurrent, rowBytes + 1);
    const uint8_t filter = FCurrent[0];
    if (filter > 0) {
        if (filter >= 5) FHost.Error("bad adaptive filter value");
        UnfilterRow(filter, FCurrent + 1, FPrevious + 1, rowBytes, std::max<size_t>(1, filePixelBits / 8));
    }
    std::swap(FCurrent, FPrevious);
    const uint8_t* unfiltered = FPrevious + 1;

    if (FInfo.FileColorType == 3 && !FRequest.Expand) {
        // libpng notes the largest index for its warning at the end of the read.
        const int depth = FInfo.FileBitDepth;
        for (uint32_t x = 0; x < FPassWidth && depth == 8; ++x) FMaxPaletteIndex = std::max<int>(FMaxPaletteIndex, unfiltered[x]);
    }

    const bool direct = !(FInfo.Interlaced && FInterlaceHandling && FPass < 6) && (FOutputPixelBits >= 8 ||
                        ((FPassWidth * FOutputPixelBits) & 7) == 0) && displayRow == nullptr;
    if (direct && row != nullptr) {
        FTransformer.Convert(unfiltered, FPassWidth, row, FScratch);
    } else {
        FTransformer.Convert(unfiltered, FPassWidth, FPassRow, FScratch);
        if (row != nullptr) StoreRow(FPassRow, row);
        if (displayRow != nullptr) {
            if (FInfo.Interlaced && FInterlaceHandling) StoreDisplayRow(FPassRow, displayRow);
            else StoreRow(FPassRow, displayRow);
        }
    }
    FinishRow();
}

}  // namespace fastpng
