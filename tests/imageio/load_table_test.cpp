// The load entry's failure table: every way a load can end, with the events, the result, the abort
// flag and the loaded name and type a caller sees afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/framework/exceptions.h"
#include "platform/imaging/file_formats.h"
#include "platform/imaging/global_settings.h"
#include "tests/support/png_fixture.h"
#include "tests/support/test_files.h"
#include "view_harness.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kPreviousName = "previous.png";
constexpr int32_t kPreviousType = 5;

// The picture every sound file of this table holds: 3 x 2, RGB.
fixture::PngRecipe SoundPicture() {
    fixture::PngRecipe picture;
    picture.width = 3;
    picture.height = 2;
    picture.colorType = 2;
    return picture;
}

Bytes SoundPng() {
    return fixture::Encode(SoundPicture());
}

// The signature is right, the header's checksum is not.
Bytes DamagedPng() {
    Bytes png = SoundPng();
    const auto chunks = fixture::Chunks(png);
    const size_t crc = chunks.at(0).offset + 8 + chunks.at(0).length;
    png.at(crc) ^= 0xFF;
    return png;
}

// Three rows of image data under a header that announces two: the decoder finds data left over
// after the last row ("Extra compressed data") and carries on.
Bytes PngWithExtraCompressedData() {
    fixture::PngRecipe picture = SoundPicture();
    picture.height = 3;
    Bytes png = fixture::Encode(picture);
    const auto chunks = fixture::Chunks(png);
    const size_t height = chunks.at(0).offset + 8 + 4;
    png.at(height + 3) = 2;
    fixture::FixCrc(png, chunks.at(0).offset);
    return png;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes GifHeader() {
    Bytes gif = Text("GIF89a");
    gif.resize(40, 0);
    return gif;
}

const Bytes kSignatureOnly = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

Bytes FirstFourOnly() {
    Bytes bytes = {0x89, 'P', 'N', 'G', 'n', 'o', 'p', 'e'};
    bytes.resize(16, 0);
    return bytes;
}

// Something a row sets up and keeps until the row is done (a lock, an engine override).
using TKeepAlive = std::shared_ptr<void>;

std::function<TKeepAlive()> File(std::string name, Bytes content) {
    return [name, content] {
        fixture::WriteFile(name, content);
        return TKeepAlive();
    };
}

std::function<TKeepAlive()> Directory(std::string name) {
    return [name] {
        std::filesystem::create_directory(name);
        return TKeepAlive();
    };
}

std::function<TKeepAlive()> Nothing() {
    return [] { return TKeepAlive(); };
}

// Another holder writing the file (an exclusive lock on it, or a handle that shares nothing) for
// the row's length.
std::function<TKeepAlive()> ExclusivelyLocked(std::string name, Bytes content) {
    return [name, content] {
        fixture::WriteFile(name, content);
        TKeepAlive holder = testfs::HoldForWriting(name);
        EXPECT_TRUE(holder);
        return holder;
    };
}

std::function<TKeepAlive()> WithExternalEngine(std::function<TKeepAlive()> prepare) {
    return [prepare] {
        TKeepAlive inner = prepare();
        auto* saved = new uint8_t(IVGlobalSettings().ResolvedPngDecoder);
        IVGlobalSettings().ResolvedPngDecoder = kPngDecoderExternal;
        return TKeepAlive(saved, [inner](uint8_t* value) {
            IVGlobalSettings().ResolvedPngDecoder = *value;
            delete value;
        });
    };
}

enum class Raised { Nothing, FOpenError, IVPNGException };

struct PictureRows {
    int32_t height;  // rows of the 3-wide pattern expected in the new layer
};

// The sound picture's two rows, read in full.
constexpr PictureRows kWholePicture{2};
// The reader's own percentages come on top of the 100 of every finish.
constexpr int kReaderReportsToo = -1;
// Roads that end without a loader clear the loaded name (and set type kFileTypeNone).
constexpr const char* kNameCleared = "";

// One road through the load entry. A field left out keeps the value of a load that found nothing
// to read: no result, the abort flag set, one finish with its 100 percent, no image-loaded event,
// the previous name and type kept, the layer's bitmap untouched.
struct LoadCase {
    const char* label;
    std::function<TKeepAlive()> prepare;
    std::string name;
    bool retry = true;
    Raised raised = Raised::Nothing;
    int openError = 0;  // errno text expected in EFOpenError's message
    bool result = false;
    bool aborted = true;
    int finish = 1;
    int loaded = 0;
    int progress = 1;
    std::string loadedName = kPreviousName;
    int32_t loadedType = kPreviousType;
    std::optional<PictureRows> picture = std::nullopt;
};

std::vector<LoadCase> FailureTable() {
    return {
        {.label = "sound PNG", .prepare = File("Btn.png", SoundPng()), .name = "Btn.png", .result = true,
         .aborted = false, .loaded = 1, .progress = kReaderReportsToo, .loadedName = "Btn.png",
         .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "missing", .prepare = Nothing(), .name = "Btn.png", .raised = Raised::FOpenError, .openError = ENOENT,
         .finish = 0, .progress = 0},
        {.label = "a directory", .prepare = Directory("Btn.png"), .name = "Btn.png", .raised = Raised::FOpenError,
         .openError = EISDIR, .finish = 0, .progress = 0},
        {.label = "held under another's exclusive lock", .prepare = ExclusivelyLocked("Btn.png", SoundPng()),
         .name = "Btn.png", .raised = Raised::FOpenError, .openError = EBUSY, .finish = 0, .progress = 0},
        {.label = "empty file", .prepare = File("Btn.png", {}), .name = "Btn.png", .finish = 2, .loaded = 1,
         .progress = 2, .loadedName = "Btn.png", .loadedType = kFileTypePNG},
        {.label = "damaged PNG", .prepare = File("Btn.png", DamagedPng()), .name = "Btn.png", .loaded = 1,
         .loadedName = "Btn.png", .loadedType = kFileTypePNG},
        {.label = "tolerated damage", .prepare = File("Btn.png", PngWithExtraCompressedData()), .name = "Btn.png",
         .result = true, .aborted = false, .loaded = 1, .progress = kReaderReportsToo, .loadedName = "Btn.png",
         .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "GIF under .png", .prepare = File("Btn.png", GifHeader()), .name = "Btn.png", .finish = 2,
         .loaded = 1, .progress = 2, .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "PNG under .gif", .prepare = File("pic.gif", SoundPng()), .name = "pic.gif", .result = true,
         .aborted = false, .finish = 2, .loaded = 1, .progress = kReaderReportsToo, .loadedName = "pic.gif",
         .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "PNG under .dat", .prepare = File("pic.dat", SoundPng()), .name = "pic.dat", .result = true,
         .aborted = false, .loaded = 1, .progress = kReaderReportsToo, .loadedName = "pic.dat",
         .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "PNG without extension", .prepare = File("picture", SoundPng()), .name = "picture", .result = true,
         .aborted = false, .loaded = 1, .progress = kReaderReportsToo, .loadedName = "picture",
         .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "PNG under .dat, no retry", .prepare = File("pic.dat", SoundPng()), .name = "pic.dat",
         .retry = false},
        {.label = "PNG under .ps", .prepare = File("doc.ps", SoundPng()), .name = "doc.ps", .result = true,
         .aborted = false, .finish = 2, .loaded = 1, .progress = kReaderReportsToo, .loadedName = "doc.ps",
         .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "PNG under .AVI", .prepare = File("clip.AVI", SoundPng()), .name = "clip.AVI", .result = true,
         .aborted = false, .finish = 2, .loaded = 1, .progress = kReaderReportsToo, .loadedName = "clip.AVI",
         .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "PNG under .wmv", .prepare = File("clip.wmv", SoundPng()), .name = "clip.wmv", .result = true,
         .aborted = false, .finish = 2, .loaded = 1, .progress = kReaderReportsToo, .loadedName = "clip.wmv",
         .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "missing, unknown extension", .prepare = Nothing(), .name = "missing.dat"},
        {.label = "unrecognised, unknown extension", .prepare = File("notes.dat", Text("just some text, nothing else")),
         .name = "notes.dat"},
        {.label = "empty name", .prepare = Nothing(), .name = ""},
        {.label = "PostScript", .prepare = File("doc.ps", Text("%!PS-Adobe-3.0\n")), .name = "doc.ps", .finish = 2,
         .progress = 2, .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "PDF", .prepare = File("doc.pdf", Text("%PDF-1.4\n")), .name = "doc.pdf", .finish = 2, .progress = 2,
         .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "SVG", .prepare = File("pic.svg", Text("<svg/>")), .name = "pic.svg", .finish = 2, .progress = 2,
         .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "PostScript, no retry", .prepare = File("doc.ps", Text("%!PS")), .name = "doc.ps", .retry = false,
         .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "GIF under .gif (no GIF loader)", .prepare = File("pic.gif", GifHeader()), .name = "pic.gif",
         .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "external engine missing", .prepare = WithExternalEngine(File("Btn.png", SoundPng())),
         .name = "Btn.png", .raised = Raised::IVPNGException, .loaded = 1},
        {.label = "8-byte signature, unknown extension", .prepare = File("sig.dat", kSignatureOnly), .name = "sig.dat"},
        {.label = "8-byte signature under .png", .prepare = File("sig.png", kSignatureOnly), .name = "sig.png",
         .finish = 2, .loaded = 1, .progress = 2, .loadedName = "sig.png", .loadedType = kFileTypePNG},
        {.label = "first four bytes only", .prepare = File("four.dat", FirstFourOnly()), .name = "four.dat",
         .loaded = 1, .loadedName = "four.dat", .loadedType = kFileTypePNG},
        {.label = "upper-case extension, no retry", .prepare = File("Btn.PNG", SoundPng()), .name = "Btn.PNG",
         .retry = false, .result = true, .aborted = false, .loaded = 1, .progress = kReaderReportsToo,
         .loadedName = "Btn.PNG", .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "mixed-case extension, no retry", .prepare = File("Btn.Png", SoundPng()), .name = "Btn.Png",
         .retry = false, .result = true, .aborted = false, .loaded = 1, .progress = kReaderReportsToo,
         .loadedName = "Btn.Png", .loadedType = kFileTypePNG, .picture = kWholePicture},
        {.label = "http name", .prepare = File("Btn.png", SoundPng()), .name = "http://example.com/Btn.png",
         .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "HTTPS name", .prepare = Nothing(), .name = "HTTPS://example.com/Btn.png", .loadedName = kNameCleared,
         .loadedType = kFileTypeNone},
        {.label = "ftp name", .prepare = Nothing(), .name = "Ftp://example.com/Btn.png", .retry = false,
         .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "missing video", .prepare = Nothing(), .name = "clip.avi", .finish = 2, .progress = 2,
         .loadedName = kNameCleared, .loadedType = kFileTypeNone},
        {.label = "missing media", .prepare = Nothing(), .name = "movie.mpg", .finish = 2, .progress = 2,
         .loadedName = kNameCleared, .loadedType = kFileTypeNone},
    };
}

void ExpectPicture(TIVBitmap& bitmap, int32_t height) {
    fixture::PngRecipe picture = SoundPicture();
    picture.height = 3;  // the pattern's first rows do not depend on the picture's height
    const auto rows = fixture::Pattern(picture);
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), height);
    ASSERT_EQ(bitmap.PixelFormat(), iv24RGB);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* line = bitmap.ScanLine(y);
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(line[3 * x + 0], rows[y][3 * x + 2]) << "blue at " << x << "," << y;
            EXPECT_EQ(line[3 * x + 1], rows[y][3 * x + 1]) << "green at " << x << "," << y;
            EXPECT_EQ(line[3 * x + 2], rows[y][3 * x + 0]) << "red at " << x << "," << y;
        }
    }
}

