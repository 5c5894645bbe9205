#include "platform/imaging/wic_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/framework/checked_size.h"
#include "platform/framework/exceptions.h"
#include "platform/framework/zeroed_buffer.h"
#include "platform/imaging/file_formats.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/picture_limits.h"

namespace {

// Converted rows of an alpha frame go through a work buffer of about this size before they are
// split into pixels and alpha plane.
constexpr int64_t kWorkBufferBytes = int64_t{1} << 20;

// The stream from the position it had when the reader began, which the component sees as offset
// 0 (its decoders seek back to a picture's first byte). Stream errors become failed reads: no
// exception may pass through the component's frames.
class TStreamSource final : public os::ByteSource {
public:
    explicit TStreamSource(TStream& stream) : FStream(stream), FBase(stream.Position()) {}

    int64_t Read(void* buffer, int64_t count) noexcept override {
        try {
            return FStream.Read(buffer, count);
        } catch (...) {
            return -1;
        }
    }
    // A place before the picture's first byte is refused without moving the stream.
    int64_t Seek(int64_t offset, os::SeekFrom origin) noexcept override {
        try {
            const int64_t from = origin == os::SeekFrom::Start     ? FBase
                                 : origin == os::SeekFrom::Current ? FStream.Position()
                                                                   : FStream.Size();
            int64_t target = 0;
            if (from < 0 || __builtin_add_overflow(from, offset, &target) || target < FBase) return -1;
            const int64_t position = FStream.Seek(target, TSeekOrigin::Beginning);
            return position < FBase ? -1 : position - FBase;
        } catch (...) {
            return -1;
        }
    }
    int64_t Size() noexcept override {
        try {
            const int64_t size = FStream.Size();
            return size < FBase ? -1 : size - FBase;
        } catch (...) {
            return -1;
        }
    }

private:
    TStream& FStream;
    int64_t FBase;
};

// The reasons a read ends are silent for the user but kept in the diagnostic log.
[[noreturn]] void Stop(const std::string& reason) {
    IVGlobalSettings().AppendDiagnostic("WIC read stopped: " + reason);
    throw EAbort();
}

[[noreturn]] void StopForMemory(const std::string& what) {
    IVGlobalSettings().AppendDiagnostic("WIC read stopped: no memory for " + what);
    throw EOutOfMemory();
}

int32_t DotsPerInch(double dpi) {
    // Not a resolution (missing, negative, absurd): 0, which the load entry turns into its default.
    if (!(dpi >= 0.5 && dpi < 1e6)) return 0;
    return static_cast<int32_t>(std::lround(dpi));
}

// The record's fields are signed 32-bit; the component's counts are not.
int32_t Saturated(uint32_t value) {
    return value > uint32_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

void FillParameters(const os::FrameInfo& frame, TIOParams& params) {
    params.SetFrameCount(Saturated(frame.FrameCount));
    params.Width = Saturated(frame.Width);
    params.Height = Saturated(frame.Height);
    params.SourceWidth = params.Width;
    params.SourceHeight = params.Height;
    params.SamplesPerPixel = Saturated(frame.Channels);
    params.BitsPerSample = frame.Channels > 0 ? Saturated(frame.BitsPerPixel / frame.Channels) : 0;
    params.SetDpiX(DotsPerInch(frame.DpiX));
    params.SetDpiY(DotsPerInch(frame.DpiY));
}

// The picture's memory is counted before any of it is asked for: bitmap, alpha plane, our work
// buffer, and the frame as the component holds it decoded in its own pixel format.
void EnforcePictureLimits(const os::FrameInfo& frame, const TWICFramePlan& plan, int64_t workBytes) {
    const std::string size = std::to_string(frame.Width) + " x " + std::to_string(frame.Height);
    if (frame.Width == 0 || frame.Height == 0 || frame.Width > kMaxBitmapDimension ||
        frame.Height > kMaxBitmapDimension)
        Stop("a frame of " + size + " is no picture the viewer takes");
    const auto frameBits = CheckedMul(frame.Width, frame.BitsPerPixel);
    const auto frameBytes = frameBits ? CheckedMul(int64_t((*frameBits + 7) / 8), frame.Height) : std::nullopt;
    TPictureFootprint picture;
    picture.Width = static_cast<int32_t>(frame.Width);
    picture.Height = static_cast<int32_t>(frame.Height);
    picture.Format = plan.Format;
    picture.WithAlphaPlane = plan.AlphaPlane;
    picture.WorkBufferBytes =
        frameBytes && *frameBytes <= size_t(INT64_MAX - workBytes) ? int64_t(*frameBytes) + workBytes : -1;
    const int64_t limit = IVGlobalSettings().Limits.MaxPictureBytes;
    const TPictureLimitVerdict verdict = CheckPictureLimits(picture, limit);
    if (verdict == TPictureLimitVerdict::Within) return;
    const EPictureLimitExceeded exceeded(verdict);
    IVGlobalSettings().AppendDiagnostic("WIC read stopped: " + exceeded.Message() + ": " +
                                        std::to_string(PictureBytes(picture)) + " bytes for " + size + ", at most " +
                                        std::to_string(limit));
    throw exceeded;
}

TRGB PaletteColor(uint32_t argb) {
    return TRGB{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16)};
}

TIVBitmap& AlphaPlaneOf(TIVBitmap& bitmap) {
    TIVBitmap* alpha = bitmap.AlphaChannel();
    if (!alpha) StopForMemory("the alpha plane");
    if (alpha->PixelFormat() != iv8g || alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height())
        Stop("the alpha plane does not match the bitmap");
    alpha->FullyOpaque = false;
    return *alpha;
}

void AllocateBitmap(TIVBitmap& bitmap, const os::FrameInfo& frame, const TWICFramePlan& plan) {
    const int32_t width = static_cast<int32_t>(frame.Width), height = static_cast<int32_t>(frame.Height);
    if (!bitmap.Allocate(width, height, plan.Format))
        StopForMemory("a bitmap of " + std::to_string(width) + " x " + std::to_string(height));
    const auto bits = CheckedMul(width, BitsPerPixel(plan.Format));
    // Rows are written in the layout asked for, so the bitmap must be exactly that.
    if (!bits || bitmap.PixelFormat() != plan.Format || bitmap.Width() != width || bitmap.Height() != height ||
        bitmap.RowLen() != (*bits + 7) / 8)
        Stop("the bitmap did not take the size and format asked for");
    if (plan.Format == iv8p) {
        bitmap.SetUsedPaletteSize(256);
        for (size_t i = 0; i < frame.Palette.size() && i < 256; ++i)
            bitmap.SetPaletteEntry(static_cast<int>(i), PaletteColor(frame.Palette[i]));
    }
}

void CopyRows(os::ImagingFrame& frame, os::FrameLayout layout, uint32_t first, uint32_t count, uint8_t* buffer,
              size_t stride, size_t bufferSize) {
    std::string error;
    if (!frame.CopyRows(layout, first, count, buffer, stride, bufferSize, error)) Stop(error);
}

// Each row straight into the bitmap. The bits past the last pixel of a 1-bit row are whatever the
// component left there; they are cleared, so equal pictures are equal bitmaps.
void ReadDirect(os::ImagingFrame& frame, const TWICFramePlan& plan, TIVBitmap& bitmap) {
    const int usedBits = bitmap.PixelFormat() == iv1g ? bitmap.Width() % 8 : 0;
    const uint8_t lastByteMask = uint8_t(0xFF00 >> usedBits);
    for (int32_t r = 0; r < bitmap.Height(); ++r) {
        uint8_t* row = bitmap.ScanLine(r);
        CopyRows(frame, plan.Layout, uint32_t(r), 1, row, bitmap.RowLen(), bitmap.RowLen());
        if (usedBits != 0) row[bitmap.RowLen() - 1] &= lastByteMask;
    }
}

// Bands of 4-byte pixels through the work buffer: colour to the bitmap, alpha to its plane when
// the frame has transparency.
void ReadFourBytePixels(os::ImagingFrame& frame, TIVBitmap& bitmap, int64_t bandRows, bool alphaPlane) {
    const int32_t width = bitmap.Width();
    const size_t stride = size_t(width) * 4;
    const auto bytes = CheckedMul(int64_t(stride), bandRows);
    TZeroedBuffer work;
    if (!bytes || !work.Assign(*bytes)) StopForMemory("a work buffer");
    TIVBitmap* alpha = alphaPlane ? &AlphaPlaneOf(bitmap) : nullptr;
    for (int32_t first = 0; first < bitmap.Height(); first += int32_t(bandRows)) {
        const int32_t rows = int32_t(std::min<int64_t>(bandRows, bitmap.Height() - first));
        CopyRows(frame, os::FrameLayout::Bgra32, uint32_t(first), uint32_t(rows), work.Data(), stride, *bytes);
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* source = work.Data() + size_t(r) * stride;
            uint8_t* pixels = bitmap.ScanLine(first + r);
            for (int32_t x = 0; x < width; ++x) {
                pixels[3 * x] = source[4 * x];
                pixels[3 * x + 1] = source[4 * x + 1];
                pixels[3 * x + 2] = source[4 * x + 2];
            }
            if (!alpha) continue;
            uint8_t* alphas = alpha->ScanLine(first + r);
            for (int32_t x = 0; x < width; ++x) alphas[x] = source[4 * x + 3];
        }
    }
}

