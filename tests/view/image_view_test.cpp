// The image view built headless the way the main window builds it: the state after each start-up
// call, layer placement, errors, stored properties, what a repaint shows, and the interaction.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/imaging/image_proc.h"
#include "view_host.h"

using namespace viewtest;

namespace {

// Returns the layer at index i as an image layer, or null when that layer is of another kind, as a
// failed dynamic_cast on a pointer gives. Callers that use the result without checking rely on i
// holding an image layer.
TIVImageLayer* ImageLayer(TImageView& v, int32_t i) { return dynamic_cast<TIVImageLayer*>(v.Layer(i)); }

// Scans the components the view owns and stops at the first image-processing one. It returns false
// when the view owns none, as right after the layout is read.
bool HasProc(const TImageView& v) {
    for (size_t i = 0; i < v.ComponentCount(); ++i)
        if (dynamic_cast<TImageProc*>(v.Component(i))) return true;
    return false;
}

// The same scan for the input/output component. After that component is deleted elsewhere, the
// tests expect this to turn false, so the view must drop it from its component list.
bool HasIO(const TImageView& v) {
    for (size_t i = 0; i < v.ComponentCount(); ++i)
        if (dynamic_cast<TImageIO*>(v.Component(i))) return true;
    return false;
}

// Every pixel of a 24-bit bitmap equals the 0x00RRGGBB colour.
bool AllPixels(const TIVBitmap& b, uint32_t rgb) {
    // Visits every row and column. A bitmap with zero width or height passes for any colour.
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            // Three bytes per pixel, stored blue, green, red, so p[2] is the red byte.
            const uint8_t* p = b.ScanLine(y) + 3 * x;
            // Rebuilds 0x00RRGGBB from the stored bytes; for example, bytes {0xC0, 0x80, 0x40}
            // give 0x4080C0. The bytes are widened to uint32_t so the comparison with rgb is
            // unsigned.
            if ((uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) != rgb) return false;
        }
    return true;
}

// The picture's corner in a frame painted at the origin: the client's ((w - 1) div 2, (h - 1) div 2).
struct Point {
    // Frame coordinates, which match view coordinates when the view is painted at the origin.
    int32_t x, y;
};
// With a 1-pixel border the client starts at (1, 1). A 523 x 460 client then gives (1 + 522 / 2, 1
// + 459 / 2) = (262, 230); integer division rounds the half down for even sizes.
Point Corner(const ViewHost& h) {
    return Point{h.ClientX() + (h.view->ClientWidth() - 1) / 2, h.ClientY() + (h.view->ClientHeight() - 1) / 2};
}

// Every client pixel outside the rectangle [x0, x1) x [y0, y1) (frame coordinates) is the colour.
void ExpectClientOutside(const ViewHost& h, const Frame& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         uint32_t color) {
    // Takes the view's client rectangle as frame coordinates, so the frame must have been painted
    // with the view at the origin.
    const TRect c = h.view->ClientRect();
    // Counts mismatches so only the first three get a failure message each. Thanks to
    // short-circuiting, the counter moves only on a mismatch. An empty rectangle (x0 == x1)
    // demands the colour over the whole client.
    int bad = 0;
    for (int32_t y = c.Top; y < c.Bottom; ++y)
        for (int32_t x = c.Left; x < c.Right; ++x)
            if (!(x >= x0 && x < x1 && y >= y0 && y < y1) && f.At(x, y) != color && bad++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << f.At(x, y);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The state after reading the layout and after each start-up call

TEST(ImageViewStartUp, AfterTheLayoutTheBackgroundLayerIsTheViewsSizeAndWhite) {
    // The default host builds the view from the layout and makes no start-up call. The view is
    // then 525 x 462 with a single white background layer of the same size.
    ViewHost h;
    TImageView& v = *h.view;
    EXPECT_EQ(v.Width(), 525);
    EXPECT_EQ(v.Height(), 462);
    ASSERT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(v.LayersCurrent(), 0);
    TIVBitmap* bg = ImageLayer(v, 0)->Bitmap();
    EXPECT_EQ(bg->Width(), 525);
    EXPECT_EQ(bg->Height(), 462);
    EXPECT_EQ(bg->PixelFormat(), iv24RGB);
    EXPECT_TRUE(AllPixels(*bg, 0xFFFFFF));
    EXPECT_EQ(v.CurrentBitmap(), bg);
    EXPECT_EQ(v.Background(), clBtnFace);
    EXPECT_EQ(v.ComponentCount(), 0u);
    EXPECT_EQ(v.CanvasRect(), (TRect{0, 0, 525, 462}));
    EXPECT_EQ(v.PlacementOffset(), 0);
    // No window exists yet; the placement tests call CreateHandle themselves, because without a
    // window no automatic placement happens.
    EXPECT_FALSE(v.HandleAllocated());
}

TEST(ImageViewStartUp, SettingTheBackgroundChangesNothingElse) {
    ViewHost h;
    // As this test checks, StartUp(1) leaves everything as the layout made it except for a black
    // background colour.
    h.StartUp(1);
    TImageView& v = *h.view;
    EXPECT_EQ(v.Background(), clBlack);
    ASSERT_EQ(v.LayersCount(), 1);
    TIVBitmap* bg = ImageLayer(v, 0)->Bitmap();
    EXPECT_EQ(bg->Width(), 525);
    EXPECT_TRUE(AllPixels(*bg, 0xFFFFFF));
    EXPECT_EQ(v.ComponentCount(), 0u);
}

TEST(ImageViewStartUp, ResettingTheImageShrinksTheBackgroundLayerToOneBlackPixel) {
    ViewHost h;
    h.StartUp(1);
    TImageView& v = *h.view;
    // AlphaChannel() creates an alpha plane on demand. It is called here only so the reset has a
    // plane to throw away, which HasAlphaChannel() later confirms.
    ImageLayer(v, 0)->Bitmap()->AlphaChannel();  // a plane to discard
    std::vector<int32_t> changes;
    // Checks that the view itself is the sender and records the source value. A reset reports 2
    // here; appending a layer reports 3 in the next test.
    v.OnImageChange = [&](TObject* sender, int32_t source) {
        EXPECT_EQ(sender, &v);
        changes.push_back(source);
    };
    v.ResetCurrentImage();
    ASSERT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(v.LayersCurrent(), 0);
    TIVBitmap* bg = ImageLayer(v, 0)->Bitmap();
    EXPECT_EQ(bg->Width(), 1);
    EXPECT_EQ(bg->Height(), 1);
    EXPECT_EQ(bg->PixelFormat(), iv24RGB);
    // The single pixel is filled with the background colour set by StartUp(1), which is black.
    EXPECT_TRUE(AllPixels(*bg, 0x000000));
    EXPECT_FALSE(bg->HasAlphaChannel());
    EXPECT_EQ(v.CanvasRect(), (TRect{0, 0, 1, 1}));
    EXPECT_EQ(v.ComponentCount(), 0u);
    EXPECT_EQ(changes, std::vector<int32_t>{2});
}

TEST(ImageViewStartUp, ResetFillsWithTheBackgroundColourThatIsSet) {
    ViewHost h;
    TImageView& v = *h.view;
    v.ResetCurrentImage();  // still clBtnFace
    // clBtnFace resolves to 0xF0F0F0 in this host, so a reset before StartUp(1) fills with that
    // grey.
    EXPECT_TRUE(AllPixels(*ImageLayer(v, 0)->Bitmap(), 0xF0F0F0));
}

TEST(ImageViewStartUp, AnAppendedImageLayerIsOneBlackPixelAndBecomesCurrentAndSelected) {
    ViewHost h;
    h.StartUp(2);
    TImageView& v = *h.view;
    std::vector<int32_t> changes;
    std::vector<std::pair<int32_t, TIVLayerKind>> newLayers;
    int selectionChanges = 0;
    v.OnImageChange = [&](TObject*, int32_t source) { changes.push_back(source); };
    v.OnNewLayer = [&](TObject* sender, int32_t idx, TIVLayerKind kind) {
        EXPECT_EQ(sender, &v);
        newLayers.push_back({idx, kind});
    };
    v.OnLayerSelectionChange = [&](TObject*) { ++selectionChanges; };

    // The arguments are kind, x, y, display width and height. Coordinates of -1 ask for automatic
    // placement, and sizes of 0 take the current bitmap's size, here the 1 x 1 background. The
    // return value is the new layer's index.
    EXPECT_EQ(v.AppendLayer(ivlkImage, -1, -1, 0, 0), 1);

    ASSERT_EQ(v.LayersCount(), 2);
    EXPECT_EQ(v.LayersCurrent(), 1);
    TIVImageLayer* bg = ImageLayer(v, 0);
    TIVImageLayer* layer = ImageLayer(v, 1);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(bg->Bitmap()->Width(), 1);
    EXPECT_TRUE(AllPixels(*bg->Bitmap(), 0));
    EXPECT_EQ(layer->Bitmap()->Width(), 1);
    EXPECT_EQ(layer->Bitmap()->Height(), 1);
    EXPECT_EQ(layer->Bitmap()->PixelFormat(), iv24RGB);
    EXPECT_TRUE(AllPixels(*layer->Bitmap(), 0));
    EXPECT_FALSE(layer->Bitmap()->HasAlphaChannel());
    // The new layer gets its own bitmap and does not share the background's.
    EXPECT_NE(layer->Bitmap(), bg->Bitmap());
    EXPECT_EQ(layer->PosX, 0);
    EXPECT_EQ(layer->PosY, 0);
    // Width and Height keep the display size as passed (0), not the bitmap's 1 x 1.
    EXPECT_EQ(layer->Width, 0);
    EXPECT_EQ(layer->Height, 0);
    EXPECT_TRUE(layer->Visible);
    EXPECT_EQ(layer->Opacity, 255);
    EXPECT_TRUE(layer->Selected);
    EXPECT_FALSE(bg->Selected);
    EXPECT_EQ(v.CurrentBitmap(), layer->Bitmap());
    EXPECT_EQ(v.PlacementOffset(), 0) << "a view without a window counts as 50 x 50: no placement";
    EXPECT_TRUE(HasProc(v));
    // The processing component is made by the append, but the input/output component only on the
    // first call to InputOutput().
    EXPECT_FALSE(HasIO(v));
    EXPECT_EQ(v.CanvasRect(), (TRect{0, 0, 1, 1}));
    EXPECT_EQ(changes, std::vector<int32_t>{3});
    ASSERT_EQ(newLayers.size(), 1u);
    EXPECT_EQ(newLayers[0].first, 1);
    EXPECT_EQ(newLayers[0].second, ivlkImage);
    // One selection change covers both the new layer being selected and the background being
    // deselected.
    EXPECT_EQ(selectionChanges, 1);
}

TEST(ImageViewStartUp, TheInputOutputComponentIsMadeOnceAndAimedAtTheNewLayer) {
    ViewHost h;
    h.StartUp(3);
    TImageView& v = *h.view;
    int progress = 0, finished = 0, acquired = 0, printed = 0;
    v.OnProgress = [&](TObject*, int32_t) { ++progress; };
    v.OnFinishWork = [&](TObject*) { ++finished; };
    v.OnAcquireBitmap = [&](TObject*) { ++acquired; };
    v.OnPrintPage = [&](TObject*) { ++printed; };

    // The first request makes the component, owned by the view and aimed at the current bitmap
    // (layer 1).
    TImageIO* io = v.InputOutput();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->Owner(), &v);
    EXPECT_EQ(io->AttachedView(), &v);
    EXPECT_EQ(io->TargetBitmap(), ImageLayer(v, 1)->Bitmap());
    // The component targets the layer's bitmap without owning it, as this test expects.
    EXPECT_FALSE(io->OwnsBitmap());
    EXPECT_EQ(v.InputOutput(), io) << "every later request returns the same component";
    EXPECT_TRUE(HasProc(v));
    EXPECT_EQ(v.ComponentCount(), 2u);
    EXPECT_EQ(v.LayersCount(), 2);
    EXPECT_EQ(v.LayersCurrent(), 1);

    // The view hands its own handlers on to the component, so calling each component handler once
    // reaches each view handler once: 4 calls in total.
    ASSERT_TRUE(io->OnProgress && io->OnFinishWork && io->OnAcquireBitmap && io->OnPrintPage);
    io->OnProgress(io, 50);
    io->OnFinishWork(io);
    io->OnAcquireBitmap(io);
    io->OnPrintPage(io);
    EXPECT_EQ(progress + finished + acquired + printed, 4);
}

TEST(ImageViewStartUp, UnassignedEventsStayUnassignedOnTheComponent) {
    ViewHost h;
    // StartUp(4) returns the component it made. No handler was set on the view, so none is set on
    // the component.
    TImageIO* io = h.StartUp(4);
    EXPECT_FALSE(io->OnProgress);
    EXPECT_FALSE(io->OnFinishWork);
    EXPECT_FALSE(io->OnAcquireBitmap);
    EXPECT_FALSE(io->OnPrintPage);
}

TEST(ImageViewStartUp, TheComponentFollowsTheCurrentBitmap) {
    ViewHost h;
    TImageIO* io = h.StartUp(4);
    TImageView& v = *h.view;
    // Appending changes the current bitmap and so the component's target; the next lines show that
    // SetLayersCurrent does the same.
    v.AppendLayer(ivlkImage, 3, 4, 0, 0);
    EXPECT_EQ(io->TargetBitmap(), ImageLayer(v, 2)->Bitmap());
    v.SetLayersCurrent(0);
    EXPECT_EQ(io->TargetBitmap(), ImageLayer(v, 0)->Bitmap());
}

TEST(ImageViewStartUp, AComponentFreedBySomebodyElseIsForgottenAndMadeAgain) {
    ViewHost h;
    TImageIO* io = h.StartUp(4);
    TImageView& v = *h.view;
    // Deleted from outside the view. The view must learn of this through its free notification and
    // forget the pointer, or later appends would retarget a freed object.
    delete io;
    EXPECT_FALSE(HasIO(v));
    TImageIO* again = v.InputOutput();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->TargetBitmap(), ImageLayer(v, 1)->Bitmap());
    // Explicit coordinates of 0, 0 skip placement. Only the retargeting to layer 2 is under test.
    v.AppendLayer(ivlkImage, 0, 0, 0, 0);
    EXPECT_EQ(again->TargetBitmap(), ImageLayer(v, 2)->Bitmap());

    // Detached first, then freed: no notification reaches the view, which must still not use it.
    again->SetAttachedView(nullptr);
    // After this deletion InputOutput() has to build a third component even though no removal
    // notice arrived.
    delete again;
    TImageIO* third = v.InputOutput();
    EXPECT_EQ(third->AttachedView(), &v);
    v.AppendLayer(ivlkImage, 0, 0, 0, 0);
    EXPECT_EQ(third->TargetBitmap(), ImageLayer(v, 3)->Bitmap());
}

