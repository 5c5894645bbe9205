// Damaged and cut-short pictures loaded the way the viewer loads Btn.png: the start-up calls, then
// OpenPictureFile into the new layer. Whatever engine decodes (this suite is built once per
// engine), the layer's bitmap holds exactly the rows libpng's sequential reader delivers before
// its error, and black below them; the load succeeds exactly when libpng reads the file to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "png/png_format.h"
#include "tests/support/libpng_sequential_read.h"
#include "tests/support/png_fixture.h"
#include "tests/support/realistic_pictures.h"
#include "tests/support/scratch_dir.h"
#include "view_host.h"

#ifdef DAMAGED_LOAD_WITH_EXTERNAL_LIBRARY
#include "tests/support/external_library_environment.h"
#endif

using namespace viewtest;

namespace {

#ifdef DAMAGED_LOAD_WITH_EXTERNAL_LIBRARY
const auto* const kEnvironment = test_support::AddExternalLibraryEnvironment();
#endif

using Bytes = std::vector<uint8_t>;

// ---- What the view must hold --------------------------------------------------------------------

// Row y of the bitmap and its alpha plane against a row libpng delivered (blue, green, red, alpha).
bool RowShows(const TIVBitmap& bitmap, const fixture::TSequentialRead& read, uint32_t y, const uint8_t* row) {
    if (bitmap.Width() != int32_t(read.Width) || y >= uint32_t(bitmap.Height()) || bitmap.PixelFormat() != iv24RGB)
        return false;
    const uint8_t* colours = bitmap.ScanLine(int32_t(y));
    if (read.Channels == 3) return std::equal(row, row + 3 * size_t(read.Width), colours);
    if (read.Channels != 4 || !bitmap.HasAlphaChannel()) return false;
    const uint8_t* alpha = const_cast<TIVBitmap&>(bitmap).AlphaChannel()->ScanLine(int32_t(y));
    for (size_t x = 0; x < read.Width; ++x)
        if (!std::equal(row + 4 * x, row + 4 * x + 3, colours + 3 * x) || alpha[x] != row[4 * x + 3]) return false;
    return true;
}

// A row no data reached: black, and opaque where the picture has an alpha plane.
bool RowIsUntouched(const TIVBitmap& bitmap, int32_t y) {
    const uint8_t* colours = bitmap.ScanLine(y);
    if (std::any_of(colours, colours + 3 * size_t(bitmap.Width()), [](uint8_t b) { return b != 0; })) return false;
    if (!bitmap.HasAlphaChannel()) return true;
    const uint8_t* alpha = const_cast<TIVBitmap&>(bitmap).AlphaChannel()->ScanLine(y);
    return std::all_of(alpha, alpha + bitmap.Width(), [](uint8_t a) { return a == 255; });
}

// The rows of libpng's the view shows: every row png_read_row returned, and the last row when
// libpng wrote it and then failed to finish the image data, if that row is the bitmap's own (rows of
// 3-byte pixels are read straight into the bitmap; 4-byte pixels reach it only through the
// reader, once the decoder has returned them).
uint32_t RowsShown(const fixture::TSequentialRead& read) {
    return read.Channels == 4 ? read.RowsRead : read.RowsWritten;
}

// libpng's read of the file, for the caller's own checks, in `reference`.
void ExpectTheRowsLibpngReads(const Bytes& png, bool loaded, const TIVBitmap& bitmap,
                              fixture::TSequentialRead& reference) {
    int64_t firstDifferent = -1;
    const fixture::TSequentialRead& read = reference =
        fixture::ReadSequentially(png.data(), png.size(), [&](const fixture::TSequentialRead& sofar, uint32_t y,
                                                              const uint8_t* row) {
            if (firstDifferent < 0 && y < RowsShown(sofar) && !RowShows(bitmap, sofar, y, row)) firstDifferent = y;
        });
    ASSERT_TRUE(read.HeaderRead) << "every case damages the image data only";
    ASSERT_EQ(bitmap.Width(), int32_t(read.Width));
    ASSERT_EQ(bitmap.Height(), int32_t(read.Height));
    ASSERT_EQ(bitmap.PixelFormat(), iv24RGB);
    EXPECT_EQ(bitmap.HasAlphaChannel(), read.Channels == 4);
    const uint32_t shown = RowsShown(read);
    EXPECT_EQ(firstDifferent, -1) << "the view must show " << shown << " of " << read.Height
                                  << " rows of libpng's; its row " << firstDifferent << " is not libpng's"
                                  << (firstDifferent >= 0 && RowIsUntouched(bitmap, int32_t(firstDifferent))
                                          ? " (it is left black)"
                                          : "");
    for (int32_t y = int32_t(shown); y < bitmap.Height(); ++y)
        if (!RowIsUntouched(bitmap, y)) {
            ADD_FAILURE() << "the view must show " << shown << " of " << read.Height << " rows of libpng's; its row "
                          << y << " holds pixels";
            break;
        }
    EXPECT_EQ(loaded, read.Completed) << "libpng reads " << read.RowsRead << " of " << read.Height << " rows";
}

// Btn.png through the start-up calls and the load, as the viewer makes them; the load's result.
bool LoadIntoTheView(ViewHost& host, const Bytes& png) {
    fixture::WriteFile("Btn.png", png);
    return host.StartUp(4)->OpenPictureFile("Btn.png", true);
}

class ViewLoad : public ::testing::Test {
protected:
    void SetUp() override { RegisterPngSupport(); }
    TScratchDir Dir;
};

// ---- Realistic pictures -------------------------------------------------------------------------

struct TPicture {
    const char* name;
    fixture::PngRecipe (*make)();
};
const TPicture kPictures[] = {
    {"Photo", [] { return fixture::Photo(400, 300, false, false); }},
    {"PhotoWithAlpha", [] { return fixture::Photo(256, 192, true, false); }},
    {"Grey", [] { return fixture::Grey8(360, 270); }},
    {"Screenshot", [] { return fixture::Screenshot(1280, 800); }},
};
constexpr size_t kPictureCount = std::size(kPictures);

// Each picture encoded once, when a test first needs it.
const Bytes& Encoded(size_t picture) {
    static std::vector<Bytes> encoded(kPictureCount);
    if (encoded[picture].empty()) encoded[picture] = fixture::Encode(kPictures[picture].make());
    return encoded[picture];
}

// The pictures are what damage usually meets: compressed image data in several IDAT chunks.
TEST(DamagedPictureSet, IsCompressedDataInSeveralChunks) {
    for (size_t p = 0; p < kPictureCount; ++p) {
        SCOPED_TRACE(kPictures[p].name);
        const Bytes& png = Encoded(p);
        const auto chunks = fixture::Chunks(png);
        EXPECT_GE(std::count_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.type == "IDAT"; }), 3);
        const fixture::PngRecipe recipe = kPictures[p].make();
        const size_t filtered = (fixture::RowBytes(recipe) + 1) * recipe.height;
        EXPECT_LT(fixture::ImageData(png).Size(), filtered * 3 / 4) << "the data is deflated, not stored";
    }
}

