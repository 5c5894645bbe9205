#include "image_io.h"

#include "platform/framework/exceptions.h"
#include "platform/imaging/file_formats.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/layers.h"
#include "platform/imaging/wide_file_stream.h"
#include "platform/os/ansi_code_page.h"

namespace {

constexpr const char* kNoBitmapMessage = "Active layer does not contain bitmap";
// Media files the platform would hand to its media player when no registry entry claims them.
constexpr const char* kMediaFilter = "*.MPE;*.MPG;*.MPEG;*.WMV";

bool IsImageLayer(const TIVLayer* layer) {
    return dynamic_cast<const TIVImageLayer*>(layer) != nullptr;
}

// Puts AsyncMode back on every way out of a load attempt, exceptions included.
class TAsyncModeGuard {
public:
    explicit TAsyncModeGuard(bool& mode) : FMode(mode), FSaved(mode) {}
    ~TAsyncModeGuard() { FMode = FSaved; }
    TAsyncModeGuard(const TAsyncModeGuard&) = delete;
    TAsyncModeGuard& operator=(const TAsyncModeGuard&) = delete;

private:
    bool& FMode;
    bool FSaved;
};

// The name as the narrow code page gives it back (unchanged where that code page is UTF-8).
std::string ToAnsiCodePage(const std::string& name) {
    return os::ThroughAnsiCodePage(name);
}

}  // namespace

TImageIO::TImageIO(TComponent* owner)
    : TComponent(owner), FOwnBitmap(std::make_unique<TIVBitmap>()), FTargetBitmap(FOwnBitmap.get()) {
    ProgressHandler = [this](TObject* sender, int32_t per) { ReportProgress(sender, per); };
}

TImageIO::~TImageIO() {
    if (FAttachedView) FAttachedView->RemoveListener(this);
}

// ---------------------------------------------------------------------------------------------
// Attachment to a view

void TImageIO::SetAttachedView(TImageView* view) {
    if (view == FAttachedView) return;
    if (FAttachedView) {
        FAttachedView->RemoveListener(this);
        FAttachedView->RemoveFreeNotification(this);
        RemoveFreeNotification(FAttachedView);
        FAttachedView = nullptr;
    }
    if (view) {
        FAttachedView = view;
        view->AddListener(this);
        FreeNotification(view);
        FOwnBitmap.reset();
        FOwnsBitmap = false;
        FTargetBitmap = view->CurrentBitmap();
    } else {
        FOwnBitmap = std::make_unique<TIVBitmap>();
        FOwnsBitmap = true;
        FTargetBitmap = FOwnBitmap.get();
    }
}

void TImageIO::ViewBitmapChanged(TIVBitmap* bitmap) {
    if (FAttachedView) FTargetBitmap = bitmap;
}

// The view's layers and bitmaps are going away with it: nothing is left to load into.
void TImageIO::ViewDestroyed() {
    FAttachedView = nullptr;
    FTargetBitmap = nullptr;
}

void TImageIO::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component != nullptr && component == FAttachedView) ViewDestroyed();
}

TColor TImageIO::Background() const {
    return FAttachedView ? FAttachedView->Background() : FBackground;
}

void TImageIO::SetBackground(TColor color) {
    FBackground = color;
    if (BackgroundToView && FAttachedView) FAttachedView->SetBackground(color);
}

// ---------------------------------------------------------------------------------------------
// The load entry

bool TImageIO::OpenPictureFile(const std::string& FileName, bool RetryByContent) {
    Aborted = true;
    bool result = false;
    int32_t contentType = kFileTypeNone;
    if (URLKind(FileName) != 0) return OpenWithoutLoader();
    const int32_t firstType =
        LowerCase(ExtractFileExt(FileName)) == ".avi" ? kFileTypeAVI : FileTypeFromExtension(FileName);
    if (firstType != kFileTypeNone) result = OpenPictureFileAs(FileName, firstType);
    if (!result && RetryByContent) {
        contentType = DetectFileType(FileName, 0);
        if (contentType != firstType) result = OpenPictureFileAs(FileName, contentType);
    }
    if (firstType == kFileTypeNone && (!RetryByContent || contentType == kFileTypeNone)) SignalWorkDone();
    return result;
}