// Every finish comes right after the 100 percent that SignalWorkDone reports, from the component.
// The view's change notification comes from the view itself, everything else from the component.
void ExpectWorkDoneSignals(TViewHarness& view, TObject* io) {
    for (size_t i = 0; i < view.Events.size(); ++i) {
        const TRecordedEvent& e = view.Events[i];
        EXPECT_EQ(e.Sender, e.Name == "changed" ? static_cast<TObject*>(&view.View()) : io) << e.Name << " #" << i;
        if (e.Name != "finish") continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(view.Events[i - 1].Name, "progress");
        EXPECT_EQ(view.Events[i - 1].Value, 100);
    }
}

std::string FullPathOf(const std::string& name) { return testfs::InWorkingDirectory(name); }

void RunCase(const LoadCase& c) {
    SCOPED_TRACE(c.label);
    TScratchDir dir;
    TKeepAlive held = c.prepare();
    TViewHarness view;
    TImageIO& io = view.IO();
    io.ImageParams().LoadedFileName = kPreviousName;
    io.ImageParams().LoadedFileType = kPreviousType;
    io.Aborted = !c.aborted;  // so that the flag's end value is the road's doing

    bool result = !c.result;
    switch (c.raised) {
    case Raised::Nothing: result = io.OpenPictureFile(c.name, c.retry); break;
    case Raised::FOpenError:
        try {
            io.OpenPictureFile(c.name, c.retry);
            ADD_FAILURE() << "no EFOpenError";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(),
                      "Cannot open file \"" + FullPathOf(c.name) + "\". " + testfs::OpenErrorText(c.openError));
        }
        break;
    case Raised::IVPNGException:
        EXPECT_THROW(io.OpenPictureFile(c.name, c.retry), EIVPNGException);
        break;
    }
    if (c.raised == Raised::Nothing) {
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(io.Aborted, c.aborted);
    EXPECT_EQ(view.Count("finish"), c.finish);
    EXPECT_EQ(view.Count("loaded"), c.loaded);
    if (c.progress >= 0) {
        EXPECT_EQ(view.Count("progress"), c.progress);
    } else {
        EXPECT_GT(view.Count("progress"), c.finish);
    }
    ExpectWorkDoneSignals(view, &io);
    EXPECT_EQ(io.ImageParams().LoadedFileName, c.loadedName);
    EXPECT_EQ(io.ImageParams().LoadedFileType, c.loadedType);
    // Every road leaves the view's background and layers as they were, the picture aside.
    EXPECT_EQ(view.View().Background(), clBlack);
    EXPECT_EQ(view.View().LayersCount(), 2);
    EXPECT_EQ(view.View().LayersCurrent(), 1);
    EXPECT_EQ(view.LayerBitmap(0).Width(), 1);
    if (c.picture) {
        ExpectPicture(view.LayerBitmap(1), c.picture->height);
    } else {
        // Nothing was decoded: the new layer keeps its 1 x 1 bitmap.
        EXPECT_EQ(view.LayerBitmap(1).Width(), 1);
        EXPECT_EQ(view.LayerBitmap(1).Height(), 1);
    }
}

class LoadTableTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterPngSupport(); }
};

TEST_F(LoadTableTest, EveryRowEndsAsTheTableSays) {
    for (const LoadCase& c : FailureTable()) RunCase(c);
}

// As root the reading runs in a child that has dropped to an unprivileged user.
TEST_F(LoadTableTest, AFileWithoutReadPermissionFailsToOpen) {
    TScratchDir dir;
    fixture::WriteFile("Btn.png", SoundPng());
    if (!testfs::DenyReading("Btn.png")) GTEST_SKIP() << "this file system has no read permission bits (Windows)";
    const auto run = testfs::RunUnprivileged(dir.Path(), [] {
        TViewHarness view;
        try {
            view.IO().OpenPictureFile("Btn.png", true);
            ADD_FAILURE() << "no EFOpenError";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(),
                      "Cannot open file \"" + FullPathOf("Btn.png") + "\". " + testfs::OpenErrorText(EACCES));
        }
        EXPECT_TRUE(view.IO().Aborted);
        EXPECT_TRUE(view.Events.empty());
        return !::testing::Test::HasFailure();
    });
    if (!run.Ran) GTEST_SKIP() << run.WhyNot;
    EXPECT_TRUE(run.Passed) << "the unprivileged reader's failures are printed above";
}

// Every prefix of a sound PNG under its own extension: nothing but the whole file loads, and the
// retry by content runs exactly when the prefix is too short for the PNG content test.
TEST_F(LoadTableTest, EveryTruncationOfAPngFailsWithoutHarm) {
    const Bytes png = SoundPng();
    for (size_t length = 0; length < png.size(); ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        TScratchDir dir;
        fixture::WriteFile("Btn.png", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(length)));
        TViewHarness view;
        EXPECT_FALSE(view.IO().OpenPictureFile("Btn.png", true));
        EXPECT_TRUE(view.IO().Aborted);
        EXPECT_EQ(view.Count("loaded"), 1);
        EXPECT_EQ(view.Count("finish"), length > 8 ? 1 : 2);
        EXPECT_EQ(view.IO().ImageParams().LoadedFileType, 8);
    }
}

