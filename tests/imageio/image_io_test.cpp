// The input/output component around a PNG read: the order of its steps and events, what it hands
// the reader, what it does with the reader's results, and its attachment to the view.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/framework/exceptions.h"
#include "platform/imaging/file_formats.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/wide_file_stream.h"
#include "png/png_reader.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_files.h"
#include "view_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 4 x 3 picture most tests write to "Btn.png"; colour type 2 is plain RGB in the PNG
// standard, so the file carries no transparency.
fixture::PngRecipe SmallPicture() {
    fixture::PngRecipe picture;
    picture.width = 4;
    picture.height = 3;
    picture.colorType = 2;
    return picture;
}

// True while some holder keeps the file from being written (the stream does while it is open).
bool FileIsLocked(const std::string& name) { return testfs::HeldByAnother(name); }

// A reader for the PNG entry that lets a test look at the moment of the read, then reads for real.
std::function<void(TStream&, TIVBitmap&, TIOParams&, TIVProgressInfo&)> gBeforeRead;
// Called with the read's parameter record right after the real decoder returns, so a test can
// alter what the component does with the reader's results.
std::function<void(TIOParams&)> gAfterRead;

// Installed as the PNG reader by WatchReads: it runs the before-hook at the moment of the read,
// decodes for real, then runs the after-hook. Either hook may be empty.
void WatchedReader(TStream& stream, TIVBitmap& bitmap, TIOParams& params, TIVProgressInfo& progress,
                   bool parametersOnly) {
    if (gBeforeRead) gBeforeRead(stream, bitmap, params, progress);
    DecodePngStream(stream, bitmap, params, progress, parametersOnly);
    if (gAfterRead) gAfterRead(params);
}

// Each test starts and ends with the stock PNG support registered, so a WatchReads swap does not
// outlive its test.
class ImageIOTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterPngSupport(); }
    // Clears the hooks before re-registering the stock reader so no lambda keeps pointers into a
    // finished test's locals. It also puts both default resolutions back to 300, because the
    // resolution table changes them per row.
    void TearDown() override {
        gBeforeRead = nullptr;
        gAfterRead = nullptr;
        RegisterPngSupport();
        IVGlobalSettings().DefaultDpiX = 300;
        IVGlobalSettings().DefaultDpiY = 300;
    }
    // Replaces only the reader of the PNG entry and keeps the probe from the format registered
    // under type 8, so detection by content still works while reads pass through WatchedReader.
    void WatchReads() { ASSERT_TRUE(InstallFormatHandlers(kFileTypePNG, &WatchedReader, FindFormatByType(8)->ProbeFunc)); }

    TScratchDir FDir;
};

