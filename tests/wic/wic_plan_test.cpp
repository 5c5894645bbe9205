// How a frame of the imaging component reaches the bitmap, decided from what the component tells
// of it: the same choices as the PNG road where the frame allows them.
#include <gtest/gtest.h>

#include "platform/imaging/wic_reader.h"

namespace {

using os::FrameLayout;

TEST(WICFramePlan, EveryFrameLayoutInBothModes) {
    const struct {
        const char* Name;
        FrameLayout Own;
        bool HasAlpha;
        bool Native;
        TIVPixelFormat Format;
        FrameLayout Asked;
        bool AlphaPlane;
    } cases[] = {
        // 1-bit grey stays packed bits, as on the PNG road, in either mode.
        {"black and white", FrameLayout::BlackWhite, false, false, iv1g, FrameLayout::BlackWhite, false},
        {"black and white, native", FrameLayout::BlackWhite, false, true, iv1g, FrameLayout::BlackWhite, false},
        // Grey and indexed frames keep their samples only when the record asks for the file's layout.
        {"8-bit grey", FrameLayout::Gray8, false, false, iv24RGB, FrameLayout::Bgra32, false},
        {"8-bit grey, native", FrameLayout::Gray8, false, true, iv8g, FrameLayout::Gray8, false},
        {"16-bit grey", FrameLayout::Gray16, false, false, iv24RGB, FrameLayout::Bgra32, false},
        {"16-bit grey, native", FrameLayout::Gray16, false, true, iv16gray, FrameLayout::Gray16, false},
        {"indexed", FrameLayout::Indexed8, false, false, iv24RGB, FrameLayout::Bgra32, false},
        {"indexed, native", FrameLayout::Indexed8, false, true, iv8p, FrameLayout::Indexed8, false},
        {"indexed with alpha", FrameLayout::Indexed8, true, false, iv24RGB, FrameLayout::Bgra32, true},
        {"indexed with alpha, native", FrameLayout::Indexed8, true, true, iv8p, FrameLayout::Indexed8, true},
        // Colour frames: 3-byte pixels taken from 4-byte ones, alpha to the plane when there is any.
        {"colour", FrameLayout::Bgr24, false, false, iv24RGB, FrameLayout::Bgra32, false},
        {"colour, native", FrameLayout::Bgr24, false, true, iv24RGB, FrameLayout::Bgra32, false},
        {"colour with alpha", FrameLayout::Bgra32, true, false, iv24RGB, FrameLayout::Bgra32, true},
        {"colour with alpha, native", FrameLayout::Bgra32, true, true, iv24RGB, FrameLayout::Bgra32, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        os::FrameInfo frame;
        frame.OwnLayout = c.Own;
        frame.HasAlpha = c.HasAlpha;
        const TWICFramePlan plan = PlanWICFrame(frame, c.Native);
        EXPECT_EQ(plan.Format, c.Format);
        EXPECT_EQ(plan.Layout, c.Asked);
        EXPECT_EQ(plan.AlphaPlane, c.AlphaPlane);
    }
}

}  // namespace
