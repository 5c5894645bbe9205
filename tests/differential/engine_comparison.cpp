/*
 * Decodes a PNG held in memory with a chosen engine, reduces the outcome to plain values, and
 * compares two such results. DecodeWith selects the engine through the global resolved-decoder
 * setting and runs DecodePngStream. It then copies into a TDecodeResult the abort flag, a text
 * rendering of the parameter record, the bitmap's format, size and rows, and the alpha plane.
 * Difference checks the outcome first, then the record, then the picture, and reports only the
 * first part that differs.
 */
#include "engine_comparison.h"

#include <sstream>

#include "platform/framework/streams.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"
#include "png/png_reader.h"

namespace differential {

namespace {

// Renders the record fields as one line, so that two records compare as strings and a mismatch
// prints both in full.
std::string DescribeRecord(const TIOParams& p) {
    std::ostringstream out;
    out << "size " << p.Width << "x" << p.Height << " source " << p.SourceWidth << "x" << p.SourceHeight
        << " bits " << p.BitsPerSample << " samples " << p.SamplesPerPixel << " dpi " << p.DpiX() << "x" << p.DpiY()
        << " frames " << p.FrameCount() << " interlaced " << p.PngIsInterlaced << " background "
        << int(p.PngBackgroundColor.r) << "," << int(p.PngBackgroundColor.g) << "," << int(p.PngBackgroundColor.b)
        << " palette";
    for (const TRGB& c : p.Palette()) out << " " << int(c.r) << "," << int(c.g) << "," << int(c.b);
    out << " texts";
    for (size_t i = 0; i < p.PngTextKeywords.size(); ++i)
        out << " [" << p.PngTextKeywords[i] << "=" << (i < p.PngTextStrings.size() ? p.PngTextStrings[i] : "?") << "]";
    return out.str();
}

}  // namespace

TDecodeResult DecodeWith(uint8_t engine, const uint8_t* data, size_t size, bool nativeLayout, bool parametersOnly) {
    // This global setting is overwritten on every call, so each decode uses the engine passed in,
    // whatever ran before.
    IVGlobalSettings().ResolvedPngDecoder = engine;
    TReadOnlyMemoryStream stream(data, static_cast<int64_t>(size));
    TIVBitmap bitmap;
    TIOParams params;
    params.NativePixelFormat = nativeLayout;
    bool aborted = false;
    TIVProgressInfo progress;
    progress.AbortFlag = &aborted;
    // The result is collected below whether or not the decode aborted, so partial records and rows
    // are compared as well.
    DecodePngStream(stream, bitmap, params, progress, parametersOnly);

    TDecodeResult result;
    result.Aborted = aborted;
    result.Record = DescribeRecord(params);
    result.Params = params;
    result.Format = static_cast<int32_t>(bitmap.PixelFormat());
    result.Width = bitmap.Width();
    result.Height = bitmap.Height();
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        // Only RowLen bytes of each scan line are copied, so padding between rows never enters the
        // comparison.
        result.Pixels.insert(result.Pixels.end(), row, row + bitmap.RowLen());
    }
    result.HasAlpha = bitmap.HasAlphaChannel();
    if (result.HasAlpha) {
        TIVBitmap* alpha = bitmap.AlphaChannel();
        result.AlphaFullyOpaque = alpha->FullyOpaque;
        for (int32_t y = 0; y < alpha->Height(); ++y) {
            const uint8_t* row = alpha->ScanLine(y);
            result.Alpha.insert(result.Alpha.end(), row, row + alpha->RowLen());
        }
    }
    return result;
}

std::string Difference(const TDecodeResult& a, const TDecodeResult& b) {
    std::ostringstream out;
    // The checks are ordered so that an abort mismatch hides the record and picture differences it
    // would cause.
    if (a.Aborted != b.Aborted) out << "aborted " << a.Aborted << " against " << b.Aborted;
    else if (a.Record != b.Record) out << "record\n  " << a.Record << "\nagainst\n  " << b.Record;
    else return PictureDifference(a, b);
    return out.str();
}

std::string PictureDifference(const TDecodeResult& a, const TDecodeResult& b) {
    std::ostringstream out;
    if (a.Format != b.Format || a.Width != b.Width || a.Height != b.Height)
        out << "bitmap " << a.Format << " " << a.Width << "x" << a.Height << " against " << b.Format << " " << b.Width
            << "x" << b.Height;
    else if (a.Pixels != b.Pixels) {
        // Finds the index of the first unequal byte, to point at where the two decodes part.
        size_t i = 0;
        while (i < a.Pixels.size() && a.Pixels[i] == b.Pixels[i]) ++i;
        out << "pixels differ first at byte " << i;
    } else if (a.HasAlpha != b.HasAlpha || a.AlphaFullyOpaque != b.AlphaFullyOpaque) {
        out << "alpha plane " << a.HasAlpha << "/" << a.AlphaFullyOpaque << " against " << b.HasAlpha << "/"
            << b.AlphaFullyOpaque;
    } else if (a.Alpha != b.Alpha) {
        size_t i = 0;
        while (i < a.Alpha.size() && a.Alpha[i] == b.Alpha[i]) ++i;
        out << "alpha differs first at byte " << i;
    }
    return out.str();
}

}  // namespace differential
