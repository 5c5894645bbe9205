// A view prepared the way the viewer's start-up prepares it (black background, reset image, one
// appended image layer, input/output component requested), hosted by a parent control, with
// every event the load can fire recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/framework/components.h"
#include "platform/imaging/image_io.h"
#include "platform/imaging/image_view.h"
#include "platform/imaging/layers.h"
#include "png/png_format.h"
#include "tests/support/scratch_dir.h"

struct TRecordedEvent {
    std::string Name;  // "progress", "finish", "loaded", "changed"
    TObject* Sender = nullptr;
    int32_t Value = 0;  // percentage or change source
};

class TViewHarness {
public:
    TViewHarness() : FParent(std::make_unique<TControl>(nullptr)) {
        FView = new TImageView(FParent.get());
        FView->SetParent(FParent.get());
        FView->SetBounds(0, 0, 525, 462);
        FView->OnImageLoaded = [this](TObject* sender) { Events.push_back({"loaded", sender, 0}); };
        FView->OnImageChange = [this](TObject* sender, int32_t source) { Events.push_back({"changed", sender, source}); };
        FView->SetBackground(clBlack);
        FView->ResetCurrentImage();
        FView->AppendLayer(ivlkImage, -1, -1, 0, 0);
        FIO = FView->InputOutput();
        FIO->OnFinishWork = [this](TObject* sender) { Events.push_back({"finish", sender, 0}); };
        FIO->OnProgress = [this](TObject* sender, int32_t per) { Events.push_back({"progress", sender, per}); };
        Events.clear();
    }

    TImageView& View() { return *FView; }
    TImageIO& IO() { return *FIO; }
    TIVBitmap& LayerBitmap(int32_t index) {
        auto* layer = dynamic_cast<TIVImageLayer*>(FView->Layer(index));
        EXPECT_NE(layer, nullptr) << "layer " << index << " is not an image layer";
        return *layer->Bitmap();
    }

    int Count(const std::string& name) const {
        int n = 0;
        for (const TRecordedEvent& e : Events) n += e.Name == name;
        return n;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const TRecordedEvent& e : Events) names.push_back(e.Name);
        return names;
    }

    std::vector<TRecordedEvent> Events;

private:
    std::unique_ptr<TControl> FParent;  // owns the view, which owns the input/output component
    TImageView* FView = nullptr;
    TImageIO* FIO = nullptr;
};