// Follows one load from a sound file through every step and checks what each step can see at the
// moment it runs.
TEST_F(ImageIOTest, SoundLoadRunsItsStepsInOrder) {
    fixture::WriteFile("Btn.png", fixture::Encode(SmallPicture()));
    TViewHarness view;
    TImageIO& io = view.IO();
    // The harness starts with layer 1 current, so this is the bitmap the load must fill.
    TIVBitmap& target = view.LayerBitmap(1);
    ASSERT_NE(target.AlphaChannel(), nullptr);  // left over from "an earlier load"
    // Stale state from before the load: the keywords and strings must be emptied before the read,
    // while the old file name must survive until after it.
    target.Modified = true;
    io.ImageParams().PngTextKeywords = {"stale"};
    io.ImageParams().PngTextStrings = {"text"};
    io.ImageParams().LoadedFileName = "old.png";
    // Hooks installed after the stale state is set, so only the load itself is observed.
    WatchReads();

    bool readerSawOpenFile = false;
    gBeforeRead = [&](TStream& stream, TIVBitmap& bitmap, TIOParams& params, TIVProgressInfo& progress) {
        view.Events.push_back({"read", &io, 0});
        // The reader must get the component's own file stream on the given name, not a copy in
        // memory.
        auto* file = dynamic_cast<TIVWideFileStream*>(&stream);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->FileName(), "Btn.png");
        readerSawOpenFile = FileIsLocked("Btn.png");
        EXPECT_EQ(&bitmap, &target);
        EXPECT_FALSE(bitmap.HasAlphaChannel());
        EXPECT_TRUE(params.PngTextKeywords.empty());
        EXPECT_TRUE(params.PngTextStrings.empty());
        EXPECT_EQ(params.PngBackgroundColor, (TRGB{0, 0, 0}));
        // The progress record must point back at the component and its abort flag, and carry a
        // callback, so the reader's percentages reach OnProgress.
        EXPECT_EQ(progress.Sender, &io);
        EXPECT_EQ(progress.AbortFlag, &io.Aborted);
        EXPECT_TRUE(static_cast<bool>(progress.ProgressCallback));
        EXPECT_FALSE(io.Aborted);
        EXPECT_EQ(params.LoadedFileName, "old.png");
    };
    // Steps after the reader, seen from the view's change event (RefreshView) and OnImageLoaded.
    std::optional<int32_t> dpiAtRefresh;
    std::optional<std::string> nameAtRefresh;
    std::optional<bool> modifiedAtRefresh, modifiedAtLoaded;
    // The view's change notification marks the refresh step. The values captured here show which
    // steps have already run by then.
    view.View().OnImageChange = [&](TObject* sender, int32_t source) {
        view.Events.push_back({"changed", sender, source});
        dpiAtRefresh = io.ImageParams().DpiX();
        nameAtRefresh = io.ImageParams().LoadedFileName;
        modifiedAtRefresh = target.Modified;
    };
    // OnImageLoaded comes after the refresh. Comparing the modified mark here with the one at the
    // refresh places ClearModified between the two.
    view.View().OnImageLoaded = [&](TObject* sender) {
        view.Events.push_back({"loaded", sender, 0});
        modifiedAtLoaded = target.Modified;
    };
    // Resolutions 0 and 1 are both below two, so the component's default step must replace them.
    // The expected 300 is the value TearDown restores.
    gAfterRead = [&](TIOParams& params) {
        target.Modified = true;  // what writing the rows would mean to a bitmap that tracks it
        params.SetDpiX(0);
        params.SetDpiY(1);
    };

    // The second argument allows a retry by content. It is not needed here because the file is a
    // real PNG under its own extension.
    EXPECT_TRUE(io.OpenPictureFile("Btn.png", true));
    EXPECT_FALSE(io.Aborted);
    EXPECT_TRUE(readerSawOpenFile);
    // Checked after the call returns, so a stream left open by any path out of the load shows up
    // here.
    EXPECT_FALSE(FileIsLocked("Btn.png")) << "the stream was not closed";

    // read, the reader's progress, the view's refresh, OnImageLoaded, 100 percent, OnFinishWork.
    const auto names = view.Names();
    // Five is the least possible: "read", at least one progress report of the reader's own, then
    // the four-event tail.
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names.front(), "read");
    // The last four events must be the refresh, OnImageLoaded, the 100 percent of SignalWorkDone
    // and OnFinishWork, in that order.
    const std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"changed", "loaded", "progress", "finish"}));
    // Everything between the first event and the tail must be the reader's own progress reports.
    for (size_t i = 1; i + 4 < names.size(); ++i) EXPECT_EQ(names[i], "progress") << i;
    EXPECT_GE(view.Count("progress"), 2) << "the reader reported no progress of its own";
    // Index size-4 is the "changed" event; its source value must be 0.
    EXPECT_EQ(view.Events[names.size() - 4].Value, 0) << "change source";
    // Index size-2 is the final progress report, which must carry 100.
    EXPECT_EQ(view.Events[names.size() - 2].Value, 100);
    for (const TRecordedEvent& e : view.Events)
        EXPECT_EQ(e.Sender, e.Name == "changed" ? static_cast<TObject*>(&view.View()) : &io) << e.Name;

    // ApplyDefaultDpi and the stored name come before the refresh; ClearModified after it.
    EXPECT_EQ(dpiAtRefresh, 300);
    EXPECT_EQ(nameAtRefresh, "Btn.png");
    // The bitmap was still marked modified at the refresh, but no longer at OnImageLoaded.
    EXPECT_EQ(modifiedAtRefresh, true);
    EXPECT_EQ(modifiedAtLoaded, false);
    EXPECT_EQ(io.ImageParams().DpiX(), 300);
    EXPECT_EQ(io.ImageParams().DpiY(), 300);
    // Type 8 is the type the probe came from in WatchReads.
    EXPECT_EQ(io.ImageParams().LoadedFileType, 8);
    EXPECT_EQ(target.Width(), 4);
    EXPECT_EQ(target.Height(), 3);
}