// Watches components being freed and the view saying it is gone, in the order they come.
class FreeWatcher : public TComponent, public TIVViewListener {
public:
    // Has no owner, so nothing frees it for the test; it lives on the test's stack.
    FreeWatcher() : TComponent(nullptr) {}
    // FreeNotification asks the component to call Notification with opRemove when it is freed. The
    // name is kept so only watched components are logged.
    void Watch(TComponent* component, const std::string& name) {
        FreeNotification(component);
        FNames[component] = name;
    }
    // Calls the base class first so TComponent keeps its own bookkeeping. Then it logs removals of
    // watched components only.
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        // count() guards the lookup, because operator[] on a missing key would insert an empty
        // name.
        if (operation == TOperation::opRemove && FNames.count(component)) Events.push_back(FNames[component] + " freed");
    }
    // Bitmap changes are ignored; only the view's destruction matters to this watcher.
    void ViewBitmapChanged(TIVBitmap*) override {}
    void ViewDestroyed() override { Events.push_back("view gone"); }
    // Entries appear in the order the notices arrive. The test compares that order exactly.
    std::vector<std::string> Events;

private:
    std::map<TComponent*, std::string> FNames;
};

TEST(ImageViewStartUp, FreeingTheViewDetachesAndFreesItsComponents) {
    // The parent owns the view, so deleting the parent frees the view and, through it, the view's
    // components.
    auto* parent = new TControl(nullptr);
    parent->SetBounds(0, 0, 100, 80);
    auto* view = new TImageView(parent);
    view->SetParent(parent);
    view->AppendLayer(ivlkImage, -1, -1, 0, 0);
    TImageIO* io = view->InputOutput();
    EXPECT_EQ(io->AttachedView(), view);
    TComponent* proc = nullptr;
    // Same search as HasProc, but keeps the pointer so it can be watched.
    for (size_t i = 0; i < view->ComponentCount(); ++i)
        if (dynamic_cast<TImageProc*>(view->Component(i))) proc = view->Component(i);
    ASSERT_NE(proc, nullptr);

    FreeWatcher watcher;
    watcher.Watch(view, "view");
    watcher.Watch(io, "input/output");
    watcher.Watch(proc, "processing");
    // Registers as a view listener so ViewDestroyed reaches the watcher. The watcher is still
    // alive when the parent is deleted below.
    view->AddListener(&watcher);
    delete parent;
    // The components go first, while the view is still whole, so the input/output component
    // detaches from a view that exists; then the view tells its listeners and is freed itself.
    EXPECT_EQ(watcher.Events,
              (std::vector<std::string>{"input/output freed", "processing freed", "view gone", "view freed"}));
}

// ---------------------------------------------------------------------------------------------
// AppendLayer: placement, sizes, kinds

