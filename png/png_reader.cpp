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
#include "platform/framework/zeroed_buffer.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/picture_limits.h"
#include "png/external_library.h"
#include "png/image_data_bound.h"
#include "png/png_decoder_factory.h"
#include "png/row_conversion.h"
#include "png/wic_reader.h"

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
    const int32_t kept = std::min(count, IVGlobalSettings().Limits.MaxPngTextEntries);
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

// The transparency of a 1-bit picture, which the decoder leaves out of its rows: alpha for the
// clear and the set bit.
struct TOneBitAlpha {
    bool Present = false;
    uint8_t Clear = 255;
    uint8_t Set = 255;
};

// Palette pictures take their entries' alpha (255 past the table); grey ones 0 where the sample
// equals the key. Asked before the rows, so the alpha plane is counted before anything is allocated.
TOneBitAlpha ReadOneBitAlpha(TIVGenericPngR& decoder, const TPngHeader& h) {
    TOneBitAlpha alpha;
    if (h.bitDepth != 1) return alpha;
    if (h.colorType == 3) {
        uint8_t* table = nullptr;
        int32_t count = 0;
        if (!decoder.GetTransparency(&table, &count) || !table) return alpha;
        alpha.Present = true;
        alpha.Clear = count > 0 ? table[0] : 255;
        alpha.Set = count > 1 ? table[1] : 255;
    } else if (h.colorType == 0) {
        uint16_t key = 0;
        if (!decoder.GetTransparentGrey(&key)) return alpha;
        alpha.Present = true;
        alpha.Clear = key == 0 ? 0 : 255;
        alpha.Set = key == 1 ? 0 : 255;
    }
    return alpha;
}

// A picture over the byte limit ends here, before its bitmap, alpha plane or work row is asked
// for. Counted as what the read will allocate; a native palette picture counts its alpha plane
// whether or not a transparency table follows, as that is known only after the rows.
void EnforcePictureLimits(const TPngHeader& h, TIVPixelFormat format, TRowRoute route, bool oneBitAlpha) {
    TPictureFootprint picture;
    picture.Width = static_cast<int32_t>(h.width);
    picture.Height = static_cast<int32_t>(h.height);
    picture.Format = format;
    picture.WithAlphaPlane = route == TRowRoute::SplitAlpha || format == iv8p || oneBitAlpha;
    picture.WorkBufferBytes = route == TRowRoute::SplitAlpha    ? int64_t{4} * picture.Width
                              : route == TRowRoute::PaletteBits ? int64_t{picture.Width / 8} + 1
                                                                : 0;
    const TPictureLimitVerdict verdict = CheckPictureLimits(picture, IVGlobalSettings().Limits.MaxPictureBytes);
    if (verdict != TPictureLimitVerdict::Within) throw EPictureLimitExceeded(verdict);
}

// A file whose remaining bytes could not inflate to the rows its header announces is cut short or
// forged: it ends before the picture's memory is asked for. A stream of unknown size is not judged.
void EnsureDataCanFill(TStream& stream, const TPngHeader& h, bool interlaced) {
    const int64_t size = stream.Size();
    const int64_t position = stream.Position();
    if (size < 0 || position < 0 || position > size) return;
    const auto filtered = FilteredImageBytes(h.width, h.height, h.bitDepth, h.colorType, interlaced);
    if (!filtered || !CompressedDataCanFill(*filtered, size - position)) throw EAbort();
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

// A zero-filled work row of the checked size (nothing when the multiplication overflowed).
TZeroedBuffer WorkRow(std::optional<size_t> bytes) {
    TZeroedBuffer row;
    if (!bytes || !row.Assign(*bytes)) throw EOutOfMemory();
    return row;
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

void ReadRows(TIVGenericPngR& decoder, const TPngHeader& h, TIVBitmap& bitmap, TRowRoute route,
              const TOneBitAlpha& oneBitAlpha, int32_t passes, const bool& aborted, TIVProgressInfo& progress,
              const TIOParams& params, TIVPngErrorContext& context) {
    const auto width = static_cast<int32_t>(h.width);
    const auto height = static_cast<int32_t>(h.height);
    const bool interlaced = passes > 1;
    progress.PercentPerRow = 100.0 / (static_cast<double>(height) * passes);
    progress.RowsDone = 0;

    // One row of work space serves interlaced pictures too: each row read is converted at once,
    // and only the pixels it brought, so nothing from earlier passes needs keeping.
    TZeroedBuffer work;
    TIVBitmap* alpha = nullptr;
    if (route == TRowRoute::SplitAlpha) {
        work = WorkRow(CheckedMul(width, 4));
        alpha = &AlphaPlaneOf(bitmap);
        alpha->FullyOpaque = false;
    } else if (route == TRowRoute::PaletteBits) {
        work = WorkRow(static_cast<size_t>(width / 8) + 1);
        if (oneBitAlpha.Present) {
            alpha = &AlphaPlaneOf(bitmap);
            alpha->FullyOpaque = false;
        }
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
                    if (route == TRowRoute::SplitAlpha) {
                        std::memset(alpha->ScanLine(r), 0, columns);
                    } else {
                        FillColors(destination, columns, entry0);
                        if (alpha) std::memset(alpha->ScanLine(r), oneBitAlpha.Clear, columns);
                    }
                }
                if (r >= grid.y0 && (r - grid.y0) % grid.dy == 0) {
                    const auto first = static_cast<size_t>(grid.x0), step = static_cast<size_t>(grid.dx);
                    if (route == TRowRoute::SplitAlpha) {
                        SplitColorAndAlpha(row, destination, alpha->ScanLine(r), columns, first, step);
                    } else {
                        ExpandBitsToColors(row, destination, columns, entry0, entry1, first, step);
                        if (alpha)
                            ExpandBitsToBytes(row, alpha->ScanLine(r), columns, oneBitAlpha.Clear, oneBitAlpha.Set,
                                              first, step);
                    }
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

// 1-bit grey pictures keep their bits as stored; the transparency key becomes an alpha plane after
// the rows, like the palette transparency above, also after an abort.
void ApplyGreyKeyTransparency(TIVBitmap& bitmap, const TOneBitAlpha& oneBitAlpha) {
    TIVBitmap& alpha = AlphaPlaneOf(bitmap);
    alpha.FullyOpaque = false;
    const auto columns = static_cast<size_t>(bitmap.Width());
    for (int32_t r = 0; r < bitmap.Height(); ++r)
        ExpandBitsToBytes(bitmap.ScanLine(r), alpha.ScanLine(r), columns, oneBitAlpha.Clear, oneBitAlpha.Set);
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
    const TRowRoute route = ChooseRoute(header, format, decoder->GetChannels());
    const TOneBitAlpha oneBitAlpha = ReadOneBitAlpha(*decoder, header);
    EnforcePictureLimits(header, format, route, oneBitAlpha.Present);
    EnsureDataCanFill(stream, header, passes > 1);
    AllocateBitmap(bitmap, header, params, format);
    ReadRows(*decoder, header, bitmap, route, oneBitAlpha, passes, aborted, progress, params, context);

    if (!aborted) decoder->ReadEnd();
    if (native && header.colorType == 3) ApplyPaletteTransparency(*decoder, bitmap);
    if (oneBitAlpha.Present && format == iv1g) ApplyGreyKeyTransparency(bitmap, oneBitAlpha);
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