// Rows pair a resolution chunk with the default settings. With no chunk, or a value under two dots
// per inch, the defaults win. Example: 2835 pixels per metre is 2835 x 0.0254 = 72.009, which is
// kept as 72.
TEST_F(ImageIOTest, ResolutionsBelowTwoBecomeTheDefaults) {
    struct Row {
        std::optional<uint32_t> pixelsPerMetre;  // none: no resolution chunk
        int32_t defaultDpi;
        int32_t dpi;
    };
    // 39 pixels per metre gives 0.99 dpi and 78 gives 1.98 dpi. Per the row comments these read as
    // 1 and 2, so only the first falls back to the default.
    const Row rows[] = {
        {std::nullopt, 300, 300}, {std::nullopt, 150, 150}, {2835, 300, 72},
        {39, 300, 300},  // 0.99 dpi reads as 1
        {78, 300, 2},    // 1.98 dpi reads as 2 and stays
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pixelsPerMetre ? std::to_string(*r.pixelsPerMetre) : "no pHYs");
        fixture::PngRecipe picture = SmallPicture();
        picture.physX = r.pixelsPerMetre;
        picture.physY = r.pixelsPerMetre;
        fixture::WriteFile("Btn.png", fixture::Encode(picture));
        IVGlobalSettings().DefaultDpiX = r.defaultDpi;
        IVGlobalSettings().DefaultDpiY = r.defaultDpi;
        TViewHarness view;
        // 55 is preset so that each row shows the load replacing whatever the record held before.
        view.IO().ImageParams().SetDpiX(55);
        view.IO().ImageParams().SetDpiY(55);
        EXPECT_TRUE(view.IO().OpenPictureFile("Btn.png", true));
        EXPECT_EQ(view.IO().ImageParams().DpiX(), r.dpi);
        EXPECT_EQ(view.IO().ImageParams().DpiY(), r.dpi);
    }
}

// Without a background chunk, the view's colour becomes the PNG background; a system colour is
// resolved first. The view's own colour changes only when BackgroundToView is set.
TEST_F(ImageIOTest, TheViewsBackgroundIsTheDefaultBackgroundAndStaysTheViews) {
    struct Row {
        const char* label;
        TColor viewBackground;
        std::optional<std::vector<uint16_t>> bkgd;  // r, g, b
        bool backgroundToView;
        TRGB pngBackground;
        TColor viewAfter;
    };
    // TRGB lists blue, green, red. For the chunk (r 10, g 20, b 30) that gives TRGB{30, 20, 10},
    // and the view colour 0x1E140A holds those same bytes: 0x1E = 30, 0x14 = 20, 0x0A = 10.
    const Row rows[] = {
        {"black view, no chunk", clBlack, std::nullopt, false, TRGB{0, 0, 0}, clBlack},
        {"coloured view, no chunk", 0x336699, std::nullopt, false, TRGB{0x33, 0x66, 0x99}, 0x336699},
        {"system colour view, no chunk", clBtnFace, std::nullopt, false, TRGB{0xF0, 0xF0, 0xF0}, clBtnFace},
        {"background chunk", clBlack, std::vector<uint16_t>{10, 20, 30}, false, TRGB{30, 20, 10}, clBlack},
        {"background chunk handed to the view", clBlack, std::vector<uint16_t>{10, 20, 30}, true, TRGB{30, 20, 10},
         0x1E140A},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        fixture::PngRecipe picture = SmallPicture();
        picture.bkgd = r.bkgd;
        fixture::WriteFile("Btn.png", fixture::Encode(picture));
        TViewHarness view;
        view.View().SetBackground(r.viewBackground);
        view.IO().BackgroundToView = r.backgroundToView;
        EXPECT_TRUE(view.IO().OpenPictureFile("Btn.png", true));
        EXPECT_EQ(view.IO().ImageParams().PngBackgroundColor, r.pngBackground);
        EXPECT_EQ(view.View().Background(), r.viewAfter);
    }
}

