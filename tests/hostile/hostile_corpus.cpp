/*
 * Builds the hostile corpus, a list of damaged or forged PNG files, each paired with how a read of
 * it must end. A sound 16 x 8 palette picture is assembled as named chunks, and most cases cut,
 * corrupt or replace one of those chunks before joining them back into a file. Every case holds a
 * maker that builds its bytes only when a test calls it, plus the expected outcome, the
 * native-format and over-limit flags, optional checks on the bitmap and record, and the guard text
 * expected in the diagnostic log. HostileCorpus builds the list once and hands the same vector to
 * every caller.
 */
#include "hostile_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imaging/picture_limits.h"
#include "png/libpng_limits.h"
#include "tests/support/png_fixture.h"
#include "tests/support/numbered_name.h"

namespace hostile {

namespace {

// Palette of the base picture: index i is (10 + i, 20 + i, 30 + i).
const Bytes kPalette = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};
// Covers palette entries 0 (fully transparent) and 1 (alpha 128); entries 2 and 3 get no entry, so
// they stay opaque.
const Bytes kTransparency = {0, 128};

// Base rows: pixel (x, y) holds index (x + y) % 4.
Bytes BaseRows() {
    // Each row is filter byte 0 (None) followed by 16 index bytes, so 8 rows give 136 bytes; pixel
    // (3, 2), for example, holds index 1.
    Bytes raw;
    for (uint32_t y = 0; y < kBaseHeight; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < kBaseWidth; ++x) raw.push_back(static_cast<uint8_t>((x + y) % 4));
    }
    return raw;
}

// Parallel vectors: names[i] labels chunks[i], with the signature at index 0 named "signature" and
// two entries named "IDAT".
struct TBaseChunks {
    std::vector<Bytes> chunks;  // signature first
    std::vector<std::string> names;
};

TBaseChunks BaseChunks() {
    // The single zlib stream is split at byte `half` across two IDATs, so a decoder must join the
    // IDATs to read it; with an odd size the second IDAT gets the extra byte.
    const Bytes compressed = Deflate(BaseRows());
    const size_t half = compressed.size() / 2;
    TBaseChunks base;
    auto add = [&base](const std::string& name, Bytes bytes) {
        base.names.push_back(name);
        base.chunks.push_back(std::move(bytes));
    };
    add("signature", Signature());
    add("IHDR", Chunk("IHDR", IhdrData(kBaseWidth, kBaseHeight, 8, 3)));
    add("tEXt", TextChunk("Title", "hostile"));
    add("PLTE", Chunk("PLTE", kPalette));
    add("tRNS", Chunk("tRNS", kTransparency));
    // For a palette picture bKGD holds one palette index, here entry 2.
    add("bKGD", Chunk("bKGD", {2}));
    add("pHYs", Chunk("pHYs", {0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1}));  // 3780 per metre: 96 dpi
    add("IDAT", Chunk("IDAT", Bytes(compressed.begin(), compressed.begin() + long(half))));
    add("IDAT", Chunk("IDAT", Bytes(compressed.begin() + long(half), compressed.end())));
    add("IEND", Chunk("IEND", {}));
    return base;
}

// Offset of the base chunk with this index (0 is the signature).
size_t OffsetOf(const TBaseChunks& base, size_t index) {
    size_t offset = 0;
    for (size_t i = 0; i < index; ++i) offset += base.chunks[i].size();
    return offset;
}

// Returns the first match, so "IDAT" always finds the first of the two IDATs.
size_t IndexOf(const TBaseChunks& base, const std::string& name) {
    return size_t(std::find(base.names.begin(), base.names.end(), name) - base.names.begin());
}

Bytes Truncated(size_t length) {
    Bytes png = BasePicture();
    png.resize(length);
    return png;
}

// The base with chunk `name` replaced by other bytes (nothing removes it).
Bytes BaseWith(const std::string& name, const Bytes& replacement) {
    // Only the first chunk of that name is replaced; with "IDAT" the second half of the original
    // stream still follows the replacement.
    TBaseChunks base = BaseChunks();
    base.chunks[IndexOf(base, name)] = replacement;
    return Join(base.chunks);
}

Bytes BadCrc(const std::string& name) {
    TBaseChunks base = BaseChunks();
    // Flipping the last byte touches only the CRC, so length, type and data still parse and only
    // the checksum mismatches.
    base.chunks[IndexOf(base, name)].back() ^= 0xFF;
    return Join(base.chunks);
}

