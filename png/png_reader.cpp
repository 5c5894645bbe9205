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
#include "platform/imaging/file_formats.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/picture_limits.h"
#include "platform/imaging/wic_reader.h"
#include "png/external_library.h"
#include "png/png_decoder_factory.h"
#include "png/png_header.h"
#include "png/row_conversion.h"

namespace {

// PLTE holds at most 256 entries; a decoder that reports more is not telling the truth.
constexpr int32_t kMaxPaletteEntries = 256;

// What a read takes from the process-wide settings, copied once when it starts: a change made
// while it runs (from a progress handler, say) applies from the next read on.
struct TReadSettings {
    TPictureLimits Limits;
    int32_t DefaultDpiX = 0;
    int32_t DefaultDpiY = 0;
};

TReadSettings SnapshotSettings() {
    const TIVGlobalSettings& settings = IVGlobalSettings();
    return TReadSettings{settings.Limits, settings.DefaultDpiX, settings.DefaultDpiY};
}

// The guards below end a read silently for the user (EAbort, or EOutOfMemory where memory ran
// out), but each leaves its reason in the diagnostic log, so a failed read tells which one fired.
void LogReason(const std::string& reason) {
    IVGlobalSettings().AppendDiagnostic("PNG read stopped: " + reason);
}

[[noreturn]] void Refuse(const std::string& reason) {
    LogReason(reason);
    throw EAbort();
}

[[noreturn]] void RefuseForMemory(const std::string& what) {
    LogReason("no memory for " + what);
    throw EOutOfMemory();
}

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

std::string SizeText(const TPngHeader& h) {
    return std::to_string(h.width) + " x " + std::to_string(h.height);
}

// ---- Header and ancillary data ------------------------------------------------------------------

TPngHeader ReadHeader(TIVGenericPngR& decoder) {
    TPngHeader h;
    int32_t interlaceMethod = 0, compressionMethod = 0, filterMethod = 0;
    if (!decoder.GetHeader(&h.width, &h.height, &h.bitDepth, &h.colorType, &interlaceMethod, &compressionMethod,
                           &filterMethod))
        Refuse("the decoder has no header");
    // libpng refuses such headers itself; the check keeps every later size computation in range
    // whatever the back end lets through.
    if (h.width == 0 || h.height == 0 || h.width > INT32_MAX || h.height > INT32_MAX ||
        !ValidDepthForColorType(h.colorType, h.bitDepth))
        Refuse("header of " + SizeText(h) + ", depth " + std::to_string(h.bitDepth) + ", colour type " +
               std::to_string(h.colorType) + " is no picture");
    return h;
}

std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

void ReadTexts(TIVGenericPngR& decoder, TIOParams& params, int32_t maxEntries) {
    const int32_t count = decoder.GetText();
    params.PngTextKeywords.clear();
    params.PngTextStrings.clear();
    // Entries past the limit are not copied (nor stepped to): the record stays bounded whatever
    // a back end lets through.
    const int32_t kept = std::min(count, maxEntries);
    for (int32_t i = 0; i < kept; ++i) {
        params.PngTextKeywords.push_back(TextOrEmpty(decoder.GetTextKey()));
        params.PngTextStrings.push_back(TextOrEmpty(decoder.GetTextValue()));
        decoder.NextText();
    }
}

void ReadBackground(TIVGenericPngR& decoder, TIOParams& params) {
    TRGB background = params.PngBackgroundColor;
    decoder.GetBackgroundColor(&background, params.PngBackgroundColor);
    params.PngBackgroundColor = background;
}

// ---- Layout and transformations -----------------------------------------------------------------

// Pixels stay as the file stores them only for 8- and 16-bit grey and 8-bit palette pictures.
bool UsesNativeLayout(const TIOParams& params, const TPngHeader& h) {
    return params.NativePixelFormat && (h.bitDepth == 8 || h.bitDepth == 16) &&
           (h.colorType == 0 || h.colorType == 3);
}

// A 1-bit grey picture with a tRNS chunk. The decoder hands out no transparent sample (only a
// count), so such a picture goes the way of 2- and 4-bit grey ones: expanded, its key made alpha.
bool ExpandsGreyKeyToAlpha(TIVGenericPngR& decoder, const TPngHeader& h) {
    if (h.colorType != 0 || h.bitDepth != 1) return false;
    uint8_t* table = nullptr;
    int32_t count = 0;
    return decoder.GetTransparency(&table, &count) != 0 && count > 0;
}

void RequestTransformations(TIVGenericPngR& decoder, const TPngHeader& h, bool native, bool greyKeyToAlpha) {
    const int32_t depth = h.bitDepth;
    if (native) {
        if (depth == 16) decoder.SetSwap();
        return;
    }
    // Other 1-bit pictures are read as stored.
    const bool transformed = depth > 1 || greyKeyToAlpha;
    if (h.colorType == 3 && depth > 1 && depth <= 8)
        decoder.SetExpand();
    else if (h.colorType == 0 && transformed && depth < 8)
        decoder.SetExpand();
    if (depth == 16) decoder.SetStrip16();
    if (transformed && depth < 8) decoder.SetPacking();
    if ((h.colorType == 0 || h.colorType == 4) && transformed) decoder.SetGrayToRGB();
    if (transformed) decoder.SetBGR();
    if (transformed) decoder.SetTRNSToAlpha();
}

int32_t RequestPasses(TIVGenericPngR& decoder) {
    const int32_t passes = decoder.SetInterlaceHandling();
    if (passes != 1 && passes != kAdam7PassCount) Refuse("the decoder announces " + std::to_string(passes) + " passes");
    decoder.ReadUpdateInfo();
    return passes;
}

// ---- Parameter record ---------------------------------------------------------------------------

// Pixels per metre to dots per inch, rounded half to even; 0 (no or unusable pHYs) gives fallback.
int32_t DpiFromPixelsPerMeter(uint32_t pixelsPerMeter, int32_t fallback) {
    const double dpi = std::nearbyint(pixelsPerMeter / 100.0 * 2.54);
    return dpi == 0 ? fallback : static_cast<int32_t>(dpi);
}

void ReadPalette(TIVGenericPngR& decoder, TIOParams& params) {
    int32_t count = 0;
    if (!decoder.GetPalette(&count)) count = 0;  // no palette: no cursor to step
    params.EmptyPalette();
    if (count < 0 || count > kMaxPaletteEntries)
        Refuse("the decoder reports " + std::to_string(count) + " palette entries");
    if (!CheckedMul(count, sizeof(TRGB)) || !params.AllocatePalette(count)) RefuseForMemory("the palette");
    for (int32_t i = 0; i < count; ++i) {
        TRGB color;
        decoder.GetPaletteColor(&color);
        params.SetPaletteColor(i, color);
        decoder.NextPaletteColor();
    }
}

void FillParameters(TIVGenericPngR& decoder, const TPngHeader& h, const TReadSettings& settings, TIOParams& params) {
    params.SetFrameCount(1);
    params.Width = static_cast<int32_t>(h.width);
    params.Height = static_cast<int32_t>(h.height);
    params.SourceWidth = params.Width;
    params.SourceHeight = params.Height;
    params.BitsPerSample = h.bitDepth;
    params.SamplesPerPixel = SamplesPerPixelOf(h.colorType);
    if (h.colorType == 3) params.BitsPerSample = 8;

    params.SetDpiX(DpiFromPixelsPerMeter(decoder.GetXPixelsPerMeter(), settings.DefaultDpiX));
    params.SetDpiY(DpiFromPixelsPerMeter(decoder.GetYPixelsPerMeter(), settings.DefaultDpiY));

    params.EmptyPalette();
    if (h.colorType == 3) ReadPalette(decoder, params);
    params.PngIsInterlaced = decoder.GetInterlaceType() != 0;
}

// ---- The pixels' way into the bitmap ------------------------------------------------------------

TIVPixelFormat ChoosePixelFormat(const TPngHeader& h, const TIOParams& params, bool native, bool greyKeyToAlpha) {
    if (h.bitDepth == 1 && h.colorType != 3 && !greyKeyToAlpha) return iv1g;
    if (native && params.SamplesPerPixel == 1) {
        if (params.BitsPerSample <= 8 && h.colorType == 3) return iv8p;
        if (params.BitsPerSample == 8 && h.colorType == 0) return iv8g;
        if (params.BitsPerSample == 16 && h.colorType == 0) return iv16gray;
    }
    return iv24RGB;
}

// How one decoded row reaches the bitmap.
enum class TRowRoute {
    Direct,         // the decoder writes the bitmap's row itself
    SplitAlpha,     // 4-byte pixels through the work row, alpha to the alpha plane
    PaletteBits,    // 1-bit palette indexes through the work row, looked up into 3-byte pixels
};

TRowRoute ChooseRoute(const TPngHeader& h, TIVPixelFormat format, uint8_t channels) {
    if (channels == 4) {
        if (format != iv24RGB || (h.bitDepth == 1 && h.colorType == 3))
            Refuse("4-channel rows for a bitmap that takes no alpha");
        return TRowRoute::SplitAlpha;
    }
    if (h.bitDepth == 1 && h.colorType == 3 && format == iv24RGB) {
        if (channels != 1) Refuse("1-bit palette rows of " + std::to_string(channels) + " channels");
        return TRowRoute::PaletteBits;
    }
    // The decoder's row must be the bitmap's row, or it would write past it.
    if (channels != (format == iv24RGB ? 3 : 1))
        Refuse(std::to_string(channels) + "-channel rows for a bitmap of " + std::to_string(BitsPerPixel(format)) +
               "-bit pixels");
    return TRowRoute::Direct;
}

// The transparency of a 1-bit palette picture, which the decoder leaves out of its rows: alpha for
// the clear and the set bit.
struct TOneBitAlpha {
    bool Present = false;
    uint8_t Clear = 255;
    uint8_t Set = 255;
};

// Each pixel takes its entry's alpha (255 past the table). Asked before the rows, so the alpha plane
// is counted before anything is allocated.
TOneBitAlpha ReadOneBitAlpha(TIVGenericPngR& decoder, const TPngHeader& h) {
    TOneBitAlpha alpha;
    if (h.bitDepth != 1 || h.colorType != 3) return alpha;
    uint8_t* table = nullptr;
    int32_t count = 0;
    if (!decoder.GetTransparency(&table, &count) || !table) return alpha;
    alpha.Present = true;
    alpha.Clear = count > 0 ? table[0] : 255;
    alpha.Set = count > 1 ? table[1] : 255;
    return alpha;
}

// Bitmap, alpha plane and work row the read will allocate for the picture. A native palette picture
// counts its alpha plane whether or not a transparency table follows, as that is known only after
// the rows.
TPictureFootprint FootprintOf(const TPngHeader& h, TIVPixelFormat format, TRowRoute route, bool oneBitAlpha) {
    TPictureFootprint picture;
    picture.Width = static_cast<int32_t>(h.width);
    picture.Height = static_cast<int32_t>(h.height);
    picture.Format = format;
    picture.WithAlphaPlane = route == TRowRoute::SplitAlpha || format == iv8p || oneBitAlpha;
    picture.WorkBufferBytes = route == TRowRoute::SplitAlpha    ? int64_t{4} * picture.Width
                              : route == TRowRoute::PaletteBits ? int64_t{picture.Width / 8} + 1
                                                                : 0;
    return picture;
}

// A picture up to the floor is read whatever data follows, so one cut short keeps the rows that
// arrive. Above it, a file whose remaining bytes could not inflate to the rows its header announces
// is forged or cut to a sliver: it ends before the picture's memory is asked for, which keeps what
// a small file can make the viewer allocate at the floor. A stream of unknown size is not judged.
void EnsureDataCanFill(TStream& stream, const TPngHeader& h, bool interlaced, const TPictureFootprint& picture,
                       const TPictureLimits& limits) {
    const int64_t bytes = PictureBytes(picture);
    if (bytes >= 0 && bytes <= limits.DataBoundFloorBytes) return;
    const int64_t size = stream.Size();
    const int64_t position = stream.Position();
    if (size < 0 || position < 0 || position > size) return;
    const auto filtered = FilteredImageBytes(h, interlaced);
    if (!filtered || !CompressedDataCanFill(*filtered, size - position))
        Refuse("the " + std::to_string(size - position) + " bytes left cannot hold the image data of a " +
               SizeText(h) + " picture");
}

// A picture over the byte limit ends here, before its bitmap, alpha plane or work row is asked for.
void EnforcePictureLimits(const TPngHeader& h, const TPictureFootprint& picture, const TPictureLimits& limits) {
    const TPictureLimitVerdict verdict = CheckPictureLimits(picture, limits.MaxPictureBytes);
    if (verdict == TPictureLimitVerdict::Within) return;
    const EPictureLimitExceeded exceeded(verdict);
    LogReason(exceeded.Message() + ": " + std::to_string(PictureBytes(picture)) + " bytes for " + SizeText(h) +
              ", at most " + std::to_string(limits.MaxPictureBytes));
    throw exceeded;
}

// Rows are written in the layout of the format asked for, so the bitmap must be exactly that.
bool BitmapIsAsAsked(const TIVBitmap& bitmap, const TPngHeader& h, TIVPixelFormat format) {
    const auto bits = CheckedMul(h.width, BitsPerPixel(format));
    return bits && bitmap.PixelFormat() == format && bitmap.Width() == static_cast<int32_t>(h.width) &&
           bitmap.Height() == static_cast<int32_t>(h.height) && bitmap.RowLen() == (*bits + 7) / 8;
}

void AllocateBitmap(TIVBitmap& bitmap, const TPngHeader& h, const TIOParams& params, TIVPixelFormat format) {
    if (!bitmap.Allocate(static_cast<int32_t>(h.width), static_cast<int32_t>(h.height), format))
        RefuseForMemory("a bitmap of " + SizeText(h));
    if (!BitmapIsAsAsked(bitmap, h, format)) Refuse("the bitmap did not take the size and format asked for");
    if (format == iv8p) {
        bitmap.SetUsedPaletteSize(1 << params.BitsPerSample);
        for (int32_t i = 0; i < params.PaletteCount(); ++i) bitmap.SetPaletteEntry(i, params.Palette()[size_t(i)]);
    }
}

TIVBitmap& AlphaPlaneOf(TIVBitmap& bitmap) {
    TIVBitmap* alpha = bitmap.AlphaChannel();
    if (!alpha) RefuseForMemory("the alpha plane");
    if (alpha->PixelFormat() != iv8g || alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height())
        Refuse("the alpha plane does not match the bitmap");
    return *alpha;
}

// A palette entry the file does not have reads as black.
TRGB PaletteEntryOrBlack(const TIOParams& params, int32_t index) {
    return index < params.PaletteCount() ? params.Palette()[size_t(index)] : TRGB{};
}

// A zero-filled work row of the checked size (nothing when the multiplication overflowed).
TZeroedBuffer WorkRow(std::optional<size_t> bytes) {
    TZeroedBuffer row;
    if (!bytes || !row.Assign(*bytes)) RefuseForMemory("a work row");
    return row;
}

// ---- Rows ---------------------------------------------------------------------------------------

// Takes decoded rows into the bitmap by the chosen route. One work row serves interlaced pictures
// too: each row read is converted at once, and only the pixels it brought, so nothing from earlier
// passes needs keeping.
class TRowSink {
public:
    TRowSink(TIVBitmap& bitmap, TRowRoute route, const TOneBitAlpha& oneBitAlpha, const TIOParams& params)
        : FBitmap(bitmap), FRoute(route), FOneBitAlpha(oneBitAlpha), FColumns(static_cast<size_t>(bitmap.Width())),
          FEntry0(PaletteEntryOrBlack(params, 0)), FEntry1(PaletteEntryOrBlack(params, 1)) {
        if (route == TRowRoute::SplitAlpha) {
            FWork = WorkRow(CheckedMul(bitmap.Width(), 4));
            TakeAlphaPlane();
        } else if (route == TRowRoute::PaletteBits) {
            FWork = WorkRow(static_cast<size_t>(bitmap.Width() / 8) + 1);
            if (oneBitAlpha.Present) TakeAlphaPlane();
        }
    }

