// How a read ends when something goes wrong: the abort flag, what stays in the bitmap and the
// record, which exceptions get out, and that the decoder is released and freed on every path.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/framework/exceptions.h"
#include "platform/imaging/global_settings.h"
#include "platform/framework/streams.h"
#include "png/external_library.h"
#include "png/png_reader.h"
#include "reader_harness.h"
#include "tests/support/missing_library_text.h"

namespace {

using namespace reader_test;

// Tests here may move the limits and the default X resolution; TearDown puts both back.
class ReaderFailure : public ::testing::Test {
protected:
    void SetUp() override { UseEngine(EngineUnderTest()); }
    // gtest runs TearDown even after a fatal assertion, so the default-constructed limits and 300
    // dpi X default are restored for the next test either way.
    void TearDown() override {
        IVGlobalSettings().Limits = TPictureLimits();
        IVGlobalSettings().DefaultDpiX = 300;
    }
};

// Sets only the size; colour type and depth stay at the recipe's defaults, which these tests read
// back as 24-bit RGB.
fixture::PngRecipe Rgb(uint32_t width, uint32_t height) {
    fixture::PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    return recipe;
}

// Returns the byte offset of the nth chunk of a type, counted from 0; nth is decremented only on a
// matching type, since && short-circuits. When there is no such chunk it records a failure and
// returns 0.
size_t ChunkOffset(const std::vector<uint8_t>& png, const std::string& type, int nth = 0) {
    for (const auto& chunk : fixture::Chunks(png))
        if (chunk.type == type && nth-- == 0) return chunk.offset;
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

bool RowIsZero(const TIVBitmap& bitmap, int32_t y) {
    const uint8_t* row = bitmap.ScanLine(y);
    // Scans RowLen bytes, the bitmap's own row length, not the picture's width.
    for (size_t i = 0; i < bitmap.RowLen(); ++i)
        if (row[i] != 0) return false;
    return true;
}

// The first `rows` rows are the picture's, every later row is as allocated.
void ExpectRowsReadSoFar(const TIVBitmap& bitmap, const fixture::PngRecipe& recipe, int32_t rows) {
    // std::equal reads as many scan-line bytes as the expected row holds, so each check covers one
    // full 24-bit row.
    const auto expected = ExpectedPicture(recipe, iv24RGB, TAlphaRule::None);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        if (y < rows) {
            const uint8_t* got = bitmap.ScanLine(y);
            ASSERT_TRUE(std::equal(expected.rows[size_t(y)].begin(), expected.rows[size_t(y)].end(), got)) << "row " << y;
        } else {
            ASSERT_TRUE(RowIsZero(bitmap, y)) << "row " << y;
        }
    }
}

TEST_F(ReaderFailure, ADecoderThatCannotBeCreatedAbortsWithoutTouchingTheRecord) {
    TDecoded result;
    result.params.Width = 77;
    result.params.PngTextKeywords = {"kept"};
    TDecodeOptions options;
    options.spy = std::make_shared<TSpyScript>();
    // With creation made to fail, only CreateReadStruct and DestroyReadStruct may run, and the
    // record must keep its old Width and keywords.
    options.spy->createResult = false;
    DecodeInto(result, fixture::Encode(Rgb(3, 3)), options);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(options.spy->calls, (std::vector<std::string>{"CreateReadStruct", "DestroyReadStruct"}));
    EXPECT_EQ(options.spy->objectsFreed, 1);
    EXPECT_EQ(result.params.Width, 77);
    EXPECT_EQ(result.params.PngTextKeywords, TStringList{"kept"});
}

TEST_F(ReaderFailure, DamagedFilesAbortAndFreeTheDecoder) {
    const auto good = fixture::Encode(Rgb(40, 30));
    struct TDamage {
        const char* name;
        std::function<std::vector<uint8_t>(std::vector<uint8_t>)> apply;
    };
    // Offsets follow the PNG layout: 8-byte signature, then IHDR with length at 8, type at 12,
    // width at 16, height at 20, depth at 24, colour type at 25 and CRC at 29. Recomputing IHDR's
    // CRC at offset 8 leaves only the changed field wrong.
    const TDamage damages[] = {
        {"empty stream", [](auto) { return std::vector<uint8_t>{}; }},
        {"bad signature", [](auto png) { png[1] = 'Q'; return png; }},
        {"cut inside the header", [](auto png) { png.resize(20); return png; }},
        {"header checksum", [](auto png) { png[29] ^= 1; return png; }},
        {"colour type 5", [](auto png) { png[25] = 5; fixture::FixCrc(png, 8); return png; }},
        {"bit depth 3", [](auto png) { png[24] = 3; fixture::FixCrc(png, 8); return png; }},
        {"zero width", [](auto png) { std::fill(png.begin() + 16, png.begin() + 20, 0); fixture::FixCrc(png, 8); return png; }},
        {"image data checksum",
         [](auto png) {
             const size_t idat = ChunkOffset(png, "IDAT");
             // Skips the 4-byte length and 4-byte type to change a data byte; the CRC is left as
             // it was, so only the checksum is wrong.
             png[idat + 8 + 5] ^= 0x40;
             return png;
         }},
        {"image data not deflate",
         [](auto png) {
             const size_t idat = ChunkOffset(png, "IDAT");
             // Puts a byte that is no valid zlib header at the start of the data, then recomputes
             // the CRC so the chunk itself is well formed.
             png[idat + 8] = 0xFF;
             fixture::FixCrc(png, idat);
             return png;
         }},
        {"no image data",
         [](auto png) {
             const size_t idat = ChunkOffset(png, "IDAT");
             const size_t end = ChunkOffset(png, "IEND");
             // Erases from the first IDAT up to IEND, removing every image data chunk.
             png.erase(png.begin() + ptrdiff_t(idat), png.begin() + ptrdiff_t(end));
             return png;
         }},
        {"cut before the end chunk", [](auto png) { png.resize(png.size() - 12); return png; }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        TDecodeOptions options;
        options.spy = std::make_shared<TSpyScript>();
        const auto result = Decode(damage.apply(good), options);
        EXPECT_TRUE(result->aborted);
        // Whatever the damage, the decoder is freed once and release is its last operation.
        EXPECT_EQ(options.spy->objectsFreed, 1);
        EXPECT_EQ(options.spy->calls.back(), "DestroyReadStruct");
    }
}

TEST_F(ReaderFailure, ATruncatedStreamKeepsTheRowsReadSoFar) {
    // Stored (level 0) image data in 8 KiB chunks: a cut in the third chunk leaves the rows of
    // the first two decodable.
    auto recipe = Rgb(100, 100);
    // Level 0 stores the rows uncompressed, so the file's bytes map straight to rows and a cut
    // leaves a predictable prefix.
    recipe.compressionLevel = 0;
    auto png = fixture::Encode(recipe);
    // Keeps 100 bytes of the third IDAT chunk and drops everything after them.
    png.resize(ChunkOffset(png, "IDAT", 2) + 100);
    const auto result = Decode(png);
    EXPECT_TRUE(result->aborted);
    // The read aborts after some but not all rows, and those rows must be exactly the picture's.
    const int32_t rows = result->progress.RowsDone;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 100);
    ExpectRowsReadSoFar(*result->bitmap, recipe, rows);
}

TEST_F(ReaderFailure, ExtraCompressedDataOutsideARowReadCountsAsSuccess) {
    // What the error callback leaves behind for libpng's "Extra compressed data", raised at the end.
    const auto recipe = Rgb(9, 7);
    TDecodeOptions options;
    options.spy = std::make_shared<TSpyScript>();
    auto spy = options.spy.get();
    // The hook runs before ReadEnd, marks the tolerated error in the error context, then throws
    // EAbort as the error callback would; the read must still count as complete.
    spy->before = [spy](const std::string& operation) {
        if (operation != "ReadEnd") return;
        spy->errorContext->ExtraCompressedData = true;
        throw EAbort();
    };
    TDecoded result;
    DecodeInto(result, fixture::Encode(recipe), options);
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(DifferenceFrom(*result.bitmap, ExpectedPicture(recipe, iv24RGB, TAlphaRule::None)), "");
    EXPECT_EQ(spy->objectsFreed, 1);
}

// A row read that swallowed "Extra compressed data", then a progress handler that raises: the
// read counts as successful, also when the handler set the abort flag before raising.
TEST_F(ReaderFailure, AfterAToleratedErrorALaterFailureStillCountsAsSuccess) {
    const auto recipe = Rgb(9, 7);
    for (bool flagSetFirst : {false, true}) {
        SCOPED_TRACE(flagSetFirst ? "handler sets the abort flag, then raises" : "handler raises");
        TDecodeOptions options;
        options.spy = std::make_shared<TSpyScript>();
        auto spy = options.spy.get();
        spy->before = [spy](const std::string& operation) {
            // Marks a row read, early in the picture, as having swallowed the tolerated error,
            // before the handler raises.
            if (operation == "ReadRows" && spy->Count("ReadRows") == 2) spy->errorContext->ExtraCompressedData = true;
        };
        options.onProgress = [flagSetFirst](int32_t percent, bool& abortFlag) {
            // 9 by 7 gives 14.29 percent per row: rows 1 to 3 report 14, 28 and 42, and row 4
            // reports 57, the first above 50, so the handler raises after four rows.
            if (percent <= 50) return;
            if (flagSetFirst) abortFlag = true;
            throw Exception("handler failed");
        };
        const auto result = Decode(fixture::Encode(recipe), options);
        EXPECT_FALSE(result->aborted);
        EXPECT_EQ(result->progress.RowsDone, 4);
        ExpectRowsReadSoFar(*result->bitmap, recipe, 4);
    }
}

TEST_F(ReaderFailure, ARaisingProgressHandlerAbortsAndKeepsTheRows) {
    const auto recipe = Rgb(9, 10);
    TDecodeOptions options;
    options.spy = std::make_shared<TSpyScript>();
    options.onProgress = [](int32_t percent, bool&) {
        // 10 rows at 10 percent each, so 40 comes after row 4, and the raise ends the read there.
        if (percent == 40) throw Exception("handler failed");
    };
    const auto result = Decode(fixture::Encode(recipe), options);
    EXPECT_TRUE(result->aborted);
    EXPECT_EQ(result->progress.RowsDone, 4);
    ExpectRowsReadSoFar(*result->bitmap, recipe, 4);
    // A raising handler ends the read without ReadEnd, but the decoder is still released and freed
    // once.
    EXPECT_EQ(options.spy->Count("ReadEnd"), 0);
    EXPECT_EQ(options.spy->calls.back(), "DestroyReadStruct");
    EXPECT_EQ(options.spy->objectsFreed, 1);
}

TEST_F(ReaderFailure, ExceptionsOutsideTheFamilyLeaveAfterTheDecoderIsFreed) {
    struct TForeign {
        const char* name;
        // Null means the std::logic_error comes from the progress handler, not from a decoder
        // operation.
        const char* operation;  // raised before this decoder operation; null: from the progress handler
    };
    for (const auto& c : {TForeign{"from a decoder operation", "GetHeader"}, TForeign{"from the progress handler", nullptr}}) {
        SCOPED_TRACE(c.name);
        TDecodeOptions options;
        options.spy = std::make_shared<TSpyScript>();
        auto spy = options.spy.get();
        if (c.operation) {
            const std::string target = c.operation;
            spy->before = [target](const std::string& operation) {
                if (operation == target) throw std::logic_error("foreign");
            };
        } else {
            options.onProgress = [](int32_t, bool&) { throw std::logic_error("foreign"); };
        }
        TDecoded result;
        // The foreign exception must leave DecodeInto, yet by then DestroyReadStruct has run and
        // the aborted flag is untouched.
        EXPECT_THROW(DecodeInto(result, fixture::Encode(Rgb(4, 4)), options), std::logic_error);
        EXPECT_FALSE(result.aborted);
        EXPECT_EQ(spy->calls.back(), "DestroyReadStruct");
        EXPECT_EQ(spy->objectsFreed, 1);
    }
}

TEST_F(ReaderFailure, OnlyTheMissingLibraryMessageIsRaisedAgain) {
    struct TRaised {
        std::string message;
        bool leaves;
    };
    // Both messages are raised as EIVPNGException from ReadInfo; only the missing-library message
    // may leave the reader, the other is absorbed as an abort.
    for (const auto& c : {TRaised{MissingExternalLibraryMessage(), true}, TRaised{"some other library trouble", false}}) {
        SCOPED_TRACE(c.message);
        TDecodeOptions options;
        options.spy = std::make_shared<TSpyScript>();
        auto spy = options.spy.get();
        const std::string message = c.message;
        spy->before = [message](const std::string& operation) {
            if (operation == "ReadInfo") throw EIVPNGException(message);
        };
        TDecoded result;
        if (c.leaves) {
            EXPECT_THROW(DecodeInto(result, fixture::Encode(Rgb(2, 2)), options), EIVPNGException);
        } else {
            EXPECT_NO_THROW(DecodeInto(result, fixture::Encode(Rgb(2, 2)), options));
        }
        EXPECT_TRUE(result.aborted);
        EXPECT_EQ(spy->objectsFreed, 1);
    }
}

// A caller that hands in no abort flag still gets a read, and a failure that has nowhere to go.
TEST_F(ReaderFailure, AProgressRecordWithoutAnAbortFlagIsServedAllTheSame) {
    const auto recipe = Rgb(5, 4);
    for (bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "good");
        auto bytes = fixture::Encode(recipe);
        if (damaged) bytes[1] = 'Q';
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        TIVBitmap bitmap;
        TIOParams params;
        TIVProgressInfo progress;
        // DecodePngStream is called directly with a fresh progress record, so AbortFlag stays null
        // throughout.
        EXPECT_NO_THROW(DecodePngStream(stream, bitmap, params, progress, false));
        EXPECT_EQ(progress.AbortFlag, nullptr);
        // A broken signature leaves no bitmap format and no exception; a good file gives the full
        // 24-bit picture.
        EXPECT_EQ(bitmap.PixelFormat(), damaged ? ivNone : iv24RGB);
        if (!damaged) {
            EXPECT_EQ(DifferenceFrom(bitmap, ExpectedPicture(recipe, iv24RGB, TAlphaRule::None)), "");
        }
    }
}

