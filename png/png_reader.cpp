#include "png/png_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/framework/checked_size.h"
#include "platform/framework/exceptions.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/picture_limits.h"
#include "png/external_library.h"
#include "png/png_decoder_factory.h"
#include "png/row_conversion.h"
#include "png/wic_reader.h"
#include "png/work_buffer.h"

namespace {

constexpr int32_t kPngFileType = 8;
// PLTE holds at most 256 entries; a decoder that reports more is not telling the truth.
constexpr int32_t kMaxPaletteEntries = 256;
constexpr int32_t kAdam7Passes = 7;

// The decoder's structures are released and the object freed on every way out of the read.
struct TDecoderRelease {
    void operator()(TIVGenericPngR* decoder) const noexcept {
        try {
            decoder->DestroyReadStruct();
        } catch (const Exception&) {
            // Nothing sensible is left to do with a decoder that cannot even be released.
        }
        delete decoder;
    }
};
using TDecoderPtr = std::unique_ptr<TIVGenericPngR, TDecoderRelease>;

struct TPngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bitDepth = 0;
    int32_t colorType = 0;
};

bool ValidDepthForColorType(int32_t colorType, int32_t bitDepth) {
    switch (colorType) {
    case 0: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case 2:
    case 4:
    case 6: return bitDepth == 8 || bitDepth == 16;
    default: return false;
    }
}

TPngHeader ReadHeader(TIVGenericPngR& decoder) {
    TPngHeader h;
    int32_t interlaceMethod = 0, compressionMethod = 0, filterMethod = 0;
    if (!decoder.GetHeader(&h.width, &h.height, &h.bitDepth, &h.colorType, &interlaceMethod, &compressionMethod,
                           &filterMethod))
        throw EAbort();
    // libpng refuses such headers itself; the check keeps every later size computation in range
    // whatever the back end lets through.
    if (h.width == 0 || h.height == 0 || h.width > INT32_MAX || h.height > INT32_MAX ||
        !ValidDepthForColorType(h.colorType, h.bitDepth))
        throw EAbort();
    return h;
}

std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

void ReadTexts(TIVGenericPngR& decoder, TIOParams& params) {
    const int32_t count = decoder.GetText();
    params.PngTextKeywords.clear();
    params.PngTextStrings.clear();
    // Entries past the limit are not copied (nor stepped to): the record stays bounded whatever
    // a back end lets through.
    const int32_t kept = std::min(count, IVGlobalSettings().MaxPngTextEntries);
    for (int32_t i = 0; i < kept; ++i) {
        params.PngTextKeywords.push_back(TextOrEmpty(decoder.GetTextKey()));
        params.PngTextStrings.push_back(TextOrEmpty(decoder.GetTextValue()));
        decoder.NextText();
    }
}

// Pixels stay as the file stores them only for 8- and 16-bit grey and 8-bit palette pictures.
bool UsesNativeLayout(const TIOParams& params, const TPngHeader& h) {
    return params.NativePixelFormat && (h.bitDepth == 8 || h.bitDepth == 16) &&
           (h.colorType == 0 || h.colorType == 3);
}

void RequestTransformations(TIVGenericPngR& decoder, const TPngHeader& h, bool native) {
    const int32_t depth = h.bitDepth;
    if (native) {
        if (depth == 16) decoder.SetSwap();
        return;
    }
    if (h.colorType == 3 && depth > 1 && depth <= 8)
        decoder.SetExpand();
    else if (h.colorType == 0 && depth > 1 && depth < 8)
        decoder.SetExpand();
    if (depth == 16) decoder.SetStrip16();
    if (depth > 1 && depth < 8) decoder.SetPacking();
    if ((h.colorType == 0 || h.colorType == 4) && depth > 1) decoder.SetGrayToRGB();
    if (depth > 1) decoder.SetBGR();
    if (depth > 1) decoder.SetTRNSToAlpha();
}