    // Reads picture row r of the pass whose pixels lie on `grid`.
    void ReadRow(TIVGenericPngR& decoder, TIVPngErrorContext& context, int32_t r, const TPassGrid& grid,
                 bool firstOfSeveralPasses) {
        uint8_t* destination = FBitmap.ScanLine(r);
        if (FRoute == TRowRoute::Direct) {
            decoder.ReadRows(&destination, nullptr, 1, &context);
            return;
        }
        uint8_t* row = FWork.Data();
        decoder.ReadRows(&row, nullptr, 1, &context);
        if (firstOfSeveralPasses) ShowEmptyRow(r, destination);
        if (r >= grid.y0 && (r - grid.y0) % grid.dy == 0)
            Convert(row, r, destination, static_cast<size_t>(grid.x0), static_cast<size_t>(grid.dx));
    }

private:
    void TakeAlphaPlane() {
        FAlpha = &AlphaPlaneOf(FBitmap);
        FAlpha->FullyOpaque = false;
    }

    // The bitmap shows every pass as it arrives, as if each picture row had its own zero-filled
    // work row converted whole after every read: in the first pass every row takes what an empty
    // row converts to, then each read adds its pass's pixels.
    void ShowEmptyRow(int32_t r, uint8_t* destination) {
        if (FRoute == TRowRoute::SplitAlpha) {
            std::memset(FAlpha->ScanLine(r), 0, FColumns);
            return;
        }
        FillColors(destination, FColumns, FEntry0);
        if (FAlpha) std::memset(FAlpha->ScanLine(r), FOneBitAlpha.Clear, FColumns);
    }