// ---- The damage ---------------------------------------------------------------------------------

struct TDamagedCase {
    std::string name;
    size_t picture;
    std::function<Bytes(const Bytes&)> damage;
};

void PrintTo(const TDamagedCase& c, std::ostream* os) {
    *os << c.name;
}

// `count` bytes inverted from the given fraction of the image data on, as bit rot leaves them (the
// chunks' CRCs wrong), or as a faulty writer does (the CRCs made right).
std::function<Bytes(const Bytes&)> Flipped(double at, size_t count, bool crcMadeRight) {
    return [=](const Bytes& intact) {
        Bytes png = intact;
        const fixture::ImageData data(png);
        const size_t first = std::min(size_t(at * double(data.Size())), data.Size() - count);
        for (size_t i = first; i < first + count; ++i) png[data.FileOffset(i)] ^= 0xFF;
        if (crcMadeRight)
            for (size_t i = first; i < first + count; ++i) fixture::FixCrc(png, data.ChunkOffset(i));
        return png;
    };
}

// The file cut within its image data, at the given fraction of it.
std::function<Bytes(const Bytes&)> CutInData(double at) {
    return [=](const Bytes& intact) {
        const fixture::ImageData data(intact);
        return Bytes(intact.begin(), intact.begin() + long(data.FileOffset(size_t(at * double(data.Size())))));
    };
}

// The file cut `fromEnd` bytes before its end (IEND's 12 bytes are the last).
std::function<Bytes(const Bytes&)> CutFromEnd(size_t fromEnd) {
    return [=](const Bytes& intact) { return Bytes(intact.begin(), intact.end() - long(fromEnd)); };
}

