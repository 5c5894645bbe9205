// PngSuite: every valid file decodes to the samples libpng's low-level reader gives (hashed as RGBA8
// in EXPECTED.tsv) with the right header and metadata fields; every corrupt file aborts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/imaging/global_settings.h"
#include "reader_harness.h"
#include "tests/support/sha256.h"

namespace {

using namespace reader_test;

// The suite's directory is fixed at build time by the PNGSUITE_DIR macro.
const std::string kSuiteDir = PNGSUITE_DIR;

// Fields are keyed by the header's column names; both accessors use at(), so a missing column
// throws instead of adding an empty field, and Int throws on non-numeric text.
struct TSuiteEntry {
    std::map<std::string, std::string> field;
    const std::string& operator[](const std::string& name) const { return field.at(name); }
    int Int(const std::string& name) const { return std::stoi(field.at(name)); }
};

// Reads the first line as the header and every later line as one entry; a missing or empty file
// yields no entries, which SetUp then fails on its count of 176.
std::vector<TSuiteEntry> ReadExpectations() {
    std::ifstream in(kSuiteDir + "/EXPECTED.tsv");
    std::vector<TSuiteEntry> entries;
    std::string line;
    std::vector<std::string> header;
    // Because getline drops a trailing empty field, "a\tb\t" splits into two parts, so such a line
    // is skipped by the field-count check below.
    auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        std::stringstream ss(text);
        std::string part;
        while (std::getline(ss, part, '\t')) parts.push_back(part);
        return parts;
    };
    if (!std::getline(in, line)) return entries;
    header = split(line);
    while (std::getline(in, line)) {
        const auto parts = split(line);
        if (parts.size() != header.size()) continue;
        TSuiteEntry entry;
        for (size_t i = 0; i < parts.size(); ++i) entry.field[header[i]] = parts[i];
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The picture as libpng's RGBA8 expansion of the samples would give it, composed from the bitmap,
// its palette and its alpha plane.
std::vector<uint8_t> ComposeRgba(TIVBitmap& bitmap) {
    std::vector<uint8_t> out;
    out.reserve(size_t(bitmap.Width()) * size_t(bitmap.Height()) * 4);
    TIVBitmap* alpha = bitmap.HasAlphaChannel() ? bitmap.AlphaChannel() : nullptr;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* p = bitmap.ScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            uint8_t r = 0, g = 0, b = 0;
            switch (bitmap.PixelFormat()) {
            // 1-bit pixels are packed most significant bit first: x = 10 reads byte 1 with mask
            // 0x20.
            case iv1g: r = g = b = (p[x / 8] & (0x80 >> (x % 8))) ? 255 : 0; break;
            case iv8g: r = g = b = p[x]; break;
            // Takes the second byte of each two-byte grey sample.
            case iv16gray: r = g = b = p[2 * x + 1]; break;
            case iv8p: {
                const TRGB c = bitmap.PaletteEntry(p[x]);
                r = c.r, g = c.g, b = c.b;
                break;
            }
            // The remaining formats are three bytes per pixel stored blue, green, red.
            default: b = p[3 * x], g = p[3 * x + 1], r = p[3 * x + 2]; break;
            }
            out.insert(out.end(), {r, g, b, alpha ? alpha->ScanLine(y)[x] : uint8_t(255)});
        }
    }
    return out;
}

// Byte kept of a bKGD component: the value itself, or the high byte of a 16-bit one (the back
// ends' choice, like the pixels' strip to 8 bits).
uint8_t BackgroundByte(int value, int depth) {
    // Example: the 16-bit value 0x1234 keeps 0x12; an 8-bit value is kept as it is.
    return uint8_t(depth == 16 ? value >> 8 : value & 0xFF);
}

// The bKGD column holds "-" for no chunk, "index=N" (looked up in the decoded palette, throwing if
// N is out of range), "gray=V" or "rgb=R,G,B".
TRGB ExpectedBackground(const TSuiteEntry& e, const TIOParams& params, TRGB fallback) {
    const std::string& text = e["bKGD"];
    const int depth = e.Int("bit_depth");
    if (text == "-") return fallback;
    if (text.rfind("index=", 0) == 0) return params.Palette().at(size_t(std::stoi(text.substr(6))));
    if (text.rfind("gray=", 0) == 0) {
        const uint8_t g = BackgroundByte(std::stoi(text.substr(5)), depth);
        return TRGB{g, g, g};
    }
    int r = 0, g = 0, b = 0;
    // If the text does not match, the components stay 0.
    std::sscanf(text.c_str(), "rgb=%d,%d,%d", &r, &g, &b);
    return TRGB{BackgroundByte(b, depth), BackgroundByte(g, depth), BackgroundByte(r, depth)};
}