// Appending a shape layer makes layer 2 current but gives it no bitmap. The load must then switch
// to layer 0 and leave layer 1's 1 x 1 bitmap alone.
TEST_F(ImageIOTest, ACurrentLayerWithoutBitmapFallsBackToTheFirstLayer) {
    fixture::WriteFile("Btn.png", fixture::Encode(SmallPicture()));
    TViewHarness view;
    view.View().AppendLayer(ivlkShape, -1, -1, 0, 0);
    ASSERT_EQ(view.View().LayersCurrent(), 2);
    EXPECT_TRUE(view.IO().OpenPictureFile("Btn.png", true));
    EXPECT_EQ(view.View().LayersCurrent(), 0);
    EXPECT_EQ(view.IO().TargetBitmap(), &view.LayerBitmap(0));
    EXPECT_EQ(view.LayerBitmap(0).Width(), 4);
    EXPECT_EQ(view.LayerBitmap(1).Width(), 1);
}

// Attaching a view gives up the component's own bitmap. Once that view is destroyed, no target
// remains.
TEST_F(ImageIOTest, WithoutATargetBitmapNothingIsOpenedAndNothingFires) {
    fixture::WriteFile("Btn.png", fixture::Encode(SmallPicture()));
    TImageIO io(nullptr);
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    {
        TImageView view(nullptr);
        io.SetAttachedView(&view);
        EXPECT_FALSE(io.OwnsBitmap());
        EXPECT_EQ(io.TargetBitmap(), view.CurrentBitmap());
    }
    // The view and its bitmaps are gone.
    EXPECT_EQ(io.AttachedView(), nullptr);
    EXPECT_EQ(io.TargetBitmap(), nullptr);
    // CheckLayerBitmap must raise with this exact message when there is no target bitmap.
    try {
        io.CheckLayerBitmap();
        ADD_FAILURE() << "no EIVException";
    } catch (const EIVException& e) {
        EXPECT_EQ(e.Message(), "Active layer does not contain bitmap");
    }
    io.Aborted = false;
    // The file must not stay locked after the raise, and no finish event may fire on any of these
    // failures.
    EXPECT_THROW(io.OpenPngFile("Btn.png"), EIVException);
    EXPECT_FALSE(FileIsLocked("Btn.png"));
    EXPECT_FALSE(io.OpenPictureFile("Btn.png", true));
    EXPECT_TRUE(io.Aborted);
    EXPECT_EQ(finished, 0);
}

// With no view attached, the component loads into a bitmap it owns. Its own background colour
// 0x0000FF, pure red, becomes TRGB{0, 0, 0xFF}.
TEST_F(ImageIOTest, WithoutAViewTheComponentLoadsIntoItsOwnBitmap) {
    fixture::WriteFile("Btn.png", fixture::Encode(SmallPicture()));
    TImageIO io(nullptr);
    EXPECT_TRUE(io.OwnsBitmap());
    ASSERT_NE(io.TargetBitmap(), nullptr);
    int finished = 0;
    io.OnFinishWork = [&](TObject* sender) {
        EXPECT_EQ(sender, &io);
        ++finished;
    };
    io.SetBackground(0x0000FF);
    EXPECT_TRUE(io.OpenPictureFile("Btn.png", true));
    EXPECT_EQ(io.TargetBitmap()->Width(), 4);
    EXPECT_EQ(io.ImageParams().PngBackgroundColor, (TRGB{0, 0, 0xFF}));
    EXPECT_EQ(finished, 1);
}