// A file of one picture: header, optional extra chunks before the data, one IDAT, IEND.
Bytes Picture(const Bytes& ihdr, const Bytes& idatPayload, const std::vector<Bytes>& before = {}) {
    std::vector<Bytes> pieces = {Signature(), Chunk("IHDR", ihdr)};
    pieces.insert(pieces.end(), before.begin(), before.end());
    pieces.push_back(Chunk("IDAT", idatPayload));
    pieces.push_back(Chunk("IEND", {}));
    return Join(pieces);
}

// Pixels are stored blue, green, red: pixel (1, 0) holds index 1, so p[2] is 11, p[1] is 21 and
// p[0] is 31. A failed ASSERT leaves only this helper, not the calling check.
void ExpectBasePixels(const TReadResult& r) {
    ASSERT_EQ(r.bitmap->Width(), int32_t(kBaseWidth));
    ASSERT_EQ(r.bitmap->Height(), int32_t(kBaseHeight));
    ASSERT_EQ(r.bitmap->PixelFormat(), iv24RGB);
    for (uint32_t y = 0; y < kBaseHeight; ++y)
        for (uint32_t x = 0; x < kBaseWidth; ++x) {
            const uint8_t* p = r.bitmap->ScanLine(int32_t(y)) + 3 * x;
            const size_t i = (x + y) % 4;
            ASSERT_EQ(p[2], kPalette[3 * i]) << x << "," << y;
            ASSERT_EQ(p[1], kPalette[3 * i + 1]) << x << "," << y;
            ASSERT_EQ(p[0], kPalette[3 * i + 2]) << x << "," << y;
        }
}

// 8-bit palette rows whose indexes run 0..255 over a palette of `entries` colours.
Bytes IndexesPastPalette(size_t entries, const std::vector<Bytes>& extra = {}) {
    Bytes raw;
    for (int y = 0; y < 16; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 16; ++x) raw.push_back(static_cast<uint8_t>(16 * y + x));
    }
    std::vector<Bytes> before = {Chunk("PLTE", Bytes(kPalette.begin(), kPalette.begin() + long(3 * entries)))};
    before.insert(before.end(), extra.begin(), extra.end());
    return Picture(IhdrData(16, 16, 8, 3), Deflate(raw), before);
}

// Index i of the 16 x 16 picture above sits at (i % 16, i / 16).
const uint8_t* PixelOfIndex(const TIVBitmap& bitmap, int index, int bytesPerPixel) {
    return bitmap.ScanLine(index / 16) + bytesPerPixel * (index % 16);
}