bool TImageIO::OpenPictureFileAs(const std::string& FileName, int32_t FileType) {
    TAsyncModeGuard asyncModeGuard(AsyncMode);
    // With a view attached, a current layer without a bitmap is CheckLayerBitmap's to settle.
    if (!FTargetBitmap && !FAttachedView) return false;
    if (FileName.empty()) return FailAttempt();
    if (URLKind(FileName) != 0) return OpenWithoutLoader();
    if (FileType == kFileTypeNone) FileType = DetectFileType(FileName, 0);
    if (FileType == kFileTypeNone) return FailAttempt();
    if (FileType != kFileTypeLayers) CheckLayerBitmap();
    if (FileType == kFileTypeAVI) return OpenWithoutLoader();
    const TIVFileFormatInfo* entry = FindFormatByType(FileType);
    if (!entry) {
        // Media files end like the other formats without a loader; unregistered types simply fail.
        if (ExtensionMatchesFilter(ExtractFileExt(FileName), kMediaFilter)) return OpenWithoutLoader();
        return FailAttempt();
    }
    NoteAsyncRequest();
    return OpenWithEntry(*entry, FileName);
}

// A view loading asynchronously into its background layer marks the attempt as asynchronous; the
// load itself still runs on the calling thread.
void TImageIO::NoteAsyncRequest() {
    if (FAttachedView && FAttachedView->AsyncLoading && FAttachedView->LayersCurrent() == 0) {
        Aborted = true;
        AsyncMode = true;
    }
}

// The road of a registered format: PNG has its reader here, a few formats their entry's reader
// procedure, every other format no loader.
bool TImageIO::OpenWithEntry(const TIVFileFormatInfo& entry, const std::string& FileName) {
    if (!entry.BuiltIn) return OpenWithReadProc(entry, FileName);
    switch (entry.FormatType) {
    case kFileTypePNG: return OpenPngFile(FileName);
    case kFileTypePostScript:
    case kFileTypePDF:
    case kFileTypeRawBitmap:
    case kFileTypeSVG: return OpenWithReadProc(entry, FileName);
    default: return OpenWithoutLoader();
    }
}

// An attempt that found nothing to read: abort flag set, work done.
bool TImageIO::FailAttempt() {
    Aborted = true;
    SignalWorkDone();
    return false;
}

bool TImageIO::OpenPngFile(const std::string& FileName) {
    CheckLayerBitmap();
    Aborted = true;
    TIVWideFileStream stream(FileName, kFileOpenReadShareDenyWrite);
    return ReadPngStream(stream, ToAnsiCodePage(FileName));
}

bool TImageIO::ReadPngStream(TStream& Stream, const std::string& FileName) {
    Aborted = false;
    TakeReadOptions();
    TIVProgressInfo progress = MakeProgressInfo();
    bool result = false;
    try {
        CheckLayerBitmap();
        if (FTargetBitmap) {
            FParams.ClearMetadata();
            FParams.PngBackgroundColor = TColorToTRGB(Background());
            FTargetBitmap->DropAlphaChannel();
            ReadThroughPngEntry(Stream, progress);
            ApplyDefaultDpi();
            FParams.LoadedFileName = FileName;
            FParams.LoadedFileType = kFileTypePNG;
            SetBackground(TRGBToTColor(FParams.PngBackgroundColor));
            RefreshView();
            ClearModified(false);
        }
    } catch (...) {
        // A load that ends in an exception did not succeed; the caller still gets its end events.
        Aborted = true;
        FireImageLoaded();
        SignalWorkDone();
        throw;
    }
    result = !Aborted;
    FireImageLoaded();
    SignalWorkDone();
    return result;
}