#ifndef READER_WITH_EXTERNAL_LIBRARY
// No library beside this executable or on the search path: the external engine cannot be had, and
// the one exception the reader lets through says so, before any decoder exists.
TEST_F(ReaderFailure, TheExternalEngineWithoutItsLibraryRaisesTheLibraryMessage) {
    // Picks the external engine, which needs the library the surrounding #ifndef assumes is
    // absent.
    UseEngine(kPngDecoderExternal);
    TDecoded result;
    result.params.Width = 77;
    TDecodeOptions options;
    options.spy = std::make_shared<TSpyScript>();
    try {
        DecodeInto(result, fixture::Encode(Rgb(2, 2)), options);
        ADD_FAILURE() << "no exception";
    } catch (const EIVPNGException& e) {
        EXPECT_EQ(e.Message(), kMissingLibraryText);
    }
    EXPECT_TRUE(result.aborted);
    // The exception comes before any decoder operation, so the spy records nothing and Width keeps
    // 77.
    EXPECT_TRUE(options.spy->calls.empty());
    EXPECT_EQ(result.params.Width, 77);
}
#endif

TEST_F(ReaderFailure, AnExhaustedHeapInsideTheDecoderIsAnOrdinaryFailure) {
    TDecodeOptions options;
    options.spy = std::make_shared<TSpyScript>();
    options.spy->before = [](const std::string& operation) {
        // std::bad_alloc before GetText must end as an ordinary abort: Decode returns and the
        // decoder is freed once.
        if (operation == "GetText") throw std::bad_alloc();
    };
    const auto result = Decode(fixture::Encode(Rgb(2, 2)), options);
    EXPECT_TRUE(result->aborted);
    EXPECT_EQ(options.spy->objectsFreed, 1);
}