TEST(ImageViewAppendLayer, WithAWindowNewLayersCascadeByFortyAndWrapToForty) {
    // Each case gives the view size, the zoom and the expected offset of each layer placed
    // automatically in turn. Both coordinates get the same offset.
    const struct {
        int32_t viewW, viewH;
        double zoom;
        std::vector<int32_t> offsets;
    } cases[] = {
        // Client 523 x 460: a 1 x 1 layer fits while offset + 51 <= 460.
        {525, 462, 100, {40, 80, 120, 160, 200, 240, 280, 320, 360, 400, 40, 80}},
        // Client 261.5 x 230 background pixels at 200 percent.
        {525, 462, 200, {40, 80, 120, 160, 40}},
        // Client 198 x 148: 1 + 90 < 148; offsets up to 97.
        {200, 150, 100, {40, 80, 40}},
    };
    // First case: the offset grows by 40 while offset + 1 + 50 <= 460. After 400, the next step
    // (440) would need 491, so it wraps back to 40.
    for (const auto& c : cases) {
        ViewHost h(c.viewW, c.viewH);
        h.StartUp(2);
        TImageView& v = *h.view;
        // A window is needed; without one the view counts as 50 x 50 and places nothing (see the
        // start-up test).
        v.CreateHandle();
        // The zoom shrinks the client as measured in background pixels: 460 / 2 = 230, so 160 + 51
        // fits but 200 + 51 = 251 does not, and the offset wraps.
        v.SetZoom(c.zoom);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            const int32_t idx = v.AppendLayer(ivlkImage, -1, -1, 0, 0);
            EXPECT_EQ(v.Layer(idx)->PosX, c.offsets[i]) << "layer " << idx << " in " << c.viewW << " at " << c.zoom;
            EXPECT_EQ(v.Layer(idx)->PosY, c.offsets[i]);
            // The view remembers the last offset, so the next automatic layer continues from it.
            EXPECT_EQ(v.PlacementOffset(), c.offsets[i]);
        }
    }
}

TEST(ImageViewAppendLayer, PlacementUsesTheLayersDisplaySizeAndIsAutomaticWhenEitherCoordinateIsMinusOne) {
    ViewHost h;  // client 523 x 460
    h.StartUp(2);
    TImageView& v = *h.view;
    v.CreateHandle();
    // 300 x 300: 390 < 460; offset 40 gives 390 <= 460; offset 80 gives 430; 120 gives 470: wrap.
    const int32_t sizes[] = {300, 300, 300};
    const int32_t expected[] = {40, 80, 40};
    for (int i = 0; i < 3; ++i) {
        // Layer 1 gives x = 7 and layer 2 gives y = 9, yet both are placed automatically, because
        // one coordinate of -1 is enough. The expected positions ignore the given numbers.
        const int32_t idx = v.AppendLayer(ivlkImage, i == 1 ? 7 : -1, i == 2 ? 9 : -1, sizes[i], sizes[i]);
        EXPECT_EQ(v.Layer(idx)->PosX, expected[i]) << i;
        EXPECT_EQ(v.Layer(idx)->PosY, expected[i]) << i;
        EXPECT_EQ(v.Layer(idx)->Width, 300);
        TIVBitmap* b = ImageLayer(v, idx)->Bitmap();
        EXPECT_EQ(b->Width(), 300);
        EXPECT_EQ(b->Height(), 300);
    }
    // Too large to place: stays at 0, 0 and leaves the offset alone.
    const int32_t big = v.AppendLayer(ivlkImage, -1, -1, 450, 100);  // 450 + 90 >= 523
    EXPECT_EQ(v.Layer(big)->PosX, 0);
    EXPECT_EQ(v.Layer(big)->PosY, 0);
    // The refused layer leaves the offset from the third 300 x 300 layer at 40.
    EXPECT_EQ(v.PlacementOffset(), 40);
}

TEST(ImageViewAppendLayer, ExplicitPositionsAreTakenAsGiven) {
    ViewHost h;
    h.StartUp(2);
    TImageView& v = *h.view;
    v.CreateHandle();
    // A negative explicit x is allowed, and the placement offset stays at 0.
    const int32_t idx = v.AppendLayer(ivlkImage, -5, 12, 0, 0);
    EXPECT_EQ(v.Layer(idx)->PosX, -5);
    EXPECT_EQ(v.Layer(idx)->PosY, 12);
    EXPECT_EQ(v.PlacementOffset(), 0);
}

TEST(ImageViewAppendLayer, TheNewBitmapTakesTheCurrentBitmapsSizeAndFormatWithoutItsPixels) {
    ViewHost h;
    h.StartUp(3);
    TImageView& v = *h.view;
    TIVBitmap* current = v.CurrentBitmap();
    // The current bitmap becomes a 7 x 3 8-bit grey image, filled white and given an alpha plane.
    // The new layer should copy the size and format only.
    ASSERT_TRUE(current->Allocate(7, 3, iv8g));
    current->Fill(clWhite);
    current->AlphaChannel();
    v.AppendLayer(ivlkImage, -1, -1, 0, 0);
    TIVBitmap* b = v.CurrentBitmap();
    ASSERT_NE(b, current);
    EXPECT_EQ(b->Width(), 7);
    EXPECT_EQ(b->Height(), 3);
    EXPECT_EQ(b->PixelFormat(), iv8g);
    EXPECT_FALSE(b->HasAlphaChannel());
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(b->ScanLine(y)[x], 0) << "filled with the black background";
}

TEST(ImageViewAppendLayer, ABitmapThatCannotBeMadeRaisesBeforeTheLayerIsAdded) {
    const struct {
        int32_t w, h;
    } sizes[] = {{2'000'000, 2}, {2, 2'000'000}, {100'000, 100'000}};
    for (const auto& s : sizes) {
        ViewHost h;
        TImageIO* io = h.StartUp(4);
        TImageView& v = *h.view;
        TIVBitmap* before = v.CurrentBitmap();
        EXPECT_THROW(v.AppendLayer(ivlkImage, -1, -1, s.w, s.h), EOutOfMemory) << s.w << "x" << s.h;
        // After the failure the layer count, the current index and the component's target are
        // unchanged. The bitmap is therefore made before the layer is inserted.
        EXPECT_EQ(v.LayersCount(), 2);
        EXPECT_EQ(v.LayersCurrent(), 1);
        EXPECT_EQ(io->TargetBitmap(), before);
    }
}

TEST(ImageViewAppendLayer, AnUnknownKindRaisesAndChangesNoLayer) {
    // Kinds 1 to 5 are valid in the test below. These lie outside that range, including the most
    // negative int32_t, so the message must print the full number.
    const int32_t kinds[] = {-1, 6, 100, std::numeric_limits<int32_t>::min()};
    for (int32_t kind : kinds) {
        ViewHost h;
        h.StartUp(3);
        TImageView& v = *h.view;
        int changes = 0;
        v.OnImageChange = [&](TObject*, int32_t) { ++changes; };
        try {
            v.AppendLayer(kind, -1, -1, 0, 0);
            ADD_FAILURE() << "no exception for kind " << kind;
        } catch (const EIVException&) {
            ADD_FAILURE() << "the plain Exception class is expected";
        } catch (const Exception& e) {
            // The message ends with the kind in decimal, for example "...Invalid Type: -1".
            EXPECT_EQ(e.Message(), "Layer insertion error - Invalid Type: " + std::to_string(kind));
        }
        EXPECT_EQ(v.LayersCount(), 2);
        EXPECT_EQ(v.LayersCurrent(), 1);
        EXPECT_TRUE(v.Layer(1)->Selected);
        // A refused kind triggers no image-change event and leaves layer 1 selected.
        EXPECT_EQ(changes, 0);
    }
}

TEST(ImageViewAppendLayer, TheOtherKindsMakeLayersWithoutBitmaps) {
    const struct {
        int32_t kind;
        TIVLayerKind expected;
    } cases[] = {{1, ivlkShape}, {2, ivlkLine}, {3, ivlkPolyline}, {4, ivlkText}, {5, ivlkAngle}};
    for (const auto& c : cases) {
        ViewHost h;
        TImageIO* io = h.StartUp(4);
        TImageView& v = *h.view;
        // Explicit coordinates, so no placement; index 2 comes after the background and the image
        // layer from start-up.
        EXPECT_EQ(v.AppendLayer(c.kind, 2, 2, 10, 20), 2);
        EXPECT_EQ(v.Layer(2)->Kind(), c.expected);
        EXPECT_EQ(v.Layer(2)->Width, 10);
        EXPECT_EQ(v.Layer(2)->Height, 20);
        // A non-image current layer has no bitmap, and the component's target follows it to null.
        EXPECT_EQ(v.CurrentBitmap(), nullptr);
        EXPECT_EQ(io->TargetBitmap(), nullptr);
        EXPECT_TRUE(v.Layer(2)->Selected);
        EXPECT_FALSE(v.Layer(1)->Selected);
        // Nothing of them is drawn.
        const Frame f = h.Paint();
        // The empty rectangle demands black over the whole client; the shape layers add nothing to
        // the frame.
        ExpectClientOutside(h, f, 0, 0, 0, 0, 0x000000);
    }
}