int32_t SamplesPerPixelOf(int32_t colorType) {
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// Pixels per metre to dots per inch, rounded half to even; 0 (no or unusable pHYs) gives fallback.
int32_t DpiFromPixelsPerMeter(uint32_t pixelsPerMeter, int32_t fallback) {
    const double dpi = std::nearbyint(pixelsPerMeter / 100.0 * 2.54);
    return dpi == 0 ? fallback : static_cast<int32_t>(dpi);
}

void ReadPalette(TIVGenericPngR& decoder, TIOParams& params) {
    int32_t count = 0;
    if (!decoder.GetPalette(&count)) count = 0;  // no palette: no cursor to step
    params.EmptyPalette();
    if (count < 0 || count > kMaxPaletteEntries) throw EAbort();
    if (!CheckedMul(count, sizeof(TRGB)) || !params.AllocatePalette(count)) throw EOutOfMemory();
    for (int32_t i = 0; i < count; ++i) {
        TRGB color;
        decoder.GetPaletteColor(&color);
        params.SetPaletteColor(i, color);
        decoder.NextPaletteColor();
    }
}

void FillParameters(TIVGenericPngR& decoder, const TPngHeader& h, TIOParams& params) {
    params.SetFrameCount(1);
    params.Width = static_cast<int32_t>(h.width);
    params.Height = static_cast<int32_t>(h.height);
    params.SourceWidth = params.Width;
    params.SourceHeight = params.Height;
    params.BitsPerSample = h.bitDepth;
    params.SamplesPerPixel = SamplesPerPixelOf(h.colorType);
    if (h.colorType == 3) params.BitsPerSample = 8;

    const TIVGlobalSettings& settings = IVGlobalSettings();
    params.SetDpiX(DpiFromPixelsPerMeter(decoder.GetXPixelsPerMeter(), settings.DefaultDpiX));
    params.SetDpiY(DpiFromPixelsPerMeter(decoder.GetYPixelsPerMeter(), settings.DefaultDpiY));

    params.EmptyPalette();
    if (h.colorType == 3) ReadPalette(decoder, params);
    params.PngIsInterlaced = decoder.GetInterlaceType() != 0;
}

TIVPixelFormat ChoosePixelFormat(const TPngHeader& h, const TIOParams& params, bool native) {
    if (h.bitDepth == 1 && h.colorType != 3) return iv1g;
    if (native && params.SamplesPerPixel == 1) {
        if (params.BitsPerSample <= 8 && h.colorType == 3) return iv8p;
        if (params.BitsPerSample == 8 && h.colorType == 0) return iv8g;
        if (params.BitsPerSample == 16 && h.colorType == 0) return iv16gray;
    }
    return iv24RGB;
}

// Rows are written in the layout of the format asked for, so the bitmap must be exactly that.
bool BitmapIsAsAsked(const TIVBitmap& bitmap, const TPngHeader& h, TIVPixelFormat format) {
    const auto bits = CheckedMul(h.width, BitsPerPixel(format));
    return bits && bitmap.PixelFormat() == format && bitmap.Width() == static_cast<int32_t>(h.width) &&
           bitmap.Height() == static_cast<int32_t>(h.height) && bitmap.RowLen() == (*bits + 7) / 8;
}

// A picture over the size limits ends here, before its bitmap, alpha plane or work buffer is asked
// for. Counted as the most the format can need: a 24-bit picture with an alpha plane and a row of
// 4-byte pixels, a palette picture with an alpha plane from its transparency table.
void EnforcePictureLimits(const TPngHeader& h, TIVPixelFormat format) {
    TPictureFootprint picture;
    picture.Width = static_cast<int32_t>(h.width);
    picture.Height = static_cast<int32_t>(h.height);
    picture.Format = format;
    picture.WithAlphaPlane = format == iv24RGB || format == iv8p;
    picture.WorkBufferBytes = format == iv24RGB ? int64_t{4} * picture.Width : 0;
    const TIVGlobalSettings& settings = IVGlobalSettings();
    const TPictureLimitVerdict verdict =
        CheckPictureLimits(picture, settings.MaxPicturePixels, settings.MaxPictureBytes);
    if (verdict != TPictureLimitVerdict::Within) throw EPictureLimitExceeded(verdict);
}

void AllocateBitmap(TIVBitmap& bitmap, const TPngHeader& h, const TIOParams& params, TIVPixelFormat format) {
    if (!bitmap.Allocate(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), format))
        throw EOutOfMemory();
    if (!BitmapIsAsAsked(bitmap, h, format)) throw EAbort();
    if (format == iv8p) {
        bitmap.SetUsedPaletteSize(1 << params.BitsPerSample);
        for (int32_t i = 0; i < params.PaletteCount(); ++i) bitmap.SetPaletteEntry(i, params.Palette()[size_t(i)]);
    }
}

TIVBitmap& AlphaPlaneOf(TIVBitmap& bitmap) {
    TIVBitmap* alpha = bitmap.AlphaChannel();
    if (!alpha) throw EOutOfMemory();
    if (alpha->PixelFormat() != iv8g || alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height())
        throw EAbort();
    return *alpha;
}