// The component's property decides every load, whatever the record held before it.
TEST_F(ImageIOTest, NativePixelFormatOfTheComponentDecidesTheLayoutOfEachLoad) {
    // Colour type 0 is greyscale, so the native layout is 8-bit grey and the converted one is
    // 24-bit RGB.
    fixture::PngRecipe grey = SmallPicture();
    grey.colorType = 0;
    fixture::WriteFile("grey.png", fixture::Encode(grey));
    TImageIO io(nullptr);
    const struct {
        bool property;
        bool recordBefore;
        TIVPixelFormat format;
    } loads[] = {{true, false, iv8g}, {false, true, iv24RGB}, {true, true, iv8g}, {false, false, iv24RGB}};
    for (const auto& load : loads) {
        SCOPED_TRACE(std::string("property ") + (load.property ? "true" : "false"));
        // The record's flag is set to the opposite in two of the four loads. It must still end
        // equal to the component's property, which alone picks the layout.
        io.NativePixelFormat = load.property;
        io.ImageParams().NativePixelFormat = load.recordBefore;
        ASSERT_TRUE(io.OpenPictureFile("grey.png", true));
        EXPECT_EQ(io.TargetBitmap()->PixelFormat(), load.format);
        EXPECT_EQ(io.ImageParams().NativePixelFormat, load.property);
    }
}

// The target is not fixed at attach time: it tracks the current layer, including a newly appended
// image layer, which becomes current at index 2.
TEST_F(ImageIOTest, TheTargetFollowsTheViewsCurrentLayer) {
    TViewHarness view;
    TImageIO& io = view.IO();
    EXPECT_FALSE(io.OwnsBitmap());
    EXPECT_EQ(io.AttachedView(), &view.View());
    EXPECT_EQ(io.TargetBitmap(), &view.LayerBitmap(1));
    view.View().SetLayersCurrent(0);
    EXPECT_EQ(io.TargetBitmap(), &view.LayerBitmap(0));
    view.View().AppendLayer(ivlkImage, -1, -1, 0, 0);
    EXPECT_EQ(io.TargetBitmap(), &view.LayerBitmap(2));
}

// The target bitmap's mark is always cleared. The view's mark is cleared only when all layers are
// asked for or the view has a single layer.
TEST_F(ImageIOTest, ClearModifiedClearsTheViewsMarkOnlyForAllLayersOrASingleLayer) {
    struct Row {
        bool singleLayer;
        bool allLayers;
        bool viewModifiedAfter;
    };
    const Row rows[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.singleLayer) + std::to_string(r.allLayers));
        TViewHarness view;
        if (r.singleLayer) {
            // Removing the selected layer 1 leaves only layer 0, the single-layer case.
            view.View().Layer(1)->Selected = true;
            view.View().RemoveSelectedLayers();
            ASSERT_EQ(view.View().LayersCount(), 1);
        }
        view.IO().TargetBitmap()->Modified = true;
        view.View().Modified = true;
        view.IO().ClearModified(r.allLayers);
        EXPECT_FALSE(view.IO().TargetBitmap()->Modified);
        EXPECT_EQ(view.View().Modified, r.viewModifiedAfter);
    }
}

