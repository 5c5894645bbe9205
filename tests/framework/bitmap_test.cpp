/*
 * Tests the imaging core's building blocks: bitmap allocation and its limits, the alpha plane, the
 * palette, the zeroed buffer, colour fill, the diagnostic log, decoder resolution and the
 * parameter record. Each test builds its own object and checks results through the public
 * accessors, so the tests share no state and may run in any order. The refusal cases expect a
 * false return with an empty bitmap, not an exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/framework/zeroed_buffer.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/global_settings.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/picture_limits.h"

TEST(Bitmap, AllocateGivesTightRowsPerFormat) {
    struct Case {
        TIVPixelFormat format;
        int32_t width;
        size_t rowLen;
    };
    const Case cases[] = {{iv1g, 9, 2}, {iv8p, 5, 5}, {iv8g, 5, 5}, {iv16gray, 5, 10}, {iv24RGB, 5, 15}};
    for (const auto& c : cases) {
        TIVBitmap b;
        ASSERT_TRUE(b.Allocate(c.width, 3, c.format));
        EXPECT_EQ(b.RowLen(), c.rowLen) << int(c.format);
        EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), static_cast<ptrdiff_t>(c.rowLen));
        EXPECT_EQ(b.ScanLine(3), nullptr);
        EXPECT_EQ(b.ScanLine(-1), nullptr);
    }
}

TEST(Bitmap, AllocateRefusesBadAndOversizedRequestsWithoutThrowing) {
    // Rows of a million 24-bit pixels, enough of them to pass the machine's memory by one row.
    const int64_t rowsPastTheMachine = MachineMemoryBytes() / 3'000'000 + 1;
    // This keeps the height at or below the million that the 1,000,001 cases probe, so this case
    // is refused for its bytes, not for its height.
    ASSERT_LE(rowsPastTheMachine, 1'000'000) << "a machine this large needs a wider case";
    const struct {
        int32_t w, h;
        TIVPixelFormat f;
    } cases[] = {{0, 1, iv24RGB},       {1, 0, iv24RGB},      {-5, 5, iv24RGB},
                 {5, 5, ivNone},        {1'000'001, 1, iv8g}, {1, 1'000'001, iv1g},
                 {1'000'000, int32_t(rowsPastTheMachine), iv24RGB}};
    for (const auto& c : cases) {
        TIVBitmap b;
        EXPECT_FALSE(b.Allocate(c.w, c.h, c.f)) << c.w << "x" << c.h;
        // A refused request leaves the bitmap empty: zero width and no rows.
        EXPECT_EQ(b.Width(), 0);
        EXPECT_EQ(b.ScanLine(0), nullptr);
    }
}

TEST(Bitmap, AlphaChannelIsCreatedOpaqueAndDropped) {
    TIVBitmap b;
    ASSERT_TRUE(b.Allocate(4, 2, iv24RGB));
    EXPECT_FALSE(b.HasAlphaChannel());
    TIVBitmap* a = b.AlphaChannel();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->FullyOpaque);
    EXPECT_EQ(a->PixelFormat(), iv8g);
    EXPECT_EQ(a->Width(), 4);
    // A new plane is filled with 255 (opaque). The last pixel of the last row is checked.
    EXPECT_EQ(a->ScanLine(1)[3], 255);
    EXPECT_EQ(b.AlphaChannel(), a) << "a second request returns the same plane";
    a->DropAlphaChannel();
    // Dropping from the plane itself does not detach it from its owner; only the owning bitmap's
    // drop does.
    EXPECT_TRUE(b.HasAlphaChannel()) << "an alpha plane has nothing to drop";
    b.DropAlphaChannel();
    EXPECT_FALSE(b.HasAlphaChannel());
}

// Large pictures of any format are bounded by bytes, not by a pixel count: a 1-bit scan of 280
// megapixels is 35 MB.
TEST(Bitmap, AllocateTakesPicturesPastTwoHundredMegapixelsThatTheMachineHolds) {
    TIVBitmap b;
    // 20000 x 14000 is 280 million pixels. At 1 bit each, that is 2500 bytes per row and
    // 35,000,000 bytes in all.
    ASSERT_TRUE(b.Allocate(20000, 14000, iv1g));
    EXPECT_EQ(b.RowLen(), 2500u);
    // Reading the last byte of the last row shows the whole block is mapped and starts zeroed.
    EXPECT_EQ(b.ScanLine(13999)[2499], 0);
}

TEST(Bitmap, PaletteIgnoresIndexesOutsideIt) {
    for (int outside : {-1, 256, 300, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(outside);
        TIVBitmap b;
        b.SetPaletteEntry(255, TRGB{4, 5, 6});
        b.SetPaletteEntry(outside, TRGB{1, 2, 3});
        EXPECT_EQ(b.PaletteEntry(outside), TRGB{});
        EXPECT_EQ(b.PaletteEntry(255), (TRGB{4, 5, 6}));
        EXPECT_EQ(b.PaletteEntry(0), TRGB{});
        // Writing an index just past the palette would land on the next member; the used size
        // staying 256 shows it did not.
        EXPECT_EQ(b.UsedPaletteSize(), 256) << "the member after the palette is untouched";
    }
}

TEST(ZeroedBuffer, GivesZeroBytesAndABlockEvenForNone) {
    TZeroedBuffer buffer;
    ASSERT_TRUE(buffer.Assign(4096));
    ASSERT_EQ(buffer.Size(), 4096u);
    EXPECT_TRUE(std::all_of(buffer.Data(), buffer.Data() + 4096, [](uint8_t b) { return b == 0; }));
    buffer.Data()[7] = 1;
    ASSERT_TRUE(buffer.Assign(16));
    EXPECT_EQ(buffer.Data()[7], 0) << "a new assignment starts from zero again";
    ASSERT_TRUE(buffer.Assign(0));
    // Even a zero-byte assignment yields a non-null block; only Clear releases it.
    EXPECT_NE(buffer.Data(), nullptr);
    buffer.Clear();
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0u);
}

TEST(Bitmap, FillWritesBlueGreenRed) {
    TIVBitmap b;
    ASSERT_TRUE(b.Allocate(2, 1, iv24RGB));
    // The colour is laid out as 0x00BBGGRR and stored blue, green, red. Byte 3 begins the second
    // pixel, which gets the same fill.
    b.Fill(0x00332211);  // red 0x11, green 0x22, blue 0x33
    const uint8_t* p = b.ScanLine(0);
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    EXPECT_EQ(p[3], 0x33);
}

TEST(GlobalSettings, DiagnosticLogStopsAfterTheLimitButKeepsTheCrossingMessageWhole) {
    TIVGlobalSettings s;
    const std::string line(999, 'x');
    // Each append adds the text plus a two-byte line break: 999 + 2 = 1001.
    s.AppendDiagnostic(line);  // 1001
    s.AppendDiagnostic(line);  // 2002: crosses the limit, still added whole
    EXPECT_EQ(s.DiagnosticLog.size(), 2002u);
    s.AppendDiagnostic("dropped");
    EXPECT_EQ(s.DiagnosticLog.size(), 2002u);
    // Bytes 999 and 1000 are the line break closing the first message.
    EXPECT_EQ(s.DiagnosticLog.substr(999, 2), "\r\n");
}

TEST(GlobalSettings, ResolvesOnceAndTreatsFourAsAutomatic) {
    for (uint8_t choice : {kPngDecoderAutomatic, kPngDecoderAutomatic2}) {
        TIVGlobalSettings s;
        s.PngDecoderChoice = choice;
        int probes = 0;
        // The probe lambda captures nothing, so it reaches the call count through this static
        // pointer.
        static int* counter;
        counter = &probes;
        s.ExternalPngLibraryAvailable = [](bool exeDir) {
            // Resolution asks the probe to look in the executable's directory.
            EXPECT_TRUE(exeDir);
            ++*counter;
            return false;
        };
        EXPECT_EQ(s.ResolvePngDecoder(), kPngDecoderLibpng);
        EXPECT_EQ(s.ResolvePngDecoder(), kPngDecoderLibpng);
        EXPECT_EQ(probes, 1) << "the first use decides for the rest of the process";
        s.ExternalPngLibraryAvailable = [](bool) { return true; };
        // Passing true discards the earlier decision and probes again, now finding the library.
        EXPECT_EQ(s.ResolvePngDecoder(true), kPngDecoderExternal) << "forcing resolves again";
    }
}

TEST(IOParams, FrameCountSetterSetsEveryCountAndPaletteIsOwned) {
    TIOParams p;
    p.SetFrameCount(1);
    EXPECT_EQ(p.FrameCount(), 1);
    EXPECT_EQ(p.ImageCount(), 1);
    ASSERT_TRUE(p.AllocatePalette(3));
    p.SetPaletteColor(2, TRGB{9, 8, 7});
    // Index 3 lies past a three-entry palette, and the count staying 3 shows the write is ignored.
    p.SetPaletteColor(3, TRGB{1, 1, 1});
    EXPECT_EQ(p.PaletteCount(), 3);
    EXPECT_EQ(p.Palette()[2], (TRGB{9, 8, 7}));
    p.PngTextKeywords = {"a"};
    // Clearing metadata drops both the palette and the text keywords.
    p.ClearMetadata();
    EXPECT_EQ(p.PaletteCount(), 0);
    EXPECT_TRUE(p.PngTextKeywords.empty());
}