// Names no user types but a file system can hold, and names no file system can: each ends in a
// clean failure, never a crash or a hang.
TEST_F(LoadTableTest, UnusualNamesFailCleanlyOrLoad) {
    struct Row {
        const char* label;
        std::string name;
        bool create;   // the file exists, holding the sound PNG
        bool loads;    // true: loaded; false: failed quietly or with EFOpenError
        bool raises;
        std::string loadedName;  // LoadedFileName after a load, when it differs from the name
    };
    const std::string longBase(5000, 'a');
    const Row rows[] = {
#ifdef _WIN32
        // Windows names are UTF-16 without control characters: neither name can exist there.
        {"newline in the name", "line\nbreak.png", false, false, true, ""},
        {"bytes that are not UTF-8", "bad\xFF\xFE name.png", false, false, true, ""},
        // Outside the ANSI code page: the file opens, the stored name comes back with '?'.
        {"letters outside the ANSI code page", "Bild \xE4\xB8\xAD.png", true, true, false, "Bild ?.png"},
#else
        {"newline in the name", "line\nbreak.png", true, true, false, ""},
        {"bytes that are not UTF-8", "bad\xFF\xFE name.png", true, true, false, ""},
#endif
        {"UTF-8 letters", "Bild \xC3\xA4\xE2\x82\xAC.png", true, true, false, ""},
        {"too long, PNG extension", longBase + ".png", false, false, true, ""},
        {"too long, unknown extension", longBase + ".dat", false, false, false, ""},
        {"embedded zero byte before the extension", std::string("Btn\0.png", 8), false, false, true, ""},
        {"embedded zero byte after the extension", std::string("Btn.png\0.dat", 12), false, false, false, ""},
        {"only a dot", ".", false, false, false, ""},
        {"trailing slash", "Btn.png/", false, false, false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        TScratchDir dir;
        if (r.create) fixture::WriteFile(r.name, SoundPng());
        // The zero-byte names must not reach the file that the part before the zero names.
        fixture::WriteFile("Btn", SoundPng());
        fixture::WriteFile("Btn.png", SoundPng());
        TViewHarness view;
        bool result = false;
        bool raised = false;
        try {
            result = view.IO().OpenPictureFile(r.name, true);
        } catch (const EFOpenError&) {
            raised = true;
        }
        EXPECT_EQ(result, r.loads);
        EXPECT_EQ(raised, r.raises);
        EXPECT_EQ(view.IO().Aborted, !r.loads);
        if (r.loads) {
            EXPECT_EQ(view.IO().ImageParams().LoadedFileName, r.loadedName.empty() ? r.name : r.loadedName);
        }
    }
}

// A FIFO named like a picture: neither opening it nor reading it may wait for data that never
// comes, whether nobody writes to it or a writer holds it open and stays silent.
TEST_F(LoadTableTest, APipeNamedLikeAPictureDoesNotHang) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no pipes in its file system; its file opening takes disk files only";
#else
    for (bool silentWriter : {false, true}) {
        SCOPED_TRACE(silentWriter ? "silent writer" : "no writer");
        TScratchDir dir;
        ASSERT_EQ(::mkfifo("Btn.png", 0600), 0);
        // Opening for reading and writing never waits, and keeps a writer on the pipe.
        const int writer = silentWriter ? ::open("Btn.png", O_RDWR | O_CLOEXEC) : -1;
        if (silentWriter) {
            ASSERT_GE(writer, 0);
        }
        TViewHarness view;
        EXPECT_FALSE(view.IO().OpenPictureFile("Btn.png", true));
        EXPECT_TRUE(view.IO().Aborted);
        EXPECT_EQ(view.Count("loaded"), 1);
        EXPECT_EQ(view.Count("finish"), 2);
        if (writer >= 0) ::close(writer);
    }
#endif
}

}  // namespace
