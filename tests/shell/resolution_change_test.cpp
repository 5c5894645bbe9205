// TForm1 when its window moves to a monitor of another density, on the headless window system
// playing a per-monitor aware desktop: the form takes the size it would have had had it started
// there, the picture stays 1:1 with its corner at the new centre, and no number of crossings
// makes it grow.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "platform/framework/form_scale.h"
#include "shell/Unit1.h"
#include "shell_harness.h"

namespace os {
// Sizes print as width x height in failure messages.
void PrintTo(const ClientSize& size, std::ostream* out) { *out << size.Width << "x" << size.Height; }
}  // namespace os

namespace shelltest {
namespace {

// What a start at each resolution gives (the Linux window's sizes at the same resolution).
struct StartSize {
    int32_t PixelsPerInch;
    int32_t FontHeight;
    int32_t TextHeight;
    os::ClientSize Client;
};
const StartSize kStarts[] = {
    {96, -11, 13, {525, 462}},
    {120, -14, 17, {687, 604}},
    {144, -17, 21, {848, 746}},
    {192, -22, 27, {1090, 960}},
};

class ResolutionChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterStartup();
        Form1 = nullptr;
        fixture::WriteFile("Btn.png", fixture::Encode(CoordinatePicture(300, 260)));
    }
    void TearDown() override { Form1 = nullptr; }

    // Starts the form at a resolution and shows it.
    std::unique_ptr<HeadlessApp> Start(int32_t pixelsPerInch) {
        auto h = std::make_unique<HeadlessApp>(pixelsPerInch);
        h->App->CreateForm(Form1);
        if (Form1) Form1->Show();
        return h;
    }
    os::HeadlessWindow& Window() { return *static_cast<os::HeadlessWindow*>(Form1->Window()); }
    // The window moves to a monitor of this resolution; the form takes the events it reports.
    void MoveTo(int32_t pixelsPerInch) {
        const auto events = Window().MoveToResolution(pixelsPerInch);
        ASSERT_EQ(events.size(), 2u) << "the form gave its window no resolution rule";
        for (const auto& e : events) Form1->HandleWindowEvent(e);
    }
    void ExpectAsStartedAt(const StartSize& s) {
        EXPECT_EQ(Form1->PixelsPerInch, s.PixelsPerInch);
        EXPECT_EQ(Form1->Font.Height, s.FontHeight);
        EXPECT_EQ(Form1->TextHeight, s.TextHeight);
        EXPECT_EQ((os::ClientSize{Form1->ClientWidth(), Form1->ClientHeight()}), s.Client);
        EXPECT_EQ((os::ClientSize{Window().ClientWidth(), Window().ClientHeight()}), s.Client);
        EXPECT_EQ(Form1->ImageView1->BoundsRect(), (TRect{0, 0, s.Client.Width, s.Client.Height}));
    }

    ScratchDir Dir;
};

// From every start to every other resolution: the same form as a start there, also where the
// previous resolution's rounded font would lead elsewhere (144 -> 192: -17 scaled is -23, not -22).
TEST_F(ResolutionChangeTest, AMoveGivesTheFormItWouldHaveHadStartingThere) {
    for (const auto& from : kStarts)
        for (const auto& to : kStarts) {
            SCOPED_TRACE(std::to_string(from.PixelsPerInch) + " -> " + std::to_string(to.PixelsPerInch));
            const auto h = Start(from.PixelsPerInch);
            ASSERT_NE(Form1, nullptr);
            ExpectAsStartedAt(from);
            MoveTo(to.PixelsPerInch);
            ExpectAsStartedAt(to);
        }
}

TEST_F(ResolutionChangeTest, TwentyCrossingsEndWhereTheyBegan) {
    const auto h = Start(96);
    ASSERT_NE(Form1, nullptr);
    const int32_t crossings[] = {144, 192, 120, 144};
    for (int i = 0; i < 20; ++i) {
        MoveTo(crossings[i % 4]);
        MoveTo(96);
    }
    ExpectAsStartedAt(kStarts[0]);
}

// A size the user gave the window is kept through a round trip, and scales like the form's own.
TEST_F(ResolutionChangeTest, AUserSizeScalesByTheRuleAndComesBack) {
    const auto h = Start(144);
    ASSERT_NE(Form1, nullptr);
    Window().SetClientSize(901, 700);
    os::Event resized;
    resized.Kind = os::Event::Type::Resized;
    resized.X = 901;
    resized.Y = 700;
    Form1->HandleWindowEvent(resized);
    MoveTo(96);
    EXPECT_EQ((os::ClientSize{Form1->ClientWidth(), Form1->ClientHeight()}), (os::ClientSize{558, 433}));  // x 13/21
    for (int i = 0; i < 20; ++i) {
        MoveTo(192);
        MoveTo(144);
    }
    EXPECT_EQ((os::ClientSize{Form1->ClientWidth(), Form1->ClientHeight()}), (os::ClientSize{901, 700}));
}

// The view is laid out again: the picture at 100 percent, its corner at the new centre.
TEST_F(ResolutionChangeTest, ThePictureStaysOneToOneAtTheNewCentre) {
    const auto h = Start(96);
    ASSERT_NE(Form1, nullptr);
    for (const auto& to : {kStarts[2], kStarts[3], kStarts[0]}) {
        SCOPED_TRACE(to.PixelsPerInch);
        MoveTo(to.PixelsPerInch);
        Form1->UpdateWindow();
        ASSERT_EQ(Window().PresentedWidth(), to.Client.Width);
        // The view's client area lies inside its 1-pixel border.
        const int32_t cx = 1 + (to.Client.Width - 3) / 2, cy = 1 + (to.Client.Height - 3) / 2;
        EXPECT_EQ(Form1->ImageView1->Zoom(), 100.0);
        EXPECT_EQ(Window().PresentedPixel(cx, cy), CoordinatePixel(0, 0));
        EXPECT_EQ(Window().PresentedPixel(cx + 1, cy + 1), CoordinatePixel(1, 1));
        EXPECT_EQ(Window().PresentedPixel(cx + 40, cy + 30), CoordinatePixel(40, 30));
        EXPECT_EQ(Window().PresentedPixel(cx - 1, cy), 0u);
    }
}

// The rule itself, apart from any form.
TEST(FormScaleTest, SizesComeFromTheDesignOrTheLastUserSize) {
    TFormScale scale;
    scale.SetDesign(96, -11, 13, {525, 462});
    for (const auto& s : kStarts) {
        EXPECT_EQ(scale.FontHeightAt(s.PixelsPerInch), s.FontHeight) << s.PixelsPerInch;
        EXPECT_EQ(scale.TextHeightAt(s.PixelsPerInch), s.TextHeight) << s.PixelsPerInch;
        EXPECT_EQ(scale.ClientSizeAt(s.PixelsPerInch), s.Client) << s.PixelsPerInch;
    }
    scale.ClientSized({901, 700}, 21);
    EXPECT_EQ(scale.ClientSizeAt(144), (os::ClientSize{901, 700}));
    EXPECT_EQ(scale.ClientSizeAt(192), (os::ClientSize{1158, 900}));  // x 27/21
    // A layout without a resolution or text height never scales.
    TFormScale fixed;
    fixed.SetDesign(0, -11, 13, {525, 462});
    EXPECT_EQ(fixed.FontHeightAt(192), -11);
    EXPECT_EQ(fixed.ClientSizeAt(192), (os::ClientSize{525, 462}));
}

}  // namespace
}  // namespace shelltest