// A bitmap too large to allocate: no row may be read into it, whatever its route.
// With the picture limit lifted and a stream that cannot tell how much data it holds, only the
// bitmap's own ceiling (the machine's memory) stands between a forged header and its allocation.
TEST_F(ReaderFailure, ABitmapThatCannotBeAllocatedGetsNoRows) {
    // Lifting the byte limit leaves only the bitmap's allocation to refuse the picture.
    IVGlobalSettings().Limits.MaxPictureBytes = INT64_MAX;
    for (int colorType : {0, 2, 6}) {
        SCOPED_TRACE("colour type " + std::to_string(colorType));
        fixture::PngRecipe recipe;
        recipe.colorType = colorType;
        // Grey at 1 bit is the smallest pixel, so even this route needs 10^12 bits, about 125 GB.
        recipe.bitDepth = colorType == 0 ? 1 : 8;
        auto png = fixture::Encode(recipe);
        // Writes 0x000F4240, big-endian, into IHDR's width and height fields.
        for (size_t at : {16u, 20u}) {  // width and height 1,000,000: at least 125 GB
            png[at] = 0;
            png[at + 1] = 0x0F;
            png[at + 2] = 0x42;
            png[at + 3] = 0x40;
        }
        // Recomputes IHDR's CRC so the forged size passes the decoder's own checks.
        fixture::FixCrc(png, 8);
        TDecodeOptions options;
        // With the stream's size unknown, the header's size cannot be weighed against the bytes on
        // hand.
        options.sizeUnknown = true;
        options.spy = std::make_shared<TSpyScript>();
        const auto result = Decode(png, options);
        EXPECT_TRUE(result->aborted);
        // The header's width reaches the record, but no row is read and the bitmap has neither
        // format nor alpha.
        EXPECT_EQ(result->params.Width, 1'000'000);
        EXPECT_EQ(options.spy->Count("ReadRows"), 0);
        EXPECT_EQ(result->bitmap->PixelFormat(), ivNone);
        EXPECT_FALSE(result->bitmap->HasAlphaChannel());
        EXPECT_EQ(options.spy->objectsFreed, 1);
    }
}