// The file cut just after the second IDAT chunk.
Bytes CutAfterSecondDataChunk(const Bytes& intact) {
    int seen = 0;
    for (const fixture::Chunk& chunk : fixture::Chunks(intact))
        if (chunk.type == "IDAT" && ++seen == 2) return Bytes(intact.begin(), intact.begin() + long(chunk.offset + 12 + chunk.length));
    return intact;
}

std::vector<TDamagedCase> DamagedCases() {
    std::vector<TDamagedCase> cases;
    for (size_t p = 0; p < kPictureCount; ++p) {
        const std::string picture = kPictures[p].name;
        auto add = [&](const std::string& damage, std::function<Bytes(const Bytes&)> make) {
            cases.push_back({picture + "_" + damage, p, std::move(make)});
        };
        // Early damage too: there the first rows come out of the inflater before it meets the bad bytes.
        const struct {
            int permille;  // of the image data
            size_t count;
        } flips[] = {{5, 6}, {17, 6}, {33, 6}, {50, 1}, {100, 6}, {200, 6},
                     {333, 6}, {500, 1}, {667, 6}, {800, 6}, {900, 6}, {995, 1}};
        for (const auto& flip : flips) {
            const std::string what = "Flipped" + std::to_string(flip.count) + (flip.count == 1 ? "ByteAt" : "BytesAt") +
                                     std::to_string(flip.permille) + "Permille";
            add(what + "CrcWrong", Flipped(flip.permille / 1000.0, flip.count, false));
            add(what + "CrcMadeRight", Flipped(flip.permille / 1000.0, flip.count, true));
        }
        for (int percent : {10, 35, 60, 85, 99}) add("CutAt" + std::to_string(percent) + "PercentOfTheData", CutInData(percent / 100.0));
        add("CutAfterTheSecondDataChunk", CutAfterSecondDataChunk);
        add("CutInsideTheLastDataCrc", CutFromEnd(12 + 2));
        add("CutBeforeTheEndChunk", CutFromEnd(12));
        add("CutInsideTheEndChunk", CutFromEnd(5));
    }
    return cases;
}

class DamagedPictureLoad : public ViewLoad, public ::testing::WithParamInterface<TDamagedCase> {};

TEST_P(DamagedPictureLoad, TheViewKeepsExactlyTheRowsLibpngReads) {
    const TDamagedCase& c = GetParam();
    const Bytes png = c.damage(Encoded(c.picture));
    ViewHost host;
    const bool loaded = LoadIntoTheView(host, png);
    fixture::TSequentialRead reference;
    ExpectTheRowsLibpngReads(png, loaded, *host.view->CurrentBitmap(), reference);
}

INSTANTIATE_TEST_SUITE_P(Realistic, DamagedPictureLoad, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return info.param.name; });

// ---- A large, highly compressible picture cut short ---------------------------------------------

// 8000 x 8000 grey, dark at the top to light at the bottom, in some 79 KB (about 800:1), as a sky
// or a scanned page's margin compresses. Cut short, its remaining bytes could not fill the
// picture, yet the rows they hold are the picture's.
const Bytes& LargeGradient() {
    static const Bytes png = fixture::EncodeStreamed(8000, 8000, 8, 0, [](uint32_t y, Bytes& row) {
        std::fill(row.begin(), row.end(), uint8_t(y * 255 / 7999));
    });
    return png;
}

class CutShortLargePicture : public ViewLoad, public ::testing::WithParamInterface<int> {};

TEST_P(CutShortLargePicture, KeepsTheRowsLibpngReadsWhateverItsCompressionRatio) {
    const Bytes& whole = LargeGradient();
    ASSERT_GT(whole.size(), 70'000u);
    ASSERT_LT(whole.size(), 90'000u);
    const Bytes png(whole.begin(), whole.begin() + long(whole.size() * size_t(GetParam()) / 100));
    ViewHost host;
    const bool loaded = LoadIntoTheView(host, png);
    fixture::TSequentialRead reference;
    ExpectTheRowsLibpngReads(png, loaded, *host.view->CurrentBitmap(), reference);
    EXPECT_FALSE(loaded);
    // The cut lies well inside the rows: some arrive, the rest stay black.
    EXPECT_GT(reference.RowsRead, 1000u);
    EXPECT_LT(reference.RowsRead, 7000u);
}

INSTANTIATE_TEST_SUITE_P(Percent, CutShortLargePicture, ::testing::Values(30, 50),
                         [](const auto& info) { return "CutAt" + std::to_string(info.param) + "Percent"; });

}  // namespace