// ---------------------------------------------------------------------------------------------
// Stored properties

TEST(ImageViewProperties, BackgroundTakesColourIdentsAndNumbers) {
    // On refusal the background must keep 0x0A0B0C, a value no accepted case produces. TColor
    // numbers are 0x00BBGGRR, so clRed is 0x0000FF.
    const struct {
        TPropertyValue value;
        bool accepted;
        TColor expected;
    } cases[] = {
        {TIdent{"clBlack"}, true, 0x000000},       {TIdent{"clWhite"}, true, 0xFFFFFF},
        {TIdent{"clRed"}, true, 0x0000FF},         {TIdent{"clBlue"}, true, 0xFF0000},
        {TIdent{"clBtnFace"}, true, clBtnFace},    {TIdent{"clWindowText"}, true, clWindowText},
        {int64_t{0x123456}, true, 0x123456},       {int64_t{-16777201}, true, clBtnFace},
        {TIdent{"clNoSuchColour"}, false, 0x0A0B0C}, {std::string("clBlack"), false, 0x0A0B0C},
        {int64_t{1} << 40, false, 0x0A0B0C},       {true, false, 0x0A0B0C},
    };
    for (const auto& c : cases) {
        ViewHost h;
        h.view->SetBackground(0x0A0B0C);
        // On failure, prints the variant's alternative index to tell the cases apart.
        EXPECT_EQ(h.view->SetPropertyValue("Background", c.value), c.accepted) << c.value.index();
        EXPECT_EQ(h.view->Background(), c.expected);
    }
}

TEST(ImageViewProperties, ControlPropertiesAreSetAndUnknownOnesRefused) {
    ViewHost h;
    TImageView& v = *h.view;
    // Align is set to alNone first, because with alClient the bounds follow the parent and the
    // Left, Top, Width and Height values below would not show.
    v.SetPropertyValue("Align", TIdent{"alNone"});
    EXPECT_TRUE(v.SetPropertyValue("Left", int64_t{3}));
    EXPECT_TRUE(v.SetPropertyValue("Top", int64_t{4}));
    EXPECT_TRUE(v.SetPropertyValue("Width", int64_t{50}));
    EXPECT_TRUE(v.SetPropertyValue("Height", int64_t{60}));
    EXPECT_TRUE(v.SetPropertyValue("TabOrder", int64_t{2}));
    EXPECT_EQ(v.BoundsRect(), (TRect{3, 4, 53, 64}));
    EXPECT_EQ(v.TabOrder(), 2);
    EXPECT_TRUE(v.SetPropertyValue("Align", TIdent{"alClient"}));
    EXPECT_EQ(v.Align(), TAlign::alClient);
    EXPECT_EQ(v.BoundsRect(), (TRect{0, 0, 525, 462})) << "alClient fills the parent again";
    // Zoom is not accepted as a stored property. A string for Width and an unknown Align ident are
    // refused as well.
    EXPECT_FALSE(v.SetPropertyValue("Zoom", int64_t{200}));
    EXPECT_FALSE(v.SetPropertyValue("Width", std::string("wide")));
    EXPECT_FALSE(v.SetPropertyValue("Align", TIdent{"alSideways"}));
}

TEST(ImageViewProperties, BoundsChangesAfterLoadingLeaveTheBackgroundBitmapAlone) {
    ViewHost h;
    TImageView& v = *h.view;
    TIVBitmap* bg = ImageLayer(v, 0)->Bitmap();
    bg->Fill(clBlack);
    h.parent.SetBounds(0, 0, 300, 200);
    EXPECT_EQ(v.Width(), 300) << "alClient follows the parent";
    // Outside loading, a resize keeps the background bitmap's size and its black pixels.
    EXPECT_EQ(bg->Width(), 525);
    EXPECT_TRUE(AllPixels(*bg, 0));

    // While loading, each bounds change resizes the background bitmap and refills it white, as
    // reading the layout does.
    v.SetLoading(true);
    h.parent.SetBounds(0, 0, 301, 202);
    EXPECT_EQ(bg->Width(), 301);
    EXPECT_EQ(bg->Height(), 202);
    EXPECT_TRUE(AllPixels(*bg, 0xFFFFFF));
    // An empty view keeps a one-pixel background bitmap rather than none at all.
    h.parent.SetBounds(0, 0, 0, 7);
    // The zero-width resize happened while still loading. Leaving loading afterwards keeps the 1 x
    // 7 result.
    v.SetLoading(false);
    EXPECT_EQ(bg->Width(), 1);
    EXPECT_EQ(bg->Height(), 7);
    EXPECT_EQ(bg->PixelFormat(), iv24RGB);
    EXPECT_TRUE(AllPixels(*bg, 0xFFFFFF));
}

TEST(ImageViewProperties, BackgroundRepaintsOnlyWhenItChanges) {
    ViewHost h;
    TImageView& v = *h.view;
    v.CreateHandle();
    v.SetBackground(clBlack);
    // Both flags are cleared first so the checks reflect only the later calls; setting the same
    // colour again must mark nothing.
    v.ClearNeedsRepaint();
    h.parent.ClearNeedsRepaint();
    v.SetBackground(clBlack);
    EXPECT_FALSE(v.NeedsRepaint());
    EXPECT_FALSE(h.parent.NeedsRepaint());
    v.SetBackground(clWhite);
    EXPECT_TRUE(v.NeedsRepaint());
    EXPECT_TRUE(h.parent.NeedsRepaint());
}

// ---------------------------------------------------------------------------------------------
// What a repaint shows

TEST(ImageViewPaint, ThePicturesCornerSitsAtTheClientCentreForOddAndEvenSizes) {
    const struct {
        int32_t w, h;
    } sizes[] = {{525, 462}, {526, 463}, {20, 21}, {21, 20}};
    for (const auto& s : sizes) {
        ViewHost h(s.w, s.h);
        h.StartUp(4);
        // Gives the current bitmap a 4 x 3 size with a colour per position, so a shifted pixel
        // shows up.
        Paint24(*h.view->CurrentBitmap(), 4, 3, Distinct);
        const Frame f = h.Paint();
        const Point c = Corner(h);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(f.At(c.x + x, c.y + y), Distinct(x, y)) << s.w << "x" << s.h << " at " << x << "," << y;
        // Everything else in the client must be the black background set by StartUp(1).
        ExpectClientOutside(h, f, c.x, c.y, c.x + 4, c.y + 3, 0x000000);
    }
}

TEST(ImageViewPaint, TheBorderIsOnePixelAroundTheClientArea) {
    ViewHost h(30, 20);
    h.StartUp(4);
    // The view is painted at (5, 3) inside a larger frame. Pixels outside the view must keep the
    // value the host filled the frame with.
    const Frame f = h.Paint(5, 3, 2, 2);
    EXPECT_EQ(h.view->ClientRect(), (TRect{1, 1, 29, 19}));
    for (int32_t y = 0; y < f.buffer.Height; ++y)
        for (int32_t x = 0; x < f.buffer.Width; ++x) {
            const bool inView = x >= 5 && x < 35 && y >= 3 && y < 23;
            // The border sits on columns 5 and 34 (5 + 30 - 1) and rows 3 and 22 (3 + 20 - 1).
            const bool border = inView && (x == 5 || x == 34 || y == 3 || y == 22);
            const uint32_t expected = !inView ? 0xDEADBE : border ? kViewBorderPixel : 0x000000;
            ASSERT_EQ(f.At(x, y), expected) << x << "," << y;
        }
}

TEST(ImageViewPaint, SolidBackgroundWithSystemColoursResolved) {
    ViewHost h(12, 10);
    h.StartUp(4);
    h.view->SetBackground(clBtnFace);
    const Frame f = h.Paint();
    ExpectClientOutside(h, f, 0, 0, 0, 0, 0xF0F0F0);
    h.view->SetBackground(0x0000FF);  // red as 0x00BBGGRR
    const Frame g = h.Paint();
    // The frame stores 0x00RRGGBB, so the TColor 0x0000FF arrives as 0xFF0000.
    ExpectClientOutside(h, g, 0, 0, 0, 0, 0xFF0000);
}