// The pHYs column is "x,y,unit"; only unit 1 converts, with pixels per metre × 0.0254 rounded, so
// 2835 gives 72; other units, a missing chunk or a result of 0 give the default 300.
int32_t ExpectedDpi(const std::string& phys, int axis) {
    if (phys == "-") return 300;
    int x = 0, y = 0, unit = 0;
    std::sscanf(phys.c_str(), "%d,%d,%d", &x, &y, &unit);
    if (unit != 1) return 300;
    const double dpi = std::nearbyint((axis == 0 ? x : y) / 100.0 * 2.54);
    return dpi == 0 ? 300 : int32_t(dpi);
}

// Parameter: NativePixelFormat.
class PngSuite : public ::testing::TestWithParam<bool> {
protected:
    // Skips when the suite's files are absent; otherwise the expectations must list exactly 176
    // files.
    void SetUp() override {
        if (!std::filesystem::exists(kSuiteDir + "/EXPECTED.tsv"))
            GTEST_SKIP() << "../shared is absent: no PngSuite at " << kSuiteDir;
        UseEngine(EngineUnderTest());
        entries = ReadExpectations();
        ASSERT_EQ(entries.size(), 176u);
    }
    std::vector<TSuiteEntry> entries;
};

TEST_P(PngSuite, ValidFilesDecodeToTheirSamplesAndMetadata) {
    int checked = 0;
    for (const auto& e : entries) {
        if (e["valid"] != "yes") continue;
        SCOPED_TRACE(e["file"]);
        const int colorType = e.Int("color_type"), depth = e.Int("bit_depth");
        // The kept-as-stored grey layout has no place for a tRNS key colour.
        if (GetParam() && colorType == 0 && depth >= 8 && e["tRNS"] == "yes") continue;
        TDecodeOptions options;
        options.nativePixelFormat = GetParam();
        const auto result = Decode(fixture::ReadFile(kSuiteDir + "/" + e["file"]), options);
        ASSERT_FALSE(result->aborted);
        ++checked;

        const TIOParams& p = result->params;
        EXPECT_EQ(p.Width, e.Int("width"));
        EXPECT_EQ(p.Height, e.Int("height"));
        // Palette files report 8 bits per sample whatever their stored depth.
        EXPECT_EQ(p.BitsPerSample, colorType == 3 ? 8 : depth);
        const std::map<int, int> samples = {{0, 1}, {2, 3}, {3, 1}, {4, 2}, {6, 4}};
        EXPECT_EQ(p.SamplesPerPixel, samples.at(colorType));
        EXPECT_EQ(p.PngIsInterlaced, e["interlace"] == "1");
        EXPECT_EQ(p.PaletteCount(), colorType == 3 ? e.Int("palette") : 0);
        // Every text chunk of the suite stands before the image data, where the reader looks.
        EXPECT_EQ(int(p.PngTextKeywords.size()), e.Int("text_ztxt"));
        EXPECT_EQ(p.PngTextStrings.size(), p.PngTextKeywords.size());
        EXPECT_EQ(p.DpiX(), ExpectedDpi(e["pHYs"], 0));
        EXPECT_EQ(p.DpiY(), ExpectedDpi(e["pHYs"], 1));
        EXPECT_EQ(p.PngBackgroundColor, ExpectedBackground(e, p, options.defaultBackground));
        // The same rule as the decision table: one count per row and per pass when interlaced.
        EXPECT_EQ(result->progress.RowsDone, e.Int("height") * (e["interlace"] == "1" ? 7 : 1));
        // The composed RGBA8 picture is hashed and compared with the column's SHA-256 hex digest.
        EXPECT_EQ(fixture::Sha256Hex(ComposeRgba(*result->bitmap)), e["sha256_lowlevel_rgba8"]);
    }
    EXPECT_EQ(checked, GetParam() ? 161 : 162);  // tbwn0g16 is the one grey file with tRNS
}

TEST_P(PngSuite, CorruptFilesAbortAndKeepTheRowsBeforeTheDamage) {
    int checked = 0;
    for (const auto& e : entries) {
        if (e["valid"] != "no") continue;
        SCOPED_TRACE(e["file"]);
        TDecodeOptions options;
        options.nativePixelFormat = GetParam();
        const auto result = Decode(fixture::ReadFile(kSuiteDir + "/" + e["file"]), options);
        EXPECT_TRUE(result->aborted);
        const std::string& rows = e["rows_read"];
        // rows_read is "-" for none or "n/…", and only the number before the slash is compared.
        EXPECT_EQ(result->progress.RowsDone, rows == "-" ? 0 : std::stoi(rows.substr(0, rows.find('/'))));
        ++checked;
    }
    EXPECT_EQ(checked, 14);
}

// Runs each suite test twice, named "expanded" for false and "native" for true.
INSTANTIATE_TEST_SUITE_P(Layouts, PngSuite, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "native" : "expanded"; });

// Checks the hash helper itself against well-known digests of the empty message, "abc" and a
// 56-character message, before its output is trusted for the suite's pixel hashes.
TEST(Sha256, KnownDigests) {
    struct TVector {
        std::string message;
        const char* digest;
    };
    const TVector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(fixture::Sha256Hex(reinterpret_cast<const uint8_t*>(v.message.data()), v.message.size()), v.digest)
            << '"' << v.message << '"';
}

}  // namespace