// A palette entry the file does not have reads as black.
TRGB PaletteEntryOrBlack(const TIOParams& params, int32_t index) {
    return index < params.PaletteCount() ? params.Palette()[size_t(index)] : TRGB{};
}

// How one decoded row reaches the bitmap.
enum class TRowRoute {
    Direct,         // the decoder writes the bitmap's row itself
    SplitAlpha,     // 4-byte pixels through the work buffer, alpha to the alpha plane
    PaletteBits,    // 1-bit palette indexes through the work buffer, looked up into 3-byte pixels
};

TRowRoute ChooseRoute(const TPngHeader& h, TIVPixelFormat format, uint8_t channels) {
    if (channels == 4) {
        if (format != iv24RGB || h.bitDepth == 1) throw EAbort();
        return TRowRoute::SplitAlpha;
    }
    if (h.bitDepth == 1 && h.colorType == 3 && format == iv24RGB) {
        if (channels != 1) throw EAbort();
        return TRowRoute::PaletteBits;
    }
    // The decoder's row must be the bitmap's row, or it would write past it.
    if (channels != (format == iv24RGB ? 3 : 1)) throw EAbort();
    return TRowRoute::Direct;
}

void ReportRow(TIVProgressInfo& progress, int32_t& lastPercent) {
    ++progress.RowsDone;
    if (!progress.ProgressCallback) return;
    const auto percent = static_cast<int32_t>(progress.RowsDone * progress.PercentPerRow);
    if (percent != lastPercent) {
        progress.ProgressCallback(progress.Sender, percent);
        lastPercent = percent;
    }
}

// Where an Adam7 pass puts its pixels: first column and row, and the steps between them.
struct TPassGrid {
    int32_t x0, dx, y0, dy;
};
constexpr TPassGrid kAdam7[kAdam7Passes] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                            {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
constexpr TPassGrid kWholePicture = {0, 1, 0, 1};

void ReadRows(TIVGenericPngR& decoder, const TPngHeader& h, TIVBitmap& bitmap, int32_t passes, const bool& aborted,
              TIVProgressInfo& progress, const TIOParams& params, TIVPngErrorContext& context) {
    const auto width = static_cast<int32_t>(h.width);
    const auto height = static_cast<int32_t>(h.height);
    const bool interlaced = passes > 1;
    progress.PercentPerRow = 100.0 / (static_cast<double>(height) * passes);
    progress.RowsDone = 0;

    const TRowRoute route = ChooseRoute(h, bitmap.PixelFormat(), decoder.GetChannels());
    // One row of work space serves interlaced pictures too: each row read is converted at once,
    // and only the pixels it brought, so nothing from earlier passes needs keeping.
    TWorkBuffer work;
    TIVBitmap* alpha = nullptr;
    if (route == TRowRoute::SplitAlpha) {
        work = TWorkBuffer(CheckedMul(width, 4));
        alpha = &AlphaPlaneOf(bitmap);
        alpha->FullyOpaque = false;
    } else if (route == TRowRoute::PaletteBits) {
        work = TWorkBuffer(static_cast<size_t>(width / 8) + 1);
    }
    const TRGB entry0 = PaletteEntryOrBlack(params, 0);
    const TRGB entry1 = PaletteEntryOrBlack(params, 1);
    const auto columns = static_cast<size_t>(width);

    for (int32_t pass = 0; pass < passes; ++pass) {
        const TPassGrid grid = interlaced ? kAdam7[pass] : kWholePicture;
        int32_t lastPercent = -1;
        for (int32_t r = 0; r < height; ++r) {
            uint8_t* destination = bitmap.ScanLine(r);
            if (route == TRowRoute::Direct) {
                decoder.ReadRows(&destination, nullptr, 1, &context);
            } else {
                uint8_t* row = work.Data();
                decoder.ReadRows(&row, nullptr, 1, &context);
                // The bitmap shows every pass as it arrives, as if each picture row had its own
                // zero-filled work row converted whole after every read: in the first pass every
                // row takes what an empty row converts to, then each read adds its pass's pixels.
                if (interlaced && pass == 0) {
                    if (route == TRowRoute::SplitAlpha) std::memset(alpha->ScanLine(r), 0, columns);
                    else FillColors(destination, columns, entry0);
                }
                if (r >= grid.y0 && (r - grid.y0) % grid.dy == 0) {
                    const auto first = static_cast<size_t>(grid.x0), step = static_cast<size_t>(grid.dx);
                    if (route == TRowRoute::SplitAlpha)
                        SplitColorAndAlpha(row, destination, alpha->ScanLine(r), columns, first, step);
                    else
                        ExpandBitsToColors(row, destination, columns, entry0, entry1, first, step);
                }
            }
            ReportRow(progress, lastPercent);
            if (aborted) break;
        }
        if (aborted) break;
    }
}

// Palette pictures kept as indexes get their transparency from the tRNS table, 255 past its end.
void ApplyPaletteTransparency(TIVGenericPngR& decoder, TIVBitmap& bitmap) {
    uint8_t* table = nullptr;
    int32_t count = 0;
    if (!decoder.GetTransparency(&table, &count) || !table) return;
    TIVBitmap& alpha = AlphaPlaneOf(bitmap);
    alpha.FullyOpaque = false;
    for (int32_t r = 0; r < bitmap.Height(); ++r) {
        const uint8_t* indexes = bitmap.ScanLine(r);
        uint8_t* out = alpha.ScanLine(r);
        for (int32_t x = 0; x < bitmap.Width(); ++x) out[x] = indexes[x] < count ? table[indexes[x]] : 255;
    }
}

void ReadPicture(const TPngDecoderFactory& createDecoder, TStream& stream, TIVBitmap& bitmap, TIOParams& params,
                 TIVProgressInfo& progress, bool parametersOnly, TIVPngErrorContext& context) {
    const uint8_t engine = IVGlobalSettings().ResolvePngDecoder(false);
    if (engine != kPngDecoderLibpng && !ExternalLibraryAvailable(false))
        throw EIVPNGException(MissingExternalLibraryMessage());
    TDecoderPtr decoder(createDecoder(engine).release());
    if (!decoder) throw EOutOfMemory();
    bool& aborted = *context.AbortFlag;
    if (!decoder->CreateReadStruct(&context, PngErrorCallback, PngWarningCallback)) {
        aborted = true;
        return;
    }
    decoder->SetReadFunction(static_cast<TStream*>(&stream), PngReadCallback);
    decoder->ReadInfo();

    const TPngHeader header = ReadHeader(*decoder);
    ReadTexts(*decoder, params);
    TRGB background = params.PngBackgroundColor;
    decoder->GetBackgroundColor(&background, params.PngBackgroundColor);
    params.PngBackgroundColor = background;

    const bool native = UsesNativeLayout(params, header);
    RequestTransformations(*decoder, header, native);
    const int32_t passes = decoder->SetInterlaceHandling();
    if (passes != 1 && passes != kAdam7Passes) throw EAbort();
    decoder->ReadUpdateInfo();

    FillParameters(*decoder, header, params);
    if (parametersOnly) return;

    const TIVPixelFormat format = ChoosePixelFormat(header, params, native);
    EnforcePictureLimits(header, format);
    AllocateBitmap(bitmap, header, params, format);
    ReadRows(*decoder, header, bitmap, passes, aborted, progress, params, context);

    if (!aborted) decoder->ReadEnd();
    if (native && header.colorType == 3) ApplyPaletteTransparency(*decoder, bitmap);
}

}  // namespace