TEST(ImageViewPaint, OnePixelBitmapsAreNotDrawnButThinOnesAre) {
    const struct {
        int32_t w, h;
        bool drawn;
    } cases[] = {{1, 1, false}, {1, 2, true}, {2, 1, true}, {2, 2, true}};
    for (const auto& c : cases) {
        ViewHost h(40, 30);
        h.StartUp(4);
        h.view->SetBackground(0x808080);  // grey, so a white pixel stands out
        // The background bitmap is also a single white pixel. If it were drawn, it would show
        // against the grey.
        Paint24(*ImageLayer(*h.view, 0)->Bitmap(), 1, 1, [](int32_t, int32_t) { return 0xFFFFFFu; });
        Paint24(*h.view->CurrentBitmap(), c.w, c.h, [](int32_t, int32_t) { return 0xFFFFFFu; });
        const Frame f = h.Paint();
        const Point p = Corner(h);
        if (c.drawn) {
            EXPECT_EQ(f.At(p.x + c.w - 1, p.y + c.h - 1), 0xFFFFFFu) << c.w << "x" << c.h;
            ExpectClientOutside(h, f, p.x, p.y, p.x + c.w, p.y + c.h, 0x808080);
        } else {
            // Neither the 1 x 1 background nor the 1 x 1 picture appears. Only the grey fill is
            // left.
            ExpectClientOutside(h, f, 0, 0, 0, 0, 0x808080);
        }
    }
}

TEST(ImageViewPaint, ALargePictureIsCutOffAtTheRightAndBottomEdgesOfTheClient) {
    ViewHost h;  // client 523 x 460, corner at (262, 230) in the frame
    h.StartUp(4);
    Paint24(*h.view->CurrentBitmap(), 300, 250, Distinct);
    const Frame f = h.Paint();
    const Point c = Corner(h);
    const TRect client = h.view->ClientRect();
    const int32_t lastX = client.Right - 1, lastY = client.Bottom - 1;
    // The corner at (262, 230) plus 300 x 250 reaches past the client's last column (523) and row
    // (459). The last client pixel shows picture pixel (261, 229).
    EXPECT_EQ(f.At(lastX, lastY), Distinct(lastX - c.x, lastY - c.y));
    EXPECT_EQ(f.At(lastX, c.y), Distinct(lastX - c.x, 0));
    EXPECT_EQ(f.At(c.x, lastY), Distinct(0, lastY - c.y));
    EXPECT_EQ(f.At(client.Right, lastY), kViewBorderPixel) << "the border is not painted over";
    EXPECT_EQ(f.At(lastX, client.Bottom), kViewBorderPixel);
    // Left of and above the corner there is no picture, only black.
    EXPECT_EQ(f.At(c.x - 1, c.y), 0x000000u);
    EXPECT_EQ(f.At(c.x, c.y - 1), 0x000000u);
}

TEST(ImageViewPaint, LayersAreClippedToTheClientAreaNotToTheCanvas) {
    ViewHost h(60, 50);
    h.StartUp(2);
    TImageView& v = *h.view;
    // The layer starts 5 pixels left of and 3 above the canvas corner, so drawing it needs
    // clipping to the client, not the canvas.
    v.AppendLayer(ivlkImage, -5, -3, 0, 0);  // left of and above the 1 x 1 canvas
    Paint24(*v.CurrentBitmap(), 8, 6, Distinct);
    const Frame f = h.Paint();
    const Point c = Corner(h);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(f.At(c.x - 5 + x, c.y - 3 + y), Distinct(x, y)) << x << "," << y;
    // The 8 x 6 layer covers c.x - 5 up to c.x + 3 and c.y - 3 up to c.y + 3.
    ExpectClientOutside(h, f, c.x - 5, c.y - 3, c.x + 3, c.y + 3, 0x000000);
}

TEST(ImageViewPaint, LayersAreDrawnInListOrderAtTheirPositions) {
    ViewHost h(60, 50);
    h.StartUp(4);
    TImageView& v = *h.view;
    Paint24(*v.CurrentBitmap(), 4, 4, [](int32_t, int32_t) { return 0x0000FFu; });
    // Layer 2 covers x 2..5 and y 1..4 relative to the corner, over layer 1's 4 x 4 at 0..3.
    v.AppendLayer(ivlkImage, 2, 1, 0, 0);
    Paint24(*v.CurrentBitmap(), 4, 4, [](int32_t, int32_t) { return 0x00FF00u; });
    v.AppendLayer(ivlkImage, 0, 0, 0, 0);  // on top, but made invisible below
    Paint24(*v.CurrentBitmap(), 9, 9, [](int32_t, int32_t) { return 0xFF0000u; });
    v.Layer(3)->Visible = false;
    const Frame f = h.Paint();
    const Point c = Corner(h);
    EXPECT_EQ(f.At(c.x, c.y), 0x0000FFu);
    EXPECT_EQ(f.At(c.x + 1, c.y + 1), 0x0000FFu);
    EXPECT_EQ(f.At(c.x + 2, c.y + 1), 0x00FF00u) << "the upper layer covers the lower one";
    EXPECT_EQ(f.At(c.x + 5, c.y + 4), 0x00FF00u);
    // Column 6 lies past both visible layers; the invisible 9 x 9 layer would cover it.
    EXPECT_EQ(f.At(c.x + 6, c.y + 4), 0x000000u);
    EXPECT_EQ(f.At(c.x + 8, c.y + 8), 0x000000u) << "an invisible layer is not drawn";
}

TEST(ImageViewPaint, AlphaBlendsThePictureOverTheBlackBackground) {
    const uint32_t src = 0x4080C0;
    const struct {
        bool enable;
        uint8_t opacity;
        uint32_t expected[3];  // at alpha 0, 128, 255
    } cases[] = {
        {true, 255, {0x000000, 0x204060, src}},  // 64*128/255 = 32.1, 128 -> 64.3, 192 -> 96.4
        {false, 255, {src, src, src}},           // alpha off: the layer covers
        {true, 128, {0x000000, 0x102030, 0x204060}},  // coverage 64 and 128
    };
    for (const auto& c : cases) {
        ViewHost h(20, 10);
        h.StartUp(4);
        TImageView& v = *h.view;
        TIVBitmap* b = v.CurrentBitmap();
        Paint24(*b, 3, 1, [&](int32_t, int32_t) { return src; });
        TIVBitmap* alpha = b->AlphaChannel();
        ASSERT_NE(alpha, nullptr);
        // Alpha values are written straight into the plane. FullyOpaque is cleared so painting
        // uses them.
        alpha->ScanLine(0)[0] = 0;
        alpha->ScanLine(0)[1] = 128;
        alpha->ScanLine(0)[2] = 255;
        alpha->FullyOpaque = false;
        // With alpha off and opacity 255 every pixel shows the source colour. With opacity 128,
        // alpha 255 gives coverage 128 and 0x40 * 128 / 255 = 32.1, which is 0x20.
        v.EnableAlphaChannel = c.enable;
        v.Layer(1)->Opacity = c.opacity;
        const Frame f = h.Paint();
        const Point p = Corner(h);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(f.At(p.x + i, p.y), c.expected[i]) << "alpha index " << i << " enable " << c.enable;
    }
}

TEST(ImageViewPaint, ZoomScalesByNearestNeighbourFromTheCanvasOrigin) {
    const struct {
        double zoom;
        int32_t canvasSize;  // the 1 x 1 canvas on screen
        int32_t shown;       // screen size of the 4 x 4 picture
        int32_t step[2];     // source pixel for screen offsets 0..shown-1 (first two)
    } cases[] = {{200, 2, 8, {0, 0}}, {50, 1, 2, {0, 2}}, {100, 1, 4, {0, 1}}, {400, 4, 16, {0, 0}}};
    for (const auto& c : cases) {
        ViewHost h(41, 31);  // client 39 x 29
        h.StartUp(4);
        TImageView& v = *h.view;
        Paint24(*v.CurrentBitmap(), 4, 4, Distinct);
        v.SetZoom(c.zoom);
        const Frame f = h.Paint();
        // The origin comes from the canvas's screen size, centred in the 39 x 29 client, not from
        // the picture's size. At 200 % the 1 x 1 canvas is 2 pixels wide.
        const int32_t ox = h.ClientX() + (39 - c.canvasSize) / 2;
        const int32_t oy = h.ClientY() + (29 - c.canvasSize) / 2;
        for (int32_t y = 0; y < c.shown; ++y)
            for (int32_t x = 0; x < c.shown; ++x) {
                // Nearest neighbour: screen offset d shows source pixel d * 4 / shown.
                EXPECT_EQ(f.At(ox + x, oy + y), Distinct(x * 4 / c.shown, y * 4 / c.shown))
                    << c.zoom << "% at " << x << "," << y;
            }
        // At 50 % the 4 x 4 picture shows as 2 x 2, so screen offset 1 shows source pixel 1 * 4 /
        // 2 = 2.
        EXPECT_EQ(f.At(ox + 1, oy), Distinct(c.step[1], 0)) << c.zoom;
        ExpectClientOutside(h, f, ox, oy, ox + c.shown, oy + c.shown, 0x000000);
    }
}

