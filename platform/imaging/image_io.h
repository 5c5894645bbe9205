// The input/output component: the load entry that finds a file's format, opens it and hands it to
// that format's reader, with the events a caller sees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/components.h"
#include "platform/framework/streams.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/color.h"
#include "platform/imaging/image_view.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"

struct TIVFileFormatInfo;

class TImageIO : public TComponent, public TIVViewListener {
public:
    explicit TImageIO(TComponent* owner);
    ~TImageIO() override;

    bool OpenPictureFile(const std::string& FileName, bool RetryByContent);
    bool OpenPictureFileAs(const std::string& FileName, int32_t FileType);
    bool OpenPngFile(const std::string& FileName);
    bool ReadPngStream(TStream& Stream, const std::string& FileName);

    void CheckLayerBitmap();  // may raise EIVException("Active layer does not contain bitmap")
    void SignalWorkDone();
    void ReportProgress(TObject* Sender, int32_t per);
    void RefreshView();
    void FireImageLoaded();
    void ApplyDefaultDpi();
    void ClearModified(bool AllLayers);
    bool IsInWorkerThread() const;

    TImageView* AttachedView() const { return FAttachedView; }
    void SetAttachedView(TImageView* view);
    TIVBitmap* TargetBitmap() const { return FTargetBitmap; }
    bool OwnsBitmap() const { return FOwnsBitmap; }
    TIOParams& ImageParams() { return FParams; }

    TColor Background() const;
    void SetBackground(TColor color);

    bool Aborted = false;
    bool AsyncMode = false;
    TIVProgressEvent ProgressHandler;  // defaults to ReportProgress
    TIVProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    TNotifyEvent OnAcquireBitmap;
    TNotifyEvent OnPrintPage;
    bool BackgroundToView = false;
    bool AutoAdjustDPI = false;
    bool WicFastLoading = false;
    bool NativePixelFormat = false;

    // TIVViewListener
    void ViewBitmapChanged(TIVBitmap* bitmap) override;
    void ViewDestroyed() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    // The end of every road that has no loader here: nothing read, abort flag set, work done.
    bool OpenWithoutLoader();
    bool FailAttempt();
    void NoteAsyncRequest();
    bool OpenWithEntry(const TIVFileFormatInfo& entry, const std::string& FileName);
    // Reads the file through the entry's own reader procedure (the generic path).
    bool OpenWithReadProc(const TIVFileFormatInfo& entry, const std::string& FileName);
    void ReadThroughPngEntry(TStream& Stream, TIVProgressInfo& progress);
    TIVProgressInfo MakeProgressInfo();
    void TakeReadOptions();

    TImageView* FAttachedView = nullptr;
    std::unique_ptr<TIVBitmap> FOwnBitmap;
    TIVBitmap* FTargetBitmap = nullptr;
    bool FOwnsBitmap = true;
    TIOParams FParams;
    TColor FBackground = clBlack;
};