// A decoder whose answers disagree with the picture must not make the reader write past a row; the
// guard that stopped the read says why in the diagnostic log.
TEST_F(ReaderFailure, ImplausibleDecoderAnswersAbortBeforeAnyRow) {
    // Each case makes the spy report a wrong channel count, pass count or palette size; reason is
    // the exact text the guard must log.
    struct TLie {
        const char* name;
        int colorType;
        int depth;
        bool native;
        std::function<void(TSpyScript&)> lie;
        const char* reason;  // what the log says
    };
    const TLie lies[] = {
        {"4 channels for native grey", 0, 8, true, [](TSpyScript& s) { s.channels = 4; },
         "4-channel rows for a bitmap that takes no alpha"},
        {"3 channels for 1-bit grey", 0, 1, false, [](TSpyScript& s) { s.channels = 3; },
         "3-channel rows for a bitmap of 1-bit pixels"},
        {"2 channels for native 16-bit grey", 0, 16, true, [](TSpyScript& s) { s.channels = 2; },
         "2-channel rows for a bitmap of 16-bit pixels"},
        {"4 channels for a 1-bit palette", 3, 1, false, [](TSpyScript& s) { s.channels = 4; },
         "4-channel rows for a bitmap that takes no alpha"},
        {"2 channels for a 1-bit palette", 3, 1, false, [](TSpyScript& s) { s.channels = 2; },
         "1-bit palette rows of 2 channels"},
        {"3 channels for native palette", 3, 8, true, [](TSpyScript& s) { s.channels = 3; },
         "3-channel rows for a bitmap of 8-bit pixels"},
        {"2 channels for RGB", 2, 8, false, [](TSpyScript& s) { s.channels = 2; },
         "2-channel rows for a bitmap of 24-bit pixels"},
        {"no passes", 2, 8, false, [](TSpyScript& s) { s.passes = 0; }, "the decoder announces 0 passes"},
        {"three passes", 2, 8, false, [](TSpyScript& s) { s.passes = 3; }, "the decoder announces 3 passes"},
        {"300 palette entries", 3, 8, false, [](TSpyScript& s) { s.paletteCount = 300; },
         "the decoder reports 300 palette entries"},
        {"negative palette size", 3, 8, false, [](TSpyScript& s) { s.paletteCount = -1; },
         "the decoder reports -1 palette entries"},
    };
    for (const auto& c : lies) {
        // The log is cleared per case so the comparison below sees only this read's line.
        IVGlobalSettings().DiagnosticLog.clear();
        SCOPED_TRACE(c.name);
        fixture::PngRecipe recipe;
        recipe.width = 11;
        recipe.height = 3;
        recipe.colorType = c.colorType;
        recipe.bitDepth = c.depth;
        if (c.colorType == 3) recipe.paletteRGB = {1, 2, 3, 4, 5, 6};
        TDecodeOptions options;
        options.nativePixelFormat = c.native;
        options.spy = std::make_shared<TSpyScript>();
        c.lie(*options.spy);
        const auto result = Decode(fixture::Encode(recipe), options);
        EXPECT_TRUE(result->aborted);
        EXPECT_EQ(options.spy->Count("ReadRows"), 0);
        EXPECT_EQ(options.spy->objectsFreed, 1);
        // Exactly one line, prefixed "PNG read stopped: " and ending in CRLF.
        EXPECT_EQ(IVGlobalSettings().DiagnosticLog, std::string("PNG read stopped: ") + c.reason + "\r\n");
    }
}