TEST(ImageViewPaint, TheDisplaySizeScalesTheBitmapBeforeTheZoom) {
    const struct {
        double zoom;
        int32_t shown_w, shown_h;  // 3 x 2 bitmap shown at 6 x 4, times the zoom
    } cases[] = {{100, 6, 4}, {200, 12, 8}, {50, 3, 2}};
    for (const auto& c : cases) {
        ViewHost h(61, 41);  // client 59 x 39
        h.StartUp(2);
        TImageView& v = *h.view;
        // A display size of 6 x 4 for the 3 x 2 bitmap doubles it before the zoom, so 200 % shows
        // 12 x 8.
        v.AppendLayer(ivlkImage, 0, 0, 6, 4);
        Paint24(*v.CurrentBitmap(), 3, 2, Distinct);
        v.SetZoom(c.zoom);
        const Frame f = h.Paint();
        // Only 200 % makes the 1 x 1 canvas wider than one pixel; 50 % still takes one pixel.
        const int32_t canvas = c.zoom == 200 ? 2 : 1;
        const int32_t ox = h.ClientX() + (59 - canvas) / 2, oy = h.ClientY() + (39 - canvas) / 2;
        for (int32_t y = 0; y < c.shown_h; ++y)
            for (int32_t x = 0; x < c.shown_w; ++x)
                EXPECT_EQ(f.At(ox + x, oy + y), Distinct(x * 3 / c.shown_w, y * 2 / c.shown_h)) << c.zoom << "% " << x << "," << y;
        ExpectClientOutside(h, f, ox, oy, ox + c.shown_w, oy + c.shown_h, 0x000000);
    }
}

TEST(ImageViewPaint, NothingIsWrittenOutsideTheFrame) {
    // The frame sits inside a larger guarded buffer (stride wider than the frame, rows above and
    // below), so a write past any edge lands on a guard pixel.
    const struct {
        int32_t viewW, viewH, frameW, frameH, originX, originY;
        double zoom;
    } cases[] = {
        {525, 462, 100, 80, 0, 0, 100},   {525, 462, 100, 80, -300, -250, 100}, {40, 30, 40, 30, 0, 0, 6400},
        {40, 30, 25, 17, 10, 9, 400},     {2, 2, 5, 5, 1, 1, 100},              {1, 1, 5, 5, 2, 2, 100},
        {0, 0, 5, 5, 2, 2, 100},          {3, 3, 3, 3, 0, 0, 1},                {525, 462, 50, 50, 30, 30, 33},
    };
    constexpr int32_t kGuard = 3;
    constexpr uint32_t kGuardPixel = 0x123456;
    for (const auto& c : cases) {
        ViewHost h(c.viewW, c.viewH);
        h.StartUp(4);
        TImageView& v = *h.view;
        // alClient gives the view exactly these bounds, including 0 x 0.
        h.parent.SetBounds(0, 0, c.viewW, c.viewH);
        // A 600 x 500 picture and a second layer at (-40, -30) reach past every edge of the
        // client.
        Paint24(*v.CurrentBitmap(), 600, 500, Distinct);
        v.AppendLayer(ivlkImage, -40, -30, 0, 0);
        v.SetZoom(c.zoom);
        const int32_t stride = c.frameW + 2 * kGuard;
        std::vector<uint32_t> memory(static_cast<size_t>(stride) * (c.frameH + 2 * kGuard), kGuardPixel);
        // The buffer's first pixel is kGuard rows down and kGuard columns in. The wider stride
        // keeps guard columns on both sides of each row.
        const TPixelBuffer frame{memory.data() + kGuard * stride + kGuard, c.frameW, c.frameH, stride};
        v.Paint(frame, c.originX, c.originY);
        int touched = 0;
        for (int32_t y = 0; y < c.frameH + 2 * kGuard; ++y)
            for (int32_t x = 0; x < stride; ++x) {
                const bool inFrame = x >= kGuard && x < kGuard + c.frameW && y >= kGuard && y < kGuard + c.frameH;
                const uint32_t p = memory[static_cast<size_t>(y) * stride + x];
                // ASSERT stops the loop at the first stray write instead of reporting thousands.
                if (!inFrame) ASSERT_EQ(p, kGuardPixel) << c.viewW << "x" << c.viewH << " at " << x << "," << y;
                else touched += p != kGuardPixel;
            }
        // A 0 x 0 view paints nothing, not even a border.
        if (c.viewW > 0) EXPECT_GT(touched, 0) << "the view paints its part of the frame";
        else EXPECT_EQ(touched, 0) << "an empty view paints nothing";
    }
}

// ---------------------------------------------------------------------------------------------
// Interaction

TEST(ImageViewInteraction, AClickTakesTheFocusAndChangesNothingElse) {
    ViewHost h;
    h.StartUp(4);
    TImageView& v = *h.view;
    Paint24(*v.CurrentBitmap(), 5, 5, Distinct);
    const Frame before = h.Paint();
    EXPECT_FALSE(v.Focused());
    for (TMouseButton b : {TMouseButton::mbLeft, TMouseButton::mbRight, TMouseButton::mbMiddle})
        v.MouseDown(b, 262, 230);
    EXPECT_TRUE(v.Focused());
    EXPECT_EQ(v.Zoom(), 100);
    EXPECT_EQ(v.LayersCount(), 2);
    EXPECT_EQ(v.LayersCurrent(), 1);
    EXPECT_TRUE(v.Layer(1)->Selected);
    EXPECT_EQ(v.Layer(1)->PosX, 0);
    // The frame after the clicks must match the earlier one pixel for pixel.
    EXPECT_EQ(h.Paint().pixels, before.pixels);
}

TEST(ImageViewInteraction, TheWheelZoomsOnlyWithTheFocus) {
    ViewHost h;
    h.StartUp(4);
    TImageView& v = *h.view;
    // Without the focus the wheel is ignored.
    v.MouseWheel(120, 10, 10);
    EXPECT_EQ(v.Zoom(), 100);
    v.MouseDown(TMouseButton::mbLeft, 10, 10);
    const struct {
        int32_t delta;
        double zoom;
    } steps[] = {{120, 92}, {120, 85}, {120, 78}, {-120, 84}, {-120, 91}, {-120, 98}, {-120, 106},
                 {240, 90}, {1, 83},   {-1, 90},  {0, 90}};
    for (const auto& s : steps) {
        v.MouseWheel(s.delta, 10, 10);
        EXPECT_EQ(v.Zoom(), s.zoom) << "after delta " << s.delta;
    }
}

TEST(ImageViewInteraction, TheWheelStopsAtTheZoomLimits) {
    ViewHost h;
    h.StartUp(4);
    TImageView& v = *h.view;
    v.MouseDown(TMouseButton::mbLeft, 0, 0);
    v.SetZoom(3);
    // 3 * 0.92 = 2.76 would round back to 3, yet the zoom still drops by one, and it stops at 1.
    for (double expected : {2.0, 1.0, 1.0}) {
        v.MouseWheel(120, 0, 0);
        EXPECT_EQ(v.Zoom(), expected);
    }
    v.SetZoom(3240000);
    v.MouseWheel(-120, 0, 0);
    // 3240000 * 1.08 exceeds the upper limit, so the zoom is held at 3276800.
    EXPECT_EQ(v.Zoom(), 3276800);
    v.MouseWheel(-120, 0, 0);
    EXPECT_EQ(v.Zoom(), 3276800);
    // SetZoom clamps as well: 0 becomes 1 and 10^9 becomes 3276800.
    v.SetZoom(0);
    EXPECT_EQ(v.Zoom(), 1);
    v.SetZoom(1e9);
    EXPECT_EQ(v.Zoom(), 3276800);
}

TEST(ImageViewInteraction, ZoomingKeepsThePicturesCornerAtTheCentre) {
    ViewHost h(301, 201);  // client 299 x 199
    h.StartUp(4);
    TImageView& v = *h.view;
    Paint24(*v.CurrentBitmap(), 40, 30, Distinct);
    v.MouseDown(TMouseButton::mbLeft, 0, 0);
    for (int i = 0; i < 12; ++i) {
        // Six steps out, then six back in, all staying below 150 %.
        v.MouseWheel(i < 6 ? 120 : -120, 0, 0);
        const Frame f = h.Paint();
        const Point c = Corner(h);  // the 1 x 1 canvas stays one pixel wide below 150 percent
        ASSERT_LT(v.Zoom(), 150);
        EXPECT_EQ(f.At(c.x, c.y), Distinct(0, 0)) << v.Zoom();
        EXPECT_EQ(f.At(c.x - 1, c.y), 0x000000u) << v.Zoom();
        EXPECT_EQ(f.At(c.x, c.y - 1), 0x000000u) << v.Zoom();
    }
}