// The PNG entry's reader is whatever the PNG layer installed at start; without it nothing is read.
void TImageIO::ReadThroughPngEntry(TStream& Stream, TIVProgressInfo& progress) {
    const TIVFileFormatInfo* entry = FindFormatByType(kFileTypePNG);
    if (!entry || !entry->ReadProc) {
        Aborted = true;
        return;
    }
    entry->ReadProc(Stream, *FTargetBitmap, FParams, progress, false);
}

// The component's reading properties reach the readers through the parameter record, afresh for
// every load.
void TImageIO::TakeReadOptions() {
    FParams.NativePixelFormat = NativePixelFormat;
}

TIVProgressInfo TImageIO::MakeProgressInfo() {
    TIVProgressInfo progress;
    progress.ProgressCallback = ProgressHandler;
    progress.Sender = this;
    progress.AbortFlag = &Aborted;
    return progress;
}

// Network names, video, media and formats without a loader end here: nothing is read.
bool TImageIO::OpenWithoutLoader() {
    Aborted = true;
    FParams.ClearMetadata();
    FParams.LoadedFileName.clear();
    FParams.LoadedFileType = kFileTypeNone;
    SignalWorkDone();
    return false;
}

bool TImageIO::OpenWithReadProc(const TIVFileFormatInfo& entry, const std::string& FileName) {
    if (!entry.ReadProc) return OpenWithoutLoader();
    Aborted = true;
    FParams.ClearMetadata();
    FParams.LoadedFileName.clear();
    FParams.LoadedFileType = kFileTypeNone;
    TIVWideFileStream stream(FileName, kFileOpenReadShareDenyWrite);
    TIVProgressInfo progress = MakeProgressInfo();
    TakeReadOptions();
    Aborted = false;
    try {
        entry.ReadProc(stream, *FTargetBitmap, FParams, progress, false);
    } catch (...) {
        Aborted = true;
        SignalWorkDone();
        throw;
    }
    const bool result = !Aborted;
    if (result) {
        FParams.LoadedFileName = ToAnsiCodePage(FileName);
        FParams.LoadedFileType = entry.FormatType;
    }
    SignalWorkDone();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Steps around a load

void TImageIO::CheckLayerBitmap() {
    if (FAttachedView) {
        if (!IsImageLayer(FAttachedView->CurrentLayer())) FAttachedView->SetLayersCurrent(0);
        if (!IsImageLayer(FAttachedView->CurrentLayer())) throw EIVException(kNoBitmapMessage);
        FTargetBitmap = FAttachedView->CurrentBitmap();
        return;
    }
    if (!FTargetBitmap) throw EIVException(kNoBitmapMessage);
}

void TImageIO::SignalWorkDone() {
    if (ProgressHandler) ProgressHandler(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

void TImageIO::ReportProgress(TObject* Sender, int32_t per) {
    if (OnProgress) OnProgress(Sender, per);
}

void TImageIO::RefreshView() {
    if (!FAttachedView) return;
    FAttachedView->ImageReplaced();
    FAttachedView->NotifyImageChanged(0);
}

void TImageIO::FireImageLoaded() {
    if (FAttachedView && FAttachedView->Parent() && FAttachedView->OnImageLoaded) FAttachedView->OnImageLoaded(this);
}

void TImageIO::ApplyDefaultDpi() {
    const TIVGlobalSettings& settings = IVGlobalSettings();
    if (FParams.DpiX() < 2) FParams.SetDpiX(settings.DefaultDpiX);
    if (FParams.DpiY() < 2) FParams.SetDpiY(settings.DefaultDpiY);
}

void TImageIO::ClearModified(bool AllLayers) {
    if (FTargetBitmap) FTargetBitmap->Modified = false;
    if (FAttachedView && (AllLayers || FAttachedView->LayersCount() == 1)) FAttachedView->Modified = false;
}

bool TImageIO::IsInWorkerThread() const {
    return false;  // loads never start worker threads on this platform
}