// Palette indexes keep their colours in the palette; their alpha goes to the plane.
void FillIndexedAlpha(const os::FrameInfo& frame, TIVBitmap& bitmap) {
    TIVBitmap& alpha = AlphaPlaneOf(bitmap);
    for (int32_t r = 0; r < bitmap.Height(); ++r) {
        const uint8_t* indexes = bitmap.ScanLine(r);
        uint8_t* alphas = alpha.ScanLine(r);
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            alphas[x] = indexes[x] < frame.Palette.size() ? uint8_t(frame.Palette[indexes[x]] >> 24) : 255;
    }
}

}  // namespace

TWICFramePlan PlanWICFrame(const os::FrameInfo& frame, bool nativePixelFormat) {
    using os::FrameLayout;
    if (frame.OwnLayout == FrameLayout::BlackWhite) return {iv1g, FrameLayout::BlackWhite, false};
    if (nativePixelFormat) {
        switch (frame.OwnLayout) {
        case FrameLayout::Gray8: return {iv8g, FrameLayout::Gray8, false};
        case FrameLayout::Gray16: return {iv16gray, FrameLayout::Gray16, false};
        case FrameLayout::Indexed8: return {iv8p, FrameLayout::Indexed8, frame.HasAlpha};
        default: break;
        }
    }
    // Through 4-byte pixels whether or not the frame has alpha: the component converts every
    // format to those, while Wine's converter has no way to 3-byte pixels from grey, indexed or
    // 16-bit frames.
    return {iv24RGB, FrameLayout::Bgra32, frame.HasAlpha};
}