TEST(ImageViewInteraction, DeleteWithTheFocusRemovesThePictureAndLeavesBlack) {
    ViewHost h;
    TImageIO* io = h.StartUp(4);
    TImageView& v = *h.view;
    Paint24(*v.CurrentBitmap(), 50, 40, Distinct);
    int changes = 0;
    v.OnImageChange = [&](TObject*, int32_t) { ++changes; };

    // Without the focus, Delete does nothing.
    v.KeyDown(VK_DELETE);
    EXPECT_EQ(v.LayersCount(), 2) << "without the focus the key does nothing";
    v.MouseDown(TMouseButton::mbLeft, 0, 0);
    // A key other than Delete removes nothing, even with the focus.
    v.KeyDown('A');
    EXPECT_EQ(v.LayersCount(), 2);
    TIVLayer* background = v.Layer(0);
    background->Selected = true;  // the background layer is never removed, even when selected
    v.KeyDown(VK_DELETE);
    ASSERT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(v.Layer(0), background);
    EXPECT_EQ(v.LayersCurrent(), 0);
    // The component's target moves to the background bitmap, showing that listeners heard of the
    // new current bitmap.
    EXPECT_EQ(io->TargetBitmap(), ImageLayer(v, 0)->Bitmap()) << "listeners told of the new current bitmap";
    EXPECT_EQ(changes, 1);
    const Frame f = h.Paint();
    ExpectClientOutside(h, f, 0, 0, 0, 0, 0x000000);

    // Only the background is left, so a second Delete removes nothing and sends no change event.
    v.KeyDown(VK_DELETE);
    EXPECT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(changes, 1);
}

TEST(ImageViewInteraction, RemovingSelectedLayersMakesTheTopRemainingLayerCurrent) {
    ViewHost h;
    TImageIO* io = h.StartUp(4);
    TImageView& v = *h.view;
    v.AppendLayer(ivlkImage, 0, 0, 2, 2);  // 2
    v.AppendLayer(ivlkImage, 0, 0, 3, 3);  // 3
    // Layer 3 was selected by its own append, which deselected layer 2. Layer 1 is now selected by
    // hand as well.
    v.Layer(1)->Selected = true;           // 1 and 3 selected
    TIVLayer* kept = v.Layer(2);
    v.SetLayersCurrent(1);
    v.RemoveSelectedLayers();
    ASSERT_EQ(v.LayersCount(), 2);
    EXPECT_EQ(v.Layer(1), kept);
    // After removing layers 1 and 3, the former layer 2 is at index 1 and becomes current, even
    // though layer 1 was current before.
    EXPECT_EQ(v.LayersCurrent(), 1);
    EXPECT_EQ(io->TargetBitmap(), ImageLayer(v, 1)->Bitmap());
}

TEST(ImageViewInteraction, AResizeLaysTheViewOutAgainWithTheCornerAtTheNewCentre) {
    ViewHost h;
    h.StartUp(4);
    TImageView& v = *h.view;
    Paint24(*v.CurrentBitmap(), 30, 20, Distinct);
    v.CreateHandle();
    const struct {
        int32_t w, h;
    } sizes[] = {{800, 601}, {640, 480}, {99, 100}, {525, 462}};
    for (const auto& s : sizes) {
        v.ClearNeedsRepaint();
        // The view is alClient, so it follows the parent and is marked for a repaint.
        h.parent.SetBounds(0, 0, s.w, s.h);
        EXPECT_EQ(v.Width(), s.w);
        EXPECT_TRUE(v.NeedsRepaint());
        EXPECT_EQ(ImageLayer(v, 0)->Bitmap()->Width(), 1) << "the canvas stays 1 x 1";
        const Frame f = h.Paint();
        const Point c = Corner(h);
        // The client is s.w - 2 wide and starts at 1; for example, at 800 the corner is at 1 + 797
        // / 2 = 399.
        EXPECT_EQ(c.x, 1 + (s.w - 2 - 1) / 2);
        EXPECT_EQ(f.At(c.x, c.y), Distinct(0, 0)) << s.w << "x" << s.h;
        EXPECT_EQ(f.At(c.x + 29, c.y + 19), Distinct(29, 19));
        EXPECT_EQ(f.At(c.x - 1, c.y - 1), 0x000000u);
    }
}

// ---------------------------------------------------------------------------------------------
// Scroll bars

namespace {

// True for any of the three scroll bar colours.
bool IsBarPixel(uint32_t p) { return p == kScrollTrackPixel || p == kScrollThumbPixel || p == kScrollArrowPixel; }

// How many pixels of a colour lie inside r (view coordinates, painted at the origin).
int CountInside(const Frame& f, const TRect& r, uint32_t pixel) {
    // Counts pixels matching the colour, in view coordinates that equal frame coordinates when
    // painted at the origin.
    int n = 0;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) n += f.At(x, y) == pixel;
    return n;
}

// The start-up view of the layout (525 x 462 at 96 dpi) with a 4 x 3 picture half a canvas pixel
// up and left of the canvas, zoomed to 100000 %: the 1 x 1 canvas is 1000 pixels on each side, in a
// client of 506 x 443 beside both bars, and the boundary between picture columns 0 and 1 (rows 0
// and 1) lies 500 pixels right of (below) the canvas's corner, so a frame shows where the canvas is.
struct ScrolledView {
    ScrolledView() {
        h.StartUp(4);
        Paint24(*h.view->CurrentBitmap(), 4, 3, Distinct);
        // Positions are in canvas pixels. Half a pixel at 1000 screen pixels per canvas pixel puts
        // the column boundary 500 pixels right of the canvas corner.
        h.view->Layer(1)->PosX = -0.5;
        h.view->Layer(1)->PosY = -0.5;
        h.view->SetZoom(100000);
    }
    TImageView& View() const { return *h.view; }
    const TIVScrollBar& Horizontal() const { return h.view->Geometry().HorizontalBar(); }
    const TIVScrollBar& Vertical() const { return h.view->Geometry().VerticalBar(); }
    // The frame column where picture column 1 begins, checked against its left neighbour on row y.
    int32_t ColumnBoundary(const Frame& f, int32_t y) const {
        // Searches the client columns beside the vertical bar (1..506). Each pixel's second byte
        // is compared with its left neighbour's; the result is -1 when no boundary is on screen.
        for (int32_t x = 2; x < 507; ++x)
            if ((f.At(x, y) >> 8 & 0xFF) == 1 && (f.At(x - 1, y) >> 8 & 0xFF) == 0) return x;
        return -1;
    }
    ViewHost h;
};

}  // namespace

TEST(ImageViewScrollBars, TheyAppearOnceTheZoomedCanvasOutgrowsTheClientBesideThem) {
    // The layout's view: 523 x 460 inside the border; bars 17 thick along x 507..523 and y 444..460.
    const struct {
        double zoom;
        bool horizontal, vertical;
    } cases[] = {
        {100, false, false}, {46000, false, false},  // 460: as high as the client
        {46100, false, true},                        // 461: the vertical bar; 506 wide beside it
        {50600, false, true},  {50700, true, true},  // 507 is wider than 506: the horizontal too
    };
    for (const auto& c : cases) {
        ViewHost h;
        h.StartUp(4);
        Paint24(*h.view->CurrentBitmap(), 4, 3, Distinct);
        h.view->SetZoom(c.zoom);
        const Frame f = h.Paint();
        SCOPED_TRACE(std::to_string(c.zoom) + "%");
        EXPECT_EQ(h.view->Geometry().VerticalBar().Visible, c.vertical);
        EXPECT_EQ(h.view->Geometry().HorizontalBar().Visible, c.horizontal);
        // (515, 200) lies inside the vertical bar's columns 507..523, and (200, 452) inside the
        // horizontal bar's rows.
        EXPECT_EQ(IsBarPixel(f.At(515, 200)), c.vertical);
        EXPECT_EQ(IsBarPixel(f.At(200, 452)), c.horizontal);
        EXPECT_EQ(f.At(515, 452) == kScrollTrackPixel, c.horizontal && c.vertical) << "the corner between them";
        // Beside the bars the picture is drawn up to the client's edge, not under them.
        EXPECT_FALSE(IsBarPixel(f.At(c.vertical ? 506 : 523, 200)));
        // Column 524 is the right border, which stays unpainted either way.
        EXPECT_EQ(f.At(524, 200), kViewBorderPixel);
    }
}