// Positional arguments after the outcome are, in order, the native pixel format, over-limit, the
// checks and the expected guard text.
std::vector<THostileCase> MakeCorpus() {
    std::vector<THostileCase> corpus;
    auto add = [&corpus](THostileCase c) { corpus.push_back(std::move(c)); };

    add({"EmptyFile", [] { return Bytes{}; }, TOutcome::Fails});
    add({"SignatureAlone", [] { return Signature(); }, TOutcome::Fails});
    add({"FirstFourSignatureBytesThenGarbage",
         [] {
             Bytes bytes = {0x89, 'P', 'N', 'G'};
             // The last four signature bytes are missing, and 60 arbitrary bytes follow the first
             // four.
             for (int i = 0; i < 60; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + 11));
             return bytes;
         },
         TOutcome::Fails});
    // Checks the tEXt keyword, 96 dpi from pHYs and an alpha plane from tRNS.
    add({"BasePictureIntact", [] { return BasePicture(); }, TOutcome::Succeeds, false, false,
         [](const TReadResult& r) {
             ExpectBasePixels(r);
             EXPECT_EQ(r.params->PngTextKeywords, TStringList{"Title"});
             EXPECT_EQ(r.params->DpiX(), 96);
             ASSERT_TRUE(r.bitmap->HasAlphaChannel());
         }});

    // Cut at every chunk boundary: after the signature, after each chunk up to the one before IEND.
    const TBaseChunks base = BaseChunks();
    // Case i cuts at the end of chunk i: i = 1 ends the file after IHDR at byte 33, and the last
    // case ends after the second IDAT, so IEND is never reached.
    for (size_t i = 1; i + 1 < base.chunks.size(); ++i) {
        const size_t end = OffsetOf(base, i + 1);
        add({"TruncatedAfterChunk" + std::to_string(i) + "_" + base.names[i], [end] { return Truncated(end); },
             TOutcome::Fails});
    }
    // Cut inside the length field, the data and the CRC of the critical chunks.
    struct TInside {
        const char* name;
        const char* chunk;
        // Counted from the chunk's length field: 2 falls within the length, 14 within IHDR's data,
        // 23 within its CRC, and 6 within IEND's type field.
        size_t into;  // bytes of the chunk kept
    };
    const TInside inside[] = {{"TruncatedInsideIHDRLength", "IHDR", 2},  {"TruncatedInsideIHDRData", "IHDR", 14},
                              {"TruncatedInsideIHDRCrc", "IHDR", 23},     {"TruncatedInsidePLTEData", "PLTE", 12},
                              {"TruncatedInsideIDATData", "IDAT", 12},    {"TruncatedInsideIEND", "IEND", 6}};
    for (const TInside& cut : inside) {
        // For IDAT the cut lands inside the first of the two IDATs.
        const size_t at = OffsetOf(base, IndexOf(base, cut.chunk)) + cut.into;
        add({cut.name, [at] { return Truncated(at); }, TOutcome::Fails});
    }

    // A wrong CRC fails a critical chunk; an ancillary one is dropped and the picture still reads.
    for (const char* critical : {"IHDR", "PLTE", "IDAT", "IEND"})
        add({std::string("BadCrcInCritical_") + critical, [critical] { return BadCrc(critical); }, TOutcome::Fails});
    add({"BadCrcInAncillary_tEXt", [] { return BadCrc("tEXt"); }, TOutcome::Succeeds, false, false,
         [](const TReadResult& r) {
             ExpectBasePixels(r);
             EXPECT_TRUE(r.params->PngTextKeywords.empty());
         }});
    add({"BadCrcInAncillary_pHYs", [] { return BadCrc("pHYs"); }, TOutcome::Succeeds, false, false,
         [](const TReadResult& r) {
             ExpectBasePixels(r);
             // The test expects 300 when the pHYs chunk is dropped.
             EXPECT_EQ(r.params->DpiX(), 300);
         }});
    add({"BadCrcInAncillary_tRNS", [] { return BadCrc("tRNS"); }, TOutcome::Succeeds, false, false,
         [](const TReadResult& r) {
             ExpectBasePixels(r);
             EXPECT_FALSE(r.bitmap->HasAlphaChannel());
         }});

    // Image data streams that end too early or run on.
    add({"ZlibStreamOfHalfTheRows",
         [] {
             // 136 bytes halved is 68, four complete rows in a well-formed stream; the original
             // second IDAT still follows it.
             Bytes rows = BaseRows();
             rows.resize(rows.size() / 2);
             return BaseWith("IDAT", Chunk("IDAT", Deflate(rows)));
         },
         TOutcome::Fails});
    add({"ZlibStreamCutOff",
         [] {
             // A single IDAT with no ancillary chunks, so the only damage is the stream ending
             // halfway.
             Bytes compressed = Deflate(BaseRows());
             compressed.resize(compressed.size() / 2);
             return Join({Signature(), Chunk("IHDR", IhdrData(kBaseWidth, kBaseHeight, 8, 3)),
                          Chunk("PLTE", kPalette), Chunk("IDAT", compressed), Chunk("IEND", {})});
         },
         TOutcome::Fails});
    add({"ZlibStreamWithTwiceTheRows",
         [] {
             // Sixteen rows of data for an 8-row header; the read must succeed and keep the first
             // eight rows.
             const Bytes rows = BaseRows();
             return Join({Signature(), Chunk("IHDR", IhdrData(kBaseWidth, kBaseHeight, 8, 3)),
                          Chunk("PLTE", kPalette), Chunk("IDAT", Deflate(Join({rows, rows}))), Chunk("IEND", {})});
         },
         TOutcome::Succeeds, false, false, ExpectBasePixels});
    add({"ZlibStreamFollowedByJunk",
         [] {
             // The 40 bytes sit in the same IDAT, after the end of the zlib stream.
             const Bytes junk(40, 0xA5);
             return Join({Signature(), Chunk("IHDR", IhdrData(kBaseWidth, kBaseHeight, 8, 3)),
                          Chunk("PLTE", kPalette), Chunk("IDAT", Join({Deflate(BaseRows()), junk})),
                          Chunk("IEND", {})});
         },
         TOutcome::Succeeds, false, false, ExpectBasePixels});

    // Huge declared sizes with a few bytes of data.
    add({"Declares1000000x1000000", [] { return HugeDeclared(1'000'000, 1'000'000, 8, 2); }, TOutcome::Fails, false,
         true, {}, kDataCannotFill});
    add({"Declares65535x65535", [] { return HugeDeclared(65535, 65535, 8, 2); }, TOutcome::Fails, false, true, {},
         kDataCannotFill});
    // A 512 MiB 1-bit picture lies above the data bound's floor, and two rows of data cannot fill it.
    add({"Declares65536x65536OneBitWithTwoRowsOfData", [] { return HugeDeclared(65536, 65536, 1, 0); },
         TOutcome::Fails, false, true, {}, kDataCannotFill});
    // Below the floor a picture is read however little data follows: cut short, it keeps its rows.
    add({"Declares4096x4096OneBitWithTwoRowsOfData", [] { return HugeDeclared(4096, 4096, 1, 0); }, TOutcome::Fails,
         false, false, [](const TReadResult& r) {
             ASSERT_EQ(r.bitmap->Width(), 4096);
             ASSERT_EQ(r.bitmap->Height(), 4096);
             ASSERT_EQ(r.bitmap->PixelFormat(), iv1g);
             for (int32_t y : {0, 1, 2, 4095}) {
                 const uint8_t* row = r.bitmap->ScanLine(y);
                 // FilteredRows fills the two rows with 0x55, 512 bytes each (4096 bits), and the
                 // rows that never arrive stay zero.
                 const uint8_t expected = y < 2 ? 0x55 : 0;
                 EXPECT_TRUE(std::all_of(row, row + 512, [&](uint8_t b) { return b == expected; })) << "row " << y;
             }
         }});
    add({"DeclaresMoreRowsThanItsDataHolds",
         [] {
             // Half the rows of a 4096 x 4096 1-bit picture, of bytes that do not compress: they could
             // fill the whole picture, so it is allocated, then cut short where the data ends.
             Bytes raw;
             for (uint32_t y = 0; y < 2048; ++y) {
                 raw.push_back(0);
                 // Rows of 512 bytes make 4096 one-bit pixels, and 2048 of them are half the
                 // declared height.
                 for (uint32_t x = 0; x < 512; ++x) raw.push_back(static_cast<uint8_t>((x * 2654435761u + y * 40503u) >> 13));
             }
             return Picture(IhdrData(4096, 4096, 1, 0), Deflate(raw));
         },
         TOutcome::Fails, false, false, [](const TReadResult& r) {
             EXPECT_EQ(r.bitmap->Width(), 4096);
             EXPECT_EQ(r.bitmap->Height(), 4096);
             EXPECT_EQ(r.bitmap->PixelFormat(), iv1g);
         }});
    // No guard text: libpng refuses this header itself.
    add({"DeclaresWiderThanLibpngAccepts", [] { return HugeDeclared(pnglimits::kMaxWidth + 1, 1, 8, 2); },
         TOutcome::Fails, false, true});

    // Palette indexes the palette does not have, and a transparency table longer than the palette.
    add({"PaletteIndexesPastATwoEntryPalette", [] { return IndexesPastPalette(2); }, TOutcome::Succeeds, false,
         false, [](const TReadResult& r) {
             ASSERT_EQ(r.bitmap->PixelFormat(), iv24RGB);
             for (int index : {0, 1}) {
                 const uint8_t* p = PixelOfIndex(*r.bitmap, index, 3);
                 EXPECT_EQ(p[2], kPalette[size_t(3 * index)]) << index;
                 EXPECT_EQ(p[0], kPalette[size_t(3 * index + 2)]) << index;
             }
         }});
    // The one-entry tRNS gives index 0 an alpha of 77; every other index, inside or past the
    // palette, reads as opaque.
    add({"PaletteIndexesPastAShortPaletteKeptNative",
         [] { return IndexesPastPalette(2, {Chunk("tRNS", {77})}); }, TOutcome::Succeeds, true, false,
         [](const TReadResult& r) {
             ASSERT_EQ(r.bitmap->PixelFormat(), iv8p);
             EXPECT_EQ(*PixelOfIndex(*r.bitmap, 200, 1), 200);  // the index stays as stored
             TIVBitmap* alpha = r.bitmap->AlphaChannel();
             ASSERT_NE(alpha, nullptr);
             EXPECT_EQ(*PixelOfIndex(*alpha, 0, 1), 77);
             EXPECT_EQ(*PixelOfIndex(*alpha, 1, 1), 255);    // past the one-entry table
             EXPECT_EQ(*PixelOfIndex(*alpha, 255, 1), 255);  // past the palette too
         }});
    add({"OneBitPictureWithAOneEntryPalette",
         [] {
             // Each row is two bytes of 0xF0, bits read from the most significant bit down: x 0..3
             // are set (index 1, past the palette) and x 4..7 are clear (index 0).
             return Picture(IhdrData(16, 2, 1, 3), Deflate(FilteredRows(2, 2, 0xF0)),
                            {Chunk("PLTE", Bytes(kPalette.begin(), kPalette.begin() + 3))});
         },
         TOutcome::Succeeds, false, false,
         [](const TReadResult& r) {
             ASSERT_EQ(r.bitmap->PixelFormat(), iv24RGB);
             const uint8_t* clear = r.bitmap->ScanLine(0) + 3 * 4;  // bit clear: entry 0
             EXPECT_EQ(clear[2], kPalette[0]);
             EXPECT_EQ(clear[0], kPalette[2]);
         }});
    // Ten alpha entries for a four-entry palette.
    add({"TransparencyTableLongerThanThePalette",
         [] { return BaseWith("tRNS", Chunk("tRNS", Bytes(10, 99))); }, TOutcome::Succeeds, false, false,
         [](const TReadResult& r) {
             ExpectBasePixels(r);
             EXPECT_FALSE(r.bitmap->HasAlphaChannel()) << "the invalid table is dropped";
         }});

    // Text chunks by the thousand, and compressed text that inflates far past any real text.
    add({"ThreeThousandTextChunks",
         [] {
             std::vector<Bytes> texts;
             // The keywords must come back in file order starting at t0, at most
             // kMaxPngTextEntries of them.
             for (int i = 0; i < 3000; ++i) texts.push_back(TextChunk(fixture::NumberedName("t", i), "v"));
             return Picture(IhdrData(4, 4, 8, 0), Deflate(FilteredRows(4, 4, 9)), texts);
         },
         TOutcome::Succeeds, false, false,
         [](const TReadResult& r) {
             const auto& keys = r.params->PngTextKeywords;
             ASSERT_FALSE(keys.empty());
             EXPECT_LE(keys.size(), size_t(kMaxPngTextEntries));
             EXPECT_EQ(keys.size(), r.params->PngTextStrings.size());
             for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i], fixture::NumberedName("t", static_cast<long long>(i)));
         }});
    add({"ZtxtInflatingTo300MB",
         [] {
             // The zTXt inflates to 300 MB of 'A'; the tEXt after it must still be read.
             return Picture(IhdrData(4, 4, 8, 0), Deflate(FilteredRows(4, 4, 9)),
                            {ZtxtChunk("Bomb", DeflateRepeated(300'000'000, 'A')), TextChunk("After", "kept")});
         },
         TOutcome::Succeeds, false, false,
         [](const TReadResult& r) {
             EXPECT_EQ(r.params->PngTextKeywords, TStringList{"After"}) << "the bomb is dropped, the rest kept";
         }});
    return corpus;
}

}  // namespace

// Rebuilds and recompresses the chunks on each call.
Bytes BasePicture() {
    return Join(BaseChunks().chunks);
}

Bytes HugeDeclared(uint32_t width, uint32_t height, int depth, int colorType) {
    // Bits per row rounded up to whole bytes, three channels for colour type 2 and one otherwise:
    // 65535-wide RGB gives 196605 bytes, and 4096 one-bit pixels give 512. Only two rows follow,
    // whatever the height.
    const size_t rowBytes = (size_t(width) * (colorType == 2 ? 3 : 1) * size_t(depth) + 7) / 8;
    return Picture(IhdrData(width, height, depth, colorType), Deflate(FilteredRows(2, rowBytes, 0x55)));
}

void PrintTo(const THostileCase& c, std::ostream* os) {
    *os << c.name;
}

// The function-local static builds the corpus once, on first use; the makers inside it run only
// when a case is read.
const std::vector<THostileCase>& HostileCorpus() {
    static const std::vector<THostileCase> corpus = MakeCorpus();
    return corpus;
}

}  // namespace hostile