// The load turns asynchronous mode on for the read and must hand back the caller's setting whether
// it loads normally or the reader raises.
TEST_F(ImageIOTest, AsyncModeIsRestoredOnEveryWayOut) {
    fixture::WriteFile("Btn.png", fixture::Encode(SmallPicture()));
    WatchReads();
    std::optional<bool> asyncDuringRead;
    struct Row {
        const char* label;
        bool callerAsyncMode;
        bool external;  // the reader raises
        bool asyncDuringRead;
    };
    const Row rows[] = {
        {"loads normally", false, false, true},
        {"reader raises", false, true, true},
        {"caller's own mode kept", true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        TViewHarness view;
        view.View().AsyncLoading = true;
        view.View().SetLayersCurrent(0);  // asynchronous loading applies to the first layer only
        TImageIO& io = view.IO();
        io.AsyncMode = r.callerAsyncMode;
        asyncDuringRead.reset();
        gBeforeRead = [&](TStream&, TIVBitmap&, TIOParams&, TIVProgressInfo&) { asyncDuringRead = io.AsyncMode; };
        // Restored right after the call so that later rows and tests get the resolved decoder
        // again.
        const uint8_t savedEngine = IVGlobalSettings().ResolvedPngDecoder;
        // Selecting the external engine makes the read raise EIVPNGException, the raising path of
        // this table.
        if (r.external) IVGlobalSettings().ResolvedPngDecoder = kPngDecoderExternal;
        if (r.external) {
            EXPECT_THROW(io.OpenPictureFile("Btn.png", true), EIVPNGException);
        } else {
            EXPECT_TRUE(io.OpenPictureFile("Btn.png", true));
        }
        IVGlobalSettings().ResolvedPngDecoder = savedEngine;
        EXPECT_EQ(asyncDuringRead, r.asyncDuringRead);
        EXPECT_EQ(io.AsyncMode, r.callerAsyncMode);
        EXPECT_FALSE(io.IsInWorkerThread());
    }
}

// The stored name is exactly the string passed in, UTF-8 bytes included, since a memory stream has
// no file name of its own.
TEST_F(ImageIOTest, ReadPngStreamReadsAnyStreamAndStoresTheNameItIsGiven) {
    TViewHarness view;
    TMemoryStream stream(fixture::Encode(SmallPicture()));
    EXPECT_TRUE(view.IO().ReadPngStream(stream, "memory \xC3\xA4.png"));
    EXPECT_EQ(view.IO().ImageParams().LoadedFileName, "memory \xC3\xA4.png");
    EXPECT_EQ(view.IO().ImageParams().LoadedFileType, 8);
    EXPECT_EQ(view.LayerBitmap(1).Width(), 4);
    EXPECT_EQ(view.Count("loaded"), 1);
    EXPECT_EQ(view.Count("finish"), 1);

    // Nine bytes that are not a PNG: the read fails, yet OnImageLoaded and OnFinishWork still
    // fire, taking the totals to 2.
    TMemoryStream garbage(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_FALSE(view.IO().ReadPngStream(garbage, "garbage"));
    EXPECT_TRUE(view.IO().Aborted);
    // A failed read still stores the name and type and ends with both events.
    EXPECT_EQ(view.IO().ImageParams().LoadedFileName, "garbage");
    EXPECT_EQ(view.Count("loaded"), 2);
    EXPECT_EQ(view.Count("finish"), 2);
}

TEST_F(ImageIOTest, APictureWithTransparencyGetsAnAlphaChannelAndOneWithoutLosesTheOldOne) {
    fixture::PngRecipe withAlpha = SmallPicture();
    // Colour type 6 is RGB with alpha, so this picture keeps an alpha channel. The plain RGB one
    // must drop the channel left on the layer.
    withAlpha.colorType = 6;
    struct Row {
        fixture::PngRecipe picture;
        bool alpha;
    };
    for (const Row& r : {Row{withAlpha, true}, Row{SmallPicture(), false}}) {
        fixture::WriteFile("Btn.png", fixture::Encode(r.picture));
        TViewHarness view;
        ASSERT_NE(view.LayerBitmap(1).AlphaChannel(), nullptr);
        EXPECT_TRUE(view.IO().OpenPictureFile("Btn.png", true));
        EXPECT_EQ(view.LayerBitmap(1).HasAlphaChannel(), r.alpha) << r.picture.colorType;
    }
}

// Types without a loader end alike: the abort flag set, one finish, the layer untouched. Most
// clear the loaded name and type; the HD Photo row keeps the previous ones. A missing raw file
// raises instead, before any finish.
TEST_F(ImageIOTest, OpenPictureFileAsEndsEveryTypeWithoutALoaderTheSameWay) {
    fixture::WriteFile("Btn.png", fixture::Encode(SmallPicture()));
    struct Row {
        const char* label;
        int32_t type;
        const char* name;
        bool raises;  // EFOpenError
        bool result;
        int finish;
        const char* loadedName;  // "previous": untouched
        int32_t loadedType;
    };
    const Row rows[] = {
        {"raw bitmap: the empty reader reads nothing", 21, "Btn.png", false, false, 1, "", 0},
        {"raw bitmap, missing file", 21, "missing.raw", true, false, 0, "", 0},
        {"TIFF: no loader", 1, "Btn.png", false, false, 1, "", 0},
        {"layer file: no loader", 26, "Btn.png", false, false, 1, "", 0},
        {"HD Photo: no entry without WIC", 29, "Btn.png", false, false, 1, "previous", 9},
        {"video", 15, "Btn.png", false, false, 1, "", 0},
        {"type found by content", 0, "Btn.png", false, true, 1, "Btn.png", 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        TViewHarness view;
        TImageIO& io = view.IO();
        io.ImageParams().LoadedFileName = "previous";
        io.ImageParams().LoadedFileType = 9;
        io.Aborted = r.result;
        if (r.raises) {
            EXPECT_THROW(io.OpenPictureFileAs(r.name, r.type), EFOpenError);
        } else {
            EXPECT_EQ(io.OpenPictureFileAs(r.name, r.type), r.result);
        }
        EXPECT_EQ(io.Aborted, !r.result);
        EXPECT_EQ(view.Count("finish"), r.finish);
        EXPECT_EQ(io.ImageParams().LoadedFileName, r.loadedName);
        EXPECT_EQ(io.ImageParams().LoadedFileType, r.loadedType);
        // A width of 1 means the harness's own bitmap was left in place.
        EXPECT_EQ(view.LayerBitmap(1).Width(), r.result ? 4 : 1);
    }
}

// A view with no parent gets no OnImageLoaded; once parented, the event fires with the component
// as sender.
TEST_F(ImageIOTest, ImageLoadedFiresOnlyForAViewInsideAParent) {
    fixture::WriteFile("Btn.png", fixture::Encode(SmallPicture()));
    TImageView view(nullptr);
    TObject* loadedSender = nullptr;
    int loaded = 0;
    view.OnImageLoaded = [&](TObject* sender) {
        loadedSender = sender;
        ++loaded;
    };
    TImageIO* io = view.InputOutput();
    EXPECT_TRUE(io->OpenPictureFile("Btn.png", true));
    EXPECT_EQ(loaded, 0);
    TControl parent(nullptr);
    view.SetParent(&parent);
    EXPECT_TRUE(io->OpenPictureFile("Btn.png", true));
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(loadedSender, io);
    // The parent is declared after the view, so it is destroyed first. Detaching here keeps the
    // view from holding a destroyed parent.
    view.SetParent(nullptr);
}

TEST_F(ImageIOTest, ProgressGoesToOnProgressWithTheSenderItCameWith) {
    TViewHarness view;
    TObject other;
    // The sender recorded is the one passed in, not the component.
    view.IO().ReportProgress(&other, 42);
    ASSERT_EQ(view.Events.size(), 1u);
    EXPECT_EQ(view.Events[0].Sender, &other);
    EXPECT_EQ(view.Events[0].Value, 42);
    view.IO().OnProgress = nullptr;
    view.IO().ReportProgress(&other, 43);  // unassigned: nothing happens
    // With OnProgress cleared, only the first report (42) and the finish are recorded; neither 43
    // nor SignalWorkDone's 100 reaches the list.
    view.IO().SignalWorkDone();
    EXPECT_EQ(view.Names(), (std::vector<std::string>{"progress", "finish"}));
}

}  // namespace