TEST(ImageViewScrollBars, TheyAreDrawnInDevicePixelsAndGrowWithTheScreensResolution) {
    const struct {
        int32_t dpi, w, h, thickness, arrowPixels;  // a glyph of thickness / 4 rows: 1 + 3 + 5 + ...
    } cases[] = {{96, 525, 462, 17, 16}, {144, 848, 746, 26, 36}, {192, 1090, 960, 34, 64}};
    for (const auto& c : cases) {
        ViewHost h(c.w, c.h, c.dpi);
        h.StartUp(4);
        h.view->SetZoom(400000);  // a 4000-pixel canvas
        const Frame f = h.Paint();
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi");
        const TIVScrollBar& v = h.view->Geometry().VerticalBar();
        const TIVScrollBar& hb = h.view->Geometry().HorizontalBar();
        ASSERT_TRUE(v.Visible && hb.Visible);
        // The vertical bar runs from the top border down to the horizontal bar, and the horizontal
        // bar stops where the vertical one starts.
        EXPECT_EQ(v.Bounds, (TRect{c.w - 1 - c.thickness, 1, c.w - 1, c.h - 1 - c.thickness}));
        EXPECT_EQ(hb.Bounds, (TRect{1, c.h - 1 - c.thickness, c.w - 1 - c.thickness, c.h - 1}));
        EXPECT_EQ(h.view->Geometry().Client(), (TRect{1, 1, c.w - 1 - c.thickness, c.h - 1 - c.thickness}));
        for (const TRect& arrow : {v.ArrowBack(), v.ArrowForward(), hb.ArrowBack(), hb.ArrowForward()})
            EXPECT_EQ(CountInside(f, arrow, kScrollArrowPixel), c.arrowPixels);
        // The thumb is painted solid, every pixel of its rectangle.
        EXPECT_EQ(CountInside(f, v.Thumb(), kScrollThumbPixel), v.Thumb().Width() * v.Thumb().Height());
        EXPECT_GT(v.Thumb().Height(), 0);
    }
}

TEST(ImageViewScrollBars, ArrowsScrollALineAndTheTrackAPageMovingThePictureWithTheCanvas) {
    ScrolledView s;
    ASSERT_EQ(s.Horizontal().Position, 247);  // centred: ceil((1000 - 506) / 2)
    ASSERT_EQ(s.Vertical().Position, 279);    // ceil((1000 - 443) / 2)
    // With position 247 the boundary lands at 1 - 247 + 500 = 254.
    EXPECT_EQ(s.ColumnBoundary(s.h.Paint(), 100), 1 - 247 + 500);
    // The horizontal bar's thumb lies at 135..373 here; a line is 50 pixels, a page 506.
    const struct {
        const char* part;
        int32_t x, y;
        int64_t horizontal, vertical;
    } clicks[] = {
        {"back arrow", 5, 452, 197, 279},     {"forward arrow", 500, 452, 247, 279},
        {"track before the thumb", 60, 452, 0, 279},  {"back arrow at the start", 5, 452, 0, 279},
        {"track after the thumb", 450, 452, 494, 279},  // limited to 1000 - 506
        {"vertical forward arrow", 515, 435, 494, 323}, {"vertical track before", 515, 30, 494, 0},
    };
    // The clicks run in order on one view, so each starts from the position the previous one left.
    // The vertical forward arrow moves 279 to 323.
    for (const auto& c : clicks) {
        s.View().MouseDown(TMouseButton::mbLeft, c.x, c.y);
        s.View().MouseUp(TMouseButton::mbLeft, c.x, c.y);
        const Frame f = s.h.Paint();
        SCOPED_TRACE(c.part);
        EXPECT_EQ(s.Horizontal().Position, c.horizontal);
        EXPECT_EQ(s.Vertical().Position, c.vertical);
        EXPECT_EQ(s.View().Geometry().Canvas().Left, -c.horizontal);
        // The picture goes with the canvas; the layer's own position is unchanged.
        const int32_t boundary = 1 - static_cast<int32_t>(c.horizontal) + 500;
        // When the position pushes the boundary outside columns 2..506, none is found and -1 is
        // expected.
        EXPECT_EQ(s.ColumnBoundary(f, 100), boundary >= 2 && boundary < 507 ? boundary : -1);
        EXPECT_EQ(s.View().Layer(1)->PosX, -0.5);
    }
}

TEST(ImageViewScrollBars, DraggingTheThumbScrollsUntilTheButtonIsReleased) {
    ScrolledView s;
    const TRect thumb = s.Horizontal().Thumb();
    // The track runs from 18 (1 + 17) to 490, leaving 472 - 238 = 234 pixels. The thumb at 135
    // matches (135 - 18) * 494 / 234 = 247.
    ASSERT_EQ(thumb, (TRect{135, 444, 373, 461}));  // 238 long, 234 pixels of room for 494 positions
    // The thumb is grabbed 10 pixels into it; moves keep that grip offset.
    s.View().MouseDown(TMouseButton::mbLeft, 145, 450);
    EXPECT_EQ(s.Horizontal().Position, 247) << "taking the thumb scrolls nothing";
    Frame f = s.h.Paint();
    // While held, the thumb is drawn in the dragged colour.
    EXPECT_EQ(f.At(200, 450), kScrollThumbDraggedPixel);
    const struct {
        int32_t x, y;
        int64_t position;
    } moves[] = {
        {195, 450, 353},   // the thumb at 185: 167 of 234 pixels, rounded up to ceil(167 * 494 / 234)
        {195, 300, 353},   // off the bar: only the distance along it counts
        {2000, 450, 494},  // past the end: the end
        {-500, 450, 0},
    };
    for (const auto& m : moves) {
        s.View().MouseDrag(m.x, m.y);
        EXPECT_EQ(s.Horizontal().Position, m.position) << m.x;
        EXPECT_EQ(s.View().Geometry().Canvas().Left, -m.position);
    }
    // Releasing ends the drag, so the next drag does nothing and the thumb returns to its normal
    // colour.
    s.View().MouseUp(TMouseButton::mbLeft, -500, 450);
    f = s.h.Paint();
    EXPECT_EQ(f.At(30, 450), kScrollThumbPixel) << "released";
    s.View().MouseDrag(300, 450);
    EXPECT_EQ(s.Horizontal().Position, 0) << "a drag after the release moves nothing";
}

TEST(ImageViewScrollBars, TheWheelZoomsAboutTheClientsCentreWhileScrolled) {
    ScrolledView s;
    s.View().MouseDown(TMouseButton::mbLeft, 60, 452);  // a page back: position 0, centre 253 / 1000
    s.View().MouseUp(TMouseButton::mbLeft, 60, 452);
    ASSERT_EQ(s.Horizontal().Position, 0);
    // Zooming keeps the client centre on the same fraction of the canvas: horizontally 253 / 1000,
    // which becomes 0.253 * 1080 - 253 = 20.2, then 20.
    s.View().MouseWheel(-120, 250, 200);  // towards the user: 108000 %, a 1080-pixel canvas
    EXPECT_EQ(s.View().Zoom(), 108000);
    EXPECT_EQ(s.Horizontal().Position, 20);   // 0.253 * 1080 - 253 = 20.2
    EXPECT_EQ(s.Vertical().Position, 319);    // the middle: 540 - 221.5
    // Zoomed out until the canvas fits, it is centred; zoomed in again, the bars start from the middle.
    for (int i = 0; i < 20; ++i) s.View().MouseWheel(120, 250, 200);
    EXPECT_FALSE(s.Horizontal().Visible);
    EXPECT_EQ(s.View().Geometry().Canvas().Left, TIVViewGeometry::CenteringOffset(523, s.View().Geometry().Canvas().Width()));
    for (int i = 0; i < 20; ++i) s.View().MouseWheel(-120, 250, 200);
    ASSERT_TRUE(s.Horizontal().Visible);
    // Zooming back in starts the bar from the middle: (Range - Page + 1) / 2, which for 1000 and
    // 506 is 247.
    EXPECT_EQ(s.Horizontal().Position, (s.Horizontal().Range - s.Horizontal().Page + 1) / 2);
}

TEST(ImageViewScrollBars, OtherButtonsOnABarOnlyTakeTheFocus) {
    ScrolledView s;
    for (TMouseButton b : {TMouseButton::mbRight, TMouseButton::mbMiddle}) {
        // Right and middle presses on the back arrow, and drags across the track, leave the
        // position at 247.
        s.View().MouseDown(b, 5, 452);
        s.View().MouseDrag(300, 452);
        s.View().MouseUp(b, 300, 452);
    }
    EXPECT_TRUE(s.View().Focused());
    EXPECT_EQ(s.Horizontal().Position, 247);
}

TEST(ImageViewScrollBars, ABarThatGoesAwayDuringADragEndsIt) {
    ScrolledView s;
    s.View().MouseDown(TMouseButton::mbLeft, 145, 450);
    // The bars vanish while the thumb is held. The drag must end with its bar rather than carry
    // over when the bar comes back.
    s.View().SetZoom(100);  // no bars
    s.View().MouseDrag(300, 450);
    s.h.Paint();
    s.View().SetZoom(100000);
    EXPECT_EQ(s.Horizontal().Position, 247);
    s.View().MouseDrag(300, 450);
    EXPECT_EQ(s.Horizontal().Position, 247) << "the drag ended with its bar";
    // The thumb is drawn in its normal colour again, not the dragged one.
    EXPECT_EQ(s.h.Paint().At(200, 450), kScrollThumbPixel);
}