    void Convert(const uint8_t* row, int32_t r, uint8_t* destination, size_t first, size_t step) {
        if (FRoute == TRowRoute::SplitAlpha) {
            SplitColorAndAlpha(row, destination, FAlpha->ScanLine(r), FColumns, first, step);
            return;
        }
        ExpandBitsToColors(row, destination, FColumns, FEntry0, FEntry1, first, step);
        if (FAlpha)
            ExpandBitsToBytes(row, FAlpha->ScanLine(r), FColumns, FOneBitAlpha.Clear, FOneBitAlpha.Set, first, step);
    }

    TIVBitmap& FBitmap;
    const TRowRoute FRoute;
    const TOneBitAlpha FOneBitAlpha;
    const size_t FColumns;
    const TRGB FEntry0;
    const TRGB FEntry1;
    TZeroedBuffer FWork;
    TIVBitmap* FAlpha = nullptr;
};

void ReportRow(TIVProgressInfo& progress, int32_t& lastPercent) {
    ++progress.RowsDone;
    if (!progress.ProgressCallback) return;
    const auto percent = static_cast<int32_t>(progress.RowsDone * progress.PercentPerRow);
    if (percent != lastPercent) {
        progress.ProgressCallback(progress.Sender, percent);
        lastPercent = percent;
    }
}

constexpr TPassGrid kWholePicture = {0, 1, 0, 1};

void StartProgress(TIVProgressInfo& progress, int32_t height, int32_t passes) {
    progress.PercentPerRow = 100.0 / (static_cast<double>(height) * passes);
    progress.RowsDone = 0;
}

// Every row of every pass, with progress after each row and the abort flag polled there.
void ReadRows(TIVGenericPngR& decoder, TRowSink& sink, int32_t height, int32_t passes, TIVProgressInfo& progress,
              TIVPngErrorContext& context) {
    const bool& aborted = *context.AbortFlag;
    const bool interlaced = passes > 1;
    for (int32_t pass = 0; pass < passes; ++pass) {
        const TPassGrid& grid = interlaced ? kAdam7[pass] : kWholePicture;
        int32_t lastPercent = -1;
        for (int32_t r = 0; r < height; ++r) {
            sink.ReadRow(decoder, context, r, grid, interlaced && pass == 0);
            ReportRow(progress, lastPercent);
            if (aborted) return;
        }
    }
}

// ---- After the rows -----------------------------------------------------------------------------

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

// ---- The read -----------------------------------------------------------------------------------

// Everything the header and the layout decided, for the pixel part of the read.
struct TPictureShape {
    TPngHeader Header;
    bool Native = false;
    bool GreyKeyToAlpha = false;
    int32_t Passes = 1;
};

// Pixel format, route and limits, then the bitmap and its rows, then what follows the rows.
void ReadPixels(TIVGenericPngR& decoder, TStream& stream, const TPictureShape& shape, const TReadSettings& settings,
                TIVBitmap& bitmap, const TIOParams& params, TIVProgressInfo& progress, TIVPngErrorContext& context) {
    const TPngHeader& header = shape.Header;
    const TIVPixelFormat format = ChoosePixelFormat(header, params, shape.Native, shape.GreyKeyToAlpha);
    const TRowRoute route = ChooseRoute(header, format, decoder.GetChannels());
    const TOneBitAlpha oneBitAlpha = ReadOneBitAlpha(decoder, header);
    const TPictureFootprint footprint = FootprintOf(header, format, route, oneBitAlpha.Present);
    EnsureDataCanFill(stream, header, shape.Passes > 1, footprint, settings.Limits);
    EnforcePictureLimits(header, footprint, settings.Limits);
    AllocateBitmap(bitmap, header, params, format);
    StartProgress(progress, bitmap.Height(), shape.Passes);
    {
        TRowSink sink(bitmap, route, oneBitAlpha, params);
        ReadRows(decoder, sink, bitmap.Height(), shape.Passes, progress, context);
    }
    if (!*context.AbortFlag) decoder.ReadEnd();
    if (shape.Native && header.colorType == 3) ApplyPaletteTransparency(decoder, bitmap);
}

// The decoder of the resolved engine, created and reading from the stream; null when it could
// not be created (the abort flag is then set).
TDecoderPtr OpenDecoder(const TPngDecoderFactory& createDecoder, TStream& stream, TIVPngErrorContext& context) {
    const uint8_t engine = IVGlobalSettings().ResolvePngDecoder(false);
    if (engine != kPngDecoderLibpng && !ExternalLibraryAvailable(false))
        throw EIVPNGException(MissingExternalLibraryMessage());
    TDecoderPtr decoder(createDecoder(engine).release());
    if (!decoder) RefuseForMemory("the decoder");
    if (!decoder->CreateReadStruct(&context, PngErrorCallback, PngWarningCallback)) {
        *context.AbortFlag = true;
        return nullptr;
    }
    decoder->SetReadFunction(static_cast<TStream*>(&stream), PngReadCallback);
    decoder->ReadInfo();
    return decoder;
}

void ReadPicture(const TPngDecoderFactory& createDecoder, TStream& stream, TIVBitmap& bitmap, TIOParams& params,
                 TIVProgressInfo& progress, bool parametersOnly, TIVPngErrorContext& context) {
    const TReadSettings settings = SnapshotSettings();
    const TDecoderPtr decoder = OpenDecoder(createDecoder, stream, context);
    if (!decoder) return;

    TPictureShape shape;
    shape.Header = ReadHeader(*decoder);
    ReadTexts(*decoder, params, settings.Limits.MaxPngTextEntries);
    ReadBackground(*decoder, params);

    shape.Native = UsesNativeLayout(params, shape.Header);
    shape.GreyKeyToAlpha = ExpandsGreyKeyToAlpha(*decoder, shape.Header);
    RequestTransformations(*decoder, shape.Header, shape.Native, shape.GreyKeyToAlpha);
    shape.Passes = RequestPasses(*decoder);

    FillParameters(*decoder, shape.Header, settings, params);
    if (parametersOnly) return;
    ReadPixels(*decoder, stream, shape, settings, bitmap, params, progress, context);
}

}  // namespace

void DecodePngStreamUsing(const TPngDecoderFactory& createDecoder, TStream& stream, TIVBitmap& bitmap,
                          TIOParams& params, TIVProgressInfo& progress, bool parametersOnly) {
    if (IVGlobalSettings().ResolvePngDecoder(false) == kPngDecoderWIC) {
        ReadWICPicture(stream, kFileTypePNG, bitmap, params, progress, parametersOnly);
        return;
    }
    bool ownAbortFlag = false;  // only for a caller that handed in no flag
    TIVPngErrorContext context;
    context.AbortFlag = progress.AbortFlag ? progress.AbortFlag : &ownAbortFlag;
    context.ExtraCompressedData = false;
    bool& aborted = *context.AbortFlag;

    // The decoder and the work row live inside ReadPicture, so they are gone before a handler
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
