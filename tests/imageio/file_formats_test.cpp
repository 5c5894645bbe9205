// The file-format registry and recognition by name and by content.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/framework/exceptions.h"
#include "platform/imaging/file_formats.h"
#include "png/png_format.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a literal (embedded zero bytes included), then zero bytes up to size.
template <size_t N>
Bytes Padded(const char (&prefix)[N], size_t size) {
    // N - 1 drops the literal's own terminator but keeps zeros written inside it: Padded("PCX\0",
    // 5) gives 'P','C','X',0 and then one padding zero. The size only ever grows the result and
    // never cuts it.
    Bytes bytes(prefix, prefix + N - 1);
    if (bytes.size() < size) bytes.resize(size, 0);
    return bytes;
}

// Overwrites bytes from offset with what, first growing with zeros if they would not fit.
// Put(kPngSignature, 8, Bytes{0}) gives 9 bytes. Taking bytes by value lets calls nest, as in
// Put(Put(...), ...).
Bytes Put(Bytes bytes, size_t offset, const Bytes& what) {
    if (bytes.size() < offset + what.size()) bytes.resize(offset + what.size(), 0);
    std::copy(what.begin(), what.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const Bytes kJpegMarker = {0xFF, 0xD8, 0xFF};

class RecognitionTest : public ::testing::Test {
protected:
    // Runs before every test, so each one sees the registry after RegisterPngSupport() has been
    // called, once per test.
    void SetUp() override { RegisterPngSupport(); }
};

// ---------------------------------------------------------------------------------------------
// The registry

TEST_F(RecognitionTest, RegistryHoldsThePlatformFormatsInTheirFixedOrderWithPngNinth) {
    const auto& formats = FileFormats();
    const char* firstNine[] = {"TIFF Image",     "GIF Image",    "JPEG Image",    "PaintBrush",
                               "Windows Bitmap", "Raw Bitmap",   "Windows Icon",  "Windows Cursor",
                               "Portable Network Graphics"};
    // The ASSERT stops the test before the loop indexes past a registry with fewer than nine
    // entries.
    ASSERT_GE(formats.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(formats[i].FormatName, firstNine[i]) << "entry " << i + 1;
    // Index 8 is the ninth entry. It must carry type 8 and a reader.
    const TIVFileFormatInfo& png = formats[8];
    EXPECT_EQ(png.FormatType, 8);
    EXPECT_EQ(png.ExtensionList, "PNG");
    EXPECT_TRUE(png.BuiltIn);
    EXPECT_EQ(png.OptionFlags, 128);
    EXPECT_NE(png.ReadProc, nullptr);
    // The first five entries have types 1 to 5 in order, but the sixth has 21, so a type is not a
    // position in the list.
    EXPECT_EQ(formats[0].FormatType, 1);
    EXPECT_EQ(formats[1].FormatType, 2);
    EXPECT_EQ(formats[2].FormatType, 3);
    EXPECT_EQ(formats[3].FormatType, 4);
    EXPECT_EQ(formats[4].FormatType, 5);
    EXPECT_EQ(formats[5].FormatType, 21);
}

TEST_F(RecognitionTest, OnlyThePngEntryListsPngAndEveryEntryIsBuiltIn) {
    for (const TIVFileFormatInfo& entry : FileFormats()) {
        EXPECT_TRUE(entry.BuiltIn) << entry.FormatName;
        if (entry.FormatType == 8) continue;
        // Fencing the list with ';' lets one search match PNG only as a whole piece at the start,
        // middle or end: "TIFF;TIF" becomes ";TIFF;TIF;", and only ";PNG;" counts.
        std::string list = ";" + entry.ExtensionList + ";";
        EXPECT_EQ(list.find(";PNG;"), std::string::npos) << entry.FormatName;
    }
}

TEST_F(RecognitionTest, WriteOnlyFormatsHaveNoReaderAndTheRawBitmapHasOne) {
    struct Row {
        int32_t type;
        const char* name;
        bool readable;
    };
    // readable says whether the entry must have a ReadProc. The three write-only formats have
    // none, and the raw bitmap has one.
    const Row rows[] = {{17, "PostScript", false},
                        {18, "Adobe PDF", false},
                        {31, "Scalable Vector Graphics", false},
                        {21, "Raw Bitmap", true}};
    for (const Row& r : rows) {
        const TIVFileFormatInfo* entry = FindFormatByType(r.type);
        ASSERT_NE(entry, nullptr) << r.name;
        EXPECT_EQ(entry->FormatName, r.name);
        EXPECT_EQ(entry->ReadProc != nullptr, r.readable) << r.name;
    }
}

TEST_F(RecognitionTest, TypesWithoutAnEntryAreNotFound) {
    // Video, media, and the formats only WIC reads.
    for (int32_t type : {0, -1, 15, 22, 23, 29, 99}) EXPECT_EQ(FindFormatByType(type), nullptr) << type;
}

TEST_F(RecognitionTest, EmptyReaderOfARegisteredFormatReportsThatNothingWasRead) {
    // The raw bitmap keeps the registry's empty reader: it must not pass for a successful read.
    const TIVFileFormatInfo* raw = FindFormatByType(21);
    ASSERT_NE(raw, nullptr);
    TMemoryStream stream(Bytes{1, 2, 3});
    TIVBitmap bitmap;
    TIOParams params;
    bool aborted = false;
    TIVProgressInfo progress;
    // The reader reports its outcome only through the abort flag that the progress info points at,
    // so the test wires a flag in and checks that it was set.
    progress.AbortFlag = &aborted;
    raw->ReadProc(stream, bitmap, params, progress, false);
    EXPECT_TRUE(aborted);
}

TEST_F(RecognitionTest, InstallingHandlersNeedsAnExistingEntry) {
    // Type 12345 has no entry, so installing fails and creates none, as the lookup after it
    // confirms.
    EXPECT_FALSE(InstallFormatHandlers(12345, nullptr, nullptr));
    EXPECT_EQ(FindFormatByType(12345), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Names

TEST_F(RecognitionTest, FindFormatByExtensionIgnoresCaseAndOneLeadingDot) {
    struct Row {
        const char* ext;
        int32_t type;  // 0: no entry
    };
    // Only one leading dot is dropped, so "..png" finds nothing, and "" or "." leave nothing to
    // look up. The extension must equal a listed piece whole, so "pn", "pngx" and "png;" fail.
    // "raw" maps to type 20, not to the Raw Bitmap entry's 21.
    const Row rows[] = {
        {"png", 8},  {".png", 8}, {"PNG", 8},     {".Png", 8},  {"pNG", 8},   {"tif", 1},  {"TIFF", 1},
        {"gif", 2},  {"jpeg", 3}, {".jpg", 3},    {"pcx", 4},   {"bmp", 5},   {"ico", 6},  {"cur", 7},
        {"raw", 20}, {"ps", 17},  {"pdf", 18},    {"svg", 31},  {"", 0},      {".", 0},    {"..png", 0},
        {"pn", 0},   {"pngx", 0}, {"png;", 0},    {"dat", 0},   {"avi", 0},   {"mpg", 0},  {";", 0},
    };
    for (const Row& r : rows) {
        const TIVFileFormatInfo* entry = FindFormatByExtension(r.ext);
        // A missing entry counts as type 0, so found and missing rows share one table.
        EXPECT_EQ(entry ? entry->FormatType : 0, r.type) << '"' << r.ext << '"';
    }
}

TEST_F(RecognitionTest, UrlKindTellsTheSchemesInAnyCase) {
    struct Row {
        const char* name;
        int32_t kind;
    };
    const Row rows[] = {
        {"http://host/a.png", 1}, {"HTTP://HOST", 1}, {"Http://", 1},     {"https://host", 2},
        {"hTTpS://x", 2},         {"ftp://host/x", 3}, {"FTP://", 3},     {"http:/host", 0},
        {"https:/x", 0},          {"ftp:/x", 0},       {"file://x", 0},   {"xhttp://a", 0},
        {"http", 0},              {"", 0},             {" http://a", 0},  {"Btn.png", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(URLKind(r.name), r.kind) << '"' << r.name << '"';
}

TEST_F(RecognitionTest, ExtractFileExtTakesTheLastComponentsLastDot) {
    struct Row {
        const char* name;
        const char* ext;
    };
    // The result keeps its dot. A dot before the last '/' does not count, so "a.b/noext" has no
    // extension, and "file." gives just ".". A name that is only ".hidden" returns itself.
    const Row rows[] = {
        {"Btn.png", ".png"}, {"a.b/c.PNG", ".PNG"}, {"a.b/noext", ""}, {"noext", ""},   {"file.", "."},
        {".hidden", ".hidden"}, {"x.tar.gz", ".gz"}, {"/abs/p.Png", ".Png"}, {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(ExtractFileExt(r.name), r.ext) << '"' << r.name << '"';
}

TEST_F(RecognitionTest, FilterListRules) {
    struct Row {
        const char* ext;
        const char* list;
        bool match;
    };
    // Each list piece is "*." plus an extension, and ';' separates pieces. The rows show "*.*"
    // accepting even an empty extension, which other lists reject as shorter than two characters.
    const Row rows[] = {
        {".mpg", "*.MPE;*.MPG;*.MPEG", true},   // a middle piece
        {".mpe", "*.MPE;*.MPG;*.MPEG", true},   // the first
        {".mpeg", "*.MPE;*.MPG;*.MPEG", true},  // the last, without a trailing ";" in the list
        {"MPG", "*.MPE;*.MPG;*.MPEG", true},    // dot put in front, case ignored
        {".MpEg", "*.MPE;*.MPG;*.MPEG", true},
        {".mp", "*.MPE;*.MPG;*.MPEG", false},   // a prefix of a piece is not a piece
        {".pe", "*.MPE;*.MPG;*.MPEG", false},   // nor a suffix
        {".peg", "*.MPE;*.MPG;*.MPEG", false},
        {".mpgx", "*.MPE;*.MPG;*.MPEG", false},
        {".wmv", "*.WMV", true},
        {".wmv", "*.MPE;*.MPG;*.MPEG", false},
        {".", "*.MPE", false},  // shorter than 2 characters
        {"", "*.MPE", false},
        {".x", "*.*", true},    // matches everything
        {"", "*.*;", true},
        {".png", "*.*", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ExtensionMatchesFilter(r.ext, r.list), r.match) << '"' << r.ext << "\" in \"" << r.list << '"';
}

TEST_F(RecognitionTest, FileTypeFromExtension) {
    struct Row {
        const char* name;
        int32_t type;
    };
    // Media extensions get types here, 23 for MPEG and 22 for WMV, although FindFormatByType has
    // no entry for either, while "avi" gives 0. "a.png/b" gives 0 because only the last path
    // component is looked at.
    const Row rows[] = {
        {"Btn.png", 8},   {"BTN.PNG", 8},   {"a.Png", 8},    {"dir/x.png", 8}, {"movie.mpg", 23}, {"movie.MPEG", 23},
        {"clip.mpe", 23}, {"clip.wmv", 22}, {"clip.WMV", 22}, {"clip.avi", 0}, {"x.dat", 0},      {"x", 0},
        {"", 0},          {"x.", 0},        {"doc.ps", 17},  {"doc.pdf", 18},  {"pic.svg", 31},   {"a.png/b", 0},
        {"photo.cr2", 20}, {"x.mp", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(FileTypeFromExtension(r.name), r.type) << '"' << r.name << '"';
}

// ---------------------------------------------------------------------------------------------
// Content

struct ContentRow {
    const char* label;
    Bytes bytes;
    int32_t type;
};

// Rows are grouped by the content test they exercise. Most accepted samples have a twin one byte
// shorter or with one byte changed that must give 0, so both the signature and the size limit are
// pinned.
std::vector<ContentRow> ContentRows() {
    const Bytes tiffLittle = {'I', 'I', '*', 0, 8, 0, 0, 0};
    const Bytes tiffBig = {'M', 'M', 0, '*', 0, 0, 0, 8};
    // Icon header: reserved 0, type 1, one image, then a directory entry for 16x16 at 32 bits,
    // padded to 23 bytes.
    Bytes icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
    icon.resize(23, 0);
    Bytes cursor = icon;
    // Type 2 at byte 2 makes the same header a cursor.
    cursor[2] = 2;
    Bytes iconNoImages = icon;
    // An image count of 0 leaves nothing to read, so the content must not pass as an icon.
    iconNoImages[4] = 0;
    Bytes iconBadEntry = icon;
    // Byte 9 is the directory entry's reserved byte, and a nonzero value there must make the check
    // reject it.
    iconBadEntry[9] = 7;
    Bytes targa(18, 0);
    // An 18-byte Targa header with image type 2, which has nothing else to recognise it by.
    targa[2] = 2;
    const char footer[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0";
    // Dropping the terminator leaves 26 bytes: two zero offsets, the signature, '.' and a zero.
    Bytes targaFooter(footer, footer + sizeof footer - 1);
    Bytes targaBad = targaFooter;
    // Byte 10 lies inside the signature text, so this footer no longer matches.
    targaBad[10] = 'X';
    Bytes targaFile = targa, targaWrong = targa;
    // The header is followed directly by the footer, so the footer is the file's last 26 bytes.
    targaFile.insert(targaFile.end(), targaFooter.begin(), targaFooter.end());
    targaWrong.insert(targaWrong.end(), targaBad.begin(), targaBad.end());
    // Record type 1 in the first four bytes and " EMF" at offset 40, in 45 bytes in all.
    Bytes emf = Put(Padded("\x01\0\0\0", 45), 40, Bytes{' ', 'E', 'M', 'F'});

    return {
        // Row 1: "JFIF" and a zero byte, more than 12 bytes.
        {"JFIF tag", Padded("JFIF\0", 13), 3},
        {"JFIF tag, 12 bytes", Padded("JFIF\0", 12), 0},
        {"JFIF without zero byte", Padded("JFIF\1", 13), 0},
        // Row 2: "GIF", more than 13 bytes.
        {"GIF", Padded("GIF89a", 14), 2},
        {"GIF, 13 bytes", Padded("GIF89a", 13), 0},
        {"GIE", Padded("GIE89a", 14), 0},
        // Rows 3 and 4: "PCX2" and "PCX" tags.
        {"PCX2 tag", Padded("PCX2\0", 13), 4},
        {"PCX2 tag, 12 bytes", Padded("PCX2\0", 12), 0},
        {"PCX tag", Padded("PCX\0", 5), 4},
        {"PCX tag, 4 bytes", Padded("PCX\0", 4), 0},
        {"PCX tag without zero byte", Padded("PCX\1", 20), 0},
        // Row 5: "BM", more than 14 bytes.
        {"BMP", Padded("BM", 15), 5},
        {"BMP, 14 bytes", Padded("BM", 14), 0},
        {"BN", Padded("BN", 15), 0},
        // Row 6: 0x0A then a version of at most 5, more than 128 bytes.
        {"PCX header", Padded("\x0A\x05", 129), 4},
        {"PCX header, 128 bytes", Padded("\x0A\x05", 128), 0},
        {"PCX header, version 6", Padded("\x0A\x06", 129), 0},
        // Row 7: "TIFF" and a zero byte.
        {"TIFF tag", Padded("TIFF\0", 13), 1},
        {"TIFF tag, 12 bytes", Padded("TIFF\0", 12), 0},
        // Row 8: HD Photo.
        {"HD Photo", Padded("II\xBC\x01", 9), 29},
        {"HD Photo, 8 bytes", Padded("II\xBC\x01", 8), 0},
        {"HD Photo, version 2", Padded("II\xBC\x02", 9), 0},
        // Row 9: TIFF structure, camera raw when the Canon marker follows.
        {"TIFF little-endian", Put(tiffLittle, 8, Bytes(8, 0)), 1},
        {"TIFF big-endian", Put(tiffBig, 8, Bytes(8, 0)), 1},
        {"TIFF, directory past the end", Put(Bytes{'I', 'I', '*', 0, 200, 0, 0, 0}, 8, Bytes(8, 0)), 0},
        {"TIFF, directory inside the header", Put(Bytes{'I', 'I', '*', 0, 4, 0, 0, 0}, 8, Bytes(8, 0)), 0},
        {"Canon raw on TIFF", Put(tiffLittle, 8, Bytes{'C', 'R', 2, 0, 0, 0, 0, 0}), 20},
        // Row 10: the first four bytes of the PNG signature, more than 8 bytes.
        {"PNG", Put(kPngSignature, 8, Bytes{0}), 8},
        {"PNG signature alone", kPngSignature, 0},
        {"first four PNG bytes", Put(Bytes{0x89, 'P', 'N', 'G', 'x', 'y', 'z', 'w'}, 8, Bytes{0}), 8},
        {"PNH", Put(Bytes{0x89, 'P', 'N', 'H', 0x0D, 0x0A, 0x1A, 0x0A}, 8, Bytes{0}), 0},
        // Further tests.
        {"DICOM", Put(Bytes(128, 0), 128, Bytes{'D', 'I', 'C', 'M', 0}), 9},
        {"DICOM, 132 bytes", Put(Bytes(128, 0), 128, Bytes{'D', 'I', 'C', 'M'}), 0},
        {"icon", icon, 6},
        {"icon without images", iconNoImages, 0},
        {"icon with a bad entry", iconBadEntry, 0},
        {"cursor", cursor, 7},
        {"Targa with footer", targaFile, 12},
        {"Targa with a wrong footer", targaWrong, 0},
        {"pixmap", Padded("P6\n4 4\n255\n", 20), 13},
        {"pixmap, P7", Padded("P7\n", 20), 0},
        {"pixmap without space", Padded("P6x", 20), 0},
        {"JPEG 2000", Padded("\0\0\0\x0CjP  \r\n\x87\n", 13), 16},
        {"JPEG 2000 code stream", Padded("\xFF\x4F\xFF\x51", 5), 19},
        {"JPEG 2000 code stream, 4 bytes", Padded("\xFF\x4F\xFF\x51", 4), 0},
        {"AVI", Padded("RIFF\x10\0\0\0AVI ", 13), 15},
        {"RIFF WAVE", Padded("RIFF\x10\0\0\0WAVE", 13), 0},
        {"multipage PCX", Padded("\xB1\x68\xDE\x3A", 5), 24},
        {"placeable metafile", Padded("\xD7\xCD\xC6\x9A", 23), 10},
        {"plain metafile", Padded("\x01\0\x09\0\0\x03", 23), 10},
        {"enhanced metafile", emf, 11},
        {"Photoshop", Padded("8BPS\0\x01", 27), 25},
        {"Photoshop, version 3", Padded("8BPS\0\x03", 27), 0},
        {"JPEG start of image", Padded("\xFF\xD8\xFF\xE0", 20), 3},
        {"JPEG marker at position 149", Put(Bytes(149, 0x20), 149, kJpegMarker), 3},
        {"JPEG marker at position 150", Put(Bytes(150, 0x20), 150, kJpegMarker), 0},
        {"Fuji raw", Padded("FUJIFILMCCD-RAW ", 17), 20},
        {"Olympus raw", Padded("IIRO", 17), 20},
        {"Panasonic raw", Padded("IIU\0", 17), 20},
        {"Panasonic raw, 16 bytes", Padded("IIU\0", 16), 0},
        {"text", Padded("hello, world", 200), 0},
        {"empty", Bytes{}, 0},
        // Order: the first test that accepts decides.
        {"PNG before the JPEG marker search", Put(Put(kPngSignature, 8, Bytes(12, 0)), 20, kJpegMarker), 8},
        {"PNG before DICOM", Put(Put(kPngSignature, 8, Bytes(120, 0)), 128, Bytes{'D', 'I', 'C', 'M', 0}), 8},
        {"GIF before the JPEG marker search", Put(Padded("GIF89a", 20), 10, kJpegMarker), 2},
        {"BMP before DICOM", Put(Padded("BM", 128), 128, Bytes{'D', 'I', 'C', 'M', 0}), 5},
        {"PCX header before the JPEG marker search", Put(Padded("\x0A\x05", 129), 10, kJpegMarker), 4},
        {"TIFF before the JPEG marker search", Put(Put(tiffLittle, 8, Bytes(4, 0)), 12, kJpegMarker), 1},
        {"icon before the JPEG marker search", Put(icon, 23, kJpegMarker), 6},
        {"AVI before the JPEG marker search", Put(Padded("RIFF\x10\0\0\0AVI ", 13), 13, kJpegMarker), 15},
    };
}

// Besides the type, each row checks that the stream is back at 0 afterwards, whether or not a test
// accepted, and the empty stream included.
TEST_F(RecognitionTest, DetectStreamTypeRunsTheContentTestsInOrder) {
    for (const ContentRow& row : ContentRows()) {
        TMemoryStream stream(row.bytes);
        EXPECT_EQ(DetectStreamType(stream), row.type) << row.label;
        EXPECT_EQ(stream.Position(), 0) << row.label;
    }
}

TEST_F(RecognitionTest, DetectStreamTypeLooksFromThePositionAndPutsItBack) {
    // The same content after a 5-byte prefix, with the stream standing at the content.
    for (const ContentRow& row : ContentRows()) {
        // An empty row would only leave the stream standing at its end, with nothing to detect.
        if (row.bytes.empty()) continue;
        // With offset 5 on a 5-byte buffer, Put appends the content after five 0x55 bytes.
        Bytes shifted = Put(Bytes(5, 0x55), 5, row.bytes);
        TMemoryStream stream(shifted);
        stream.SetPosition(5);
        const int32_t type = DetectStreamType(stream);
        EXPECT_EQ(stream.Position(), 5) << row.label;
        // The size rules count the whole stream, so only accepted rows are sure to stay accepted.
        if (row.type != 0) {
            EXPECT_EQ(type, row.type) << row.label;
        }
    }
}

// A stream whose reads fail after a number of successful ones.
class TFailingStream : public TStream {
public:
    // readsBeforeFailure counts Read calls that succeed. Seek always passes through, so restoring
    // the position still works after a failure.
    TFailingStream(Bytes data, int readsBeforeFailure) : FInner(std::move(data)), FReadsLeft(readsBeforeFailure) {}
    int64_t Read(void* buffer, int64_t count) override {
        // Post-decrement: with 3, calls one to three read and the fourth throws. With 0, the very
        // first read throws.
        if (FReadsLeft-- <= 0) throw EReadError("Stream read error");
        return FInner.Read(buffer, count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }

private:
    TMemoryStream FInner;
    int FReadsLeft;
};

TEST_F(RecognitionTest, AFailingStreamEndsDetectionWithNothingFoundAndItsPositionBack) {
    const Bytes png = fixture::Encode(fixture::PngRecipe{});
    // Fails at the first test, at the fourth, and at the PNG test's own read (the eight tests
    // before it that look at a file this small read once each).
    for (int reads : {0, 3, 8}) {
        TFailingStream stream(png, reads);
        // Setting the position goes through Seek, so it uses up none of the allowed reads.
        stream.SetPosition(0);
        EXPECT_EQ(DetectStreamType(stream), 0) << reads;
        EXPECT_EQ(stream.Position(), 0) << reads;
    }
    // With enough reads left the same bytes are PNG: the failure, not the content, made it 0.
    TFailingStream enough(png, 100);
    // 100 reads is more than detection needs for this file.
    EXPECT_EQ(DetectStreamType(enough), 8);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(RecognitionTest, DetectFileTypeReadsRegularFilesOnly) {
    TScratchDir dir;
    const Bytes png = fixture::Encode(fixture::PngRecipe{});
    const Bytes tiff = Put(Bytes{'I', 'I', '*', 0, 8, 0, 0, 0}, 8, Bytes(8, 0));
    fixture::WriteFile("picture.dat", png);
    fixture::WriteFile("noext", png);
    fixture::WriteFile("scan.tif", tiff);
    fixture::WriteFile("scan.dat", tiff);
    fixture::WriteFile("photo.cr2", tiff);  // TIFF content under a camera-raw extension
    fixture::WriteFile("photo.CR2.png", tiff);
    fixture::WriteFile("empty.png", Bytes{});
    std::filesystem::create_directory("folder.png");
    // FIFOs are made only where the file system has them. Elsewhere "pipe.png" does not exist, and
    // its row still expects 0.
    if (testfs::kFileSystemHasFifos) {
        ASSERT_TRUE(testfs::MakeFifo("pipe.png"));
    }
    struct Row {
        std::string name;
        int32_t type;
    };
    // Content decides over the name: PNG bytes named ".dat" or with no extension give 8. TIFF
    // bytes give 1 except as "photo.cr2", which gives 20, while "photo.CR2.png" gives 1 because
    // only the last extension counts. Empty files, folders, pipes, missing names and a
    // 13-character name with an embedded zero byte give 0.
    const Row rows[] = {
        {"picture.dat", 8}, {"noext", 8},     {"scan.tif", 1},   {"scan.dat", 1},  {"photo.cr2", 20},
        {"photo.CR2.png", 1}, {"empty.png", 0}, {"folder.png", 0}, {"pipe.png", 0}, {"missing.png", 0},
        {"", 0},            {std::string("picture.dat\0x", 13), 0},
    };
    for (const Row& r : rows) EXPECT_EQ(DetectFileType(r.name, 0), r.type) << '"' << r.name << '"';
}

}  // namespace