TIVWICReader::TIVWICReader(TStream& stream) : FStream(stream) {}

bool TIVWICReader::IsPngStream() {
    if (!os::ImagingComponentAvailable()) return false;
    try {
        const int64_t start = FStream.Position();
        TStreamSource source(FStream);
        const bool png = os::ImagingComponentDecodesPng(source);
        FStream.SetPosition(start);
        return png;
    } catch (const Exception&) {
        return false;
    }
}

bool TIVWICReader::Read(int32_t fileType, TIVBitmap& bitmap, TIOParams& params, TIVProgressInfo& progress) {
    bool ownAbortFlag = false;  // only for a caller that handed in no flag
    bool& aborted = progress.AbortFlag ? *progress.AbortFlag : ownAbortFlag;
    bool read = false;
    try {
        if (!os::ImagingComponentAvailable()) Stop("the imaging component is not available");
        if (params.FrameIndex < 0) Stop("there is no frame " + std::to_string(params.FrameIndex));
        TStreamSource source(FStream);
        std::string error;
        const os::Container container = fileType == kFileTypePNG ? os::Container::Png : os::Container::Any;
        const auto frame = os::ImagingFrame::Open(source, container, uint32_t(params.FrameIndex), error);
        if (!frame) Stop(error);
        const os::FrameInfo& info = frame->Info();
        FillParameters(info, params);

        const TWICFramePlan plan = PlanWICFrame(info, params.NativePixelFormat);
        const bool fourBytes = plan.Layout == os::FrameLayout::Bgra32;
        const int64_t rowsInWorkBuffer = kWorkBufferBytes / (int64_t{4} * std::max<uint32_t>(info.Width, 1));
        const int64_t bandRows = fourBytes ? std::max<int64_t>(1, std::min<int64_t>(info.Height, rowsInWorkBuffer)) : 0;
        EnforcePictureLimits(info, plan, fourBytes ? int64_t{4} * info.Width * bandRows : 0);
        AllocateBitmap(bitmap, info, plan);
        if (fourBytes) {
            ReadFourBytePixels(*frame, bitmap, bandRows, plan.AlphaPlane);
        } else {
            ReadDirect(*frame, plan, bitmap);
            if (plan.AlphaPlane) FillIndexedAlpha(info, bitmap);
        }
        read = true;
    } catch (const Exception&) {
        // The reason is in the diagnostic log; the load reports the failure through its flag.
    } catch (const std::bad_alloc&) {
        IVGlobalSettings().AppendDiagnostic("WIC read stopped: out of memory");
    }
    if (!read) aborted = true;
    if (progress.ProgressCallback) {
        try {
            progress.ProgressCallback(nullptr, 100);
        } catch (const Exception&) {
            aborted = true;
            read = false;
        }
    }
    return read;
}

bool ReadWICPicture(TStream& stream, int32_t fileType, TIVBitmap& bitmap, TIOParams& params,
                    TIVProgressInfo& progress, bool) {
    return TIVWICReader(stream).Read(fileType, bitmap, params, progress);
}