// The limits and defaults a read works under are the ones in force when it started.
TEST_F(ReaderFailure, SettingsChangedDuringAReadApplyFromTheNextRead) {
    fixture::PngRecipe recipe = Rgb(5, 4);
    recipe.texts = {{fixture::Text::tEXt, "a", "1"}, {fixture::Text::tEXt, "b", "2"}};
    const auto png = fixture::Encode(recipe);
    TDecodeOptions options;
    options.spy = std::make_shared<TSpyScript>();
    // The hook changes the limits and the default dpi after the read has begun, just before
    // ReadInfo.
    options.spy->before = [](const std::string& operation) {
        if (operation != "ReadInfo") return;
        IVGlobalSettings().Limits.MaxPictureBytes = 1;
        IVGlobalSettings().Limits.MaxPngTextEntries = 1;
        IVGlobalSettings().DefaultDpiX = 50;
    };
    // This read keeps the starting values: 5 pixels wide, both text entries and 300 dpi.
    const auto during = Decode(png, options);
    // Only DefaultDpiX is put back here; the lowered limits stay for the next read and TearDown
    // resets them.
    IVGlobalSettings().DefaultDpiX = 300;
    EXPECT_FALSE(during->aborted);
    EXPECT_EQ(during->bitmap->Width(), 5);
    EXPECT_EQ(during->params.PngTextKeywords.size(), 2u);
    EXPECT_EQ(during->params.DpiX(), 300);

    const auto next = Decode(png);
    // A 1-byte picture limit rejects the 5 by 4 picture, and only one text entry is kept.
    EXPECT_TRUE(next->aborted) << "the lowered byte limit holds for the next read";
    EXPECT_EQ(next->params.PngTextKeywords.size(), 1u);
}