void DecodePngStreamUsing(const TPngDecoderFactory& createDecoder, TStream& stream, TIVBitmap& bitmap,
                          TIOParams& params, TIVProgressInfo& progress, bool parametersOnly) {
    if (IVGlobalSettings().ResolvePngDecoder(false) == kPngDecoderWIC) {
        ReadWICPicture(stream, kPngFileType, bitmap, params, progress, parametersOnly);
        return;
    }
    bool ownAbortFlag = false;  // only for a caller that handed in no flag
    TIVPngErrorContext context;
    context.AbortFlag = progress.AbortFlag ? progress.AbortFlag : &ownAbortFlag;
    context.ExtraCompressedData = false;
    bool& aborted = *context.AbortFlag;

    // The decoder and the work buffers live inside ReadPicture, so they are gone before a handler
    // below runs; anything outside the exception family leaves after that cleanup, unaltered.
    try {
        ReadPicture(createDecoder, stream, bitmap, params, progress, parametersOnly, context);
    } catch (const Exception& e) {
        if (context.ExtraCompressedData) {
            aborted = false;
            return;
        }
        aborted = true;
        if (e.Message() == MissingExternalLibraryMessage()) throw;
    } catch (const std::bad_alloc&) {
        // How the standard containers report what the platform's allocator reports as EOutOfMemory.
        aborted = !context.ExtraCompressedData;
    }
}

void DecodePngStream(TStream& stream, TIVBitmap& bitmap, TIOParams& params, TIVProgressInfo& progress,
                     bool parametersOnly) {
    DecodePngStreamUsing(CreatePngDecoder, stream, bitmap, params, progress, parametersOnly);
}