// A palette entry the file does not have reads as black on every route, a tRNS entry it does not
// have as opaque; indexes are never looked up past either table.
TEST_F(ReaderFailure, IndexesPastThePaletteReadAsBlackAndPastTheTransparencyTableAsOpaque) {
    struct TShortTable {
        const char* name;
        int depth;
        bool native;
        TIVPixelFormat format;
        TAlphaRule alpha;
    };
    const TShortTable cases[] = {
        {"1-bit, converted by the reader", 1, false, iv24RGB, TAlphaRule::None},
        {"8-bit expanded by the decoder", 8, false, iv24RGB, TAlphaRule::WhenTRNS},
        {"8-bit kept as indexes", 8, true, iv8p, TAlphaRule::FromTRNSTable},
    };
    for (const auto& c : cases)
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
            fixture::PngRecipe recipe;
            recipe.width = 19;
            recipe.height = 5;
            recipe.colorType = 3;
            recipe.bitDepth = c.depth;
            recipe.interlaced = interlaced;
            // A single palette entry, so almost every index in the rows points past the palette.
            recipe.paletteRGB = {200, 20, 60};  // a single entry
            // A one-entry tRNS table for the 8-bit cases, so any index from 1 up has no
            // transparency entry.
            if (c.depth == 8) recipe.trnsAlpha = {33};
            recipe.rows.assign(recipe.height, std::vector<uint8_t>(fixture::RowBytes(recipe)));
            for (uint32_t y = 0; y < recipe.height; ++y)
                for (size_t i = 0; i < recipe.rows[y].size(); ++i) recipe.rows[y][i] = uint8_t(i * 37 + y * 101);
            TDecodeOptions options;
            options.nativePixelFormat = c.native;
            const auto result = Decode(fixture::Encode(recipe), options);
            EXPECT_FALSE(result->aborted);
            // The record reports the one entry the file has, not the indexes the rows use.
            EXPECT_EQ(result->params.PaletteCount(), 1);
            EXPECT_EQ(DifferenceFrom(*result->bitmap, ExpectedPicture(recipe, c.format, c.alpha)), "");
        }
}

// The table's length is what the decoder says it is, whatever memory lies behind it.
TEST_F(ReaderFailure, PaletteTransparencyReadsNoFurtherThanTheReportedTable) {
    fixture::PngRecipe recipe;
    recipe.width = 6;
    recipe.height = 2;
    recipe.colorType = 3;
    recipe.paletteRGB = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    recipe.trnsAlpha = {10, 20, 30};
    recipe.rows = {{0, 1, 2, 0, 1, 2}, {2, 2, 1, 1, 0, 0}};
    TDecodeOptions options;
    options.nativePixelFormat = true;
    options.spy = std::make_shared<TSpyScript>();
    // The spy reports a tRNS length of 1 though the file holds three values, so only index 0 may
    // get its alpha of 10.
    options.spy->transparencyCount = 1;
    const auto result = Decode(fixture::Encode(recipe), options);
    ASSERT_FALSE(result->aborted);
    ASSERT_TRUE(result->bitmap->HasAlphaChannel());
    TIVBitmap* alpha = result->bitmap->AlphaChannel();
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(alpha->ScanLine(y)[x], recipe.rows[size_t(y)][size_t(x)] == 0 ? 10 : 255) << x << "," << y;
}

}  // namespace
