/*
 * Test helpers for the PNG stream reader. TSpyPngR wraps a real decoder from CreatePngDecoder,
 * appends every operation name to a shared TSpyScript, and can replace some reported results.
 * DecodeInto prepares the parameters, the progress record and a stream (plain memory, or memory
 * that refuses to seek to its end). It then runs DecodePngStream, or DecodePngStreamUsing with a
 * factory that wraps each decoder in a spy. ExpectedPicture rebuilds the correct bitmap rows from
 * the recipe's stored samples, without the reader, so DifferenceFrom can compare a decoded bitmap
 * against it.
 */
#include "reader_harness.h"

#include <algorithm>
#include <sstream>

#include "platform/framework/streams.h"
#include "platform/imaging/global_settings.h"
#include "png/external_library.h"
#include "png/png_decoder_factory.h"
#include "png/png_header.h"
#include "png/png_reader.h"
#include "tests/support/external_library_environment.h"

namespace reader_test {

namespace {

// The operations Requests keeps; a recorded call missing from this list is never reported as a
// transformation request.
const std::vector<std::string> kRequestNames = {"SetExpand", "SetStrip16",   "SetPacking",    "SetGrayToRGB",
                                                "SetBGR",    "SetSwap",      "SetTRNSToAlpha"};

// Forwards each operation to the wrapped decoder after Note, changing only the results the script
// overrides.
class TSpyPngR : public TIVGenericPngR {
public:
    TSpyPngR(std::unique_ptr<TIVGenericPngR> inner, std::shared_ptr<TSpyScript> script)
        : FInner(std::move(inner)), FScript(std::move(script)) {}
    // The script is held by shared_ptr, so this count survives the spy and the test can read it
    // after the reader frees the decoder.
    ~TSpyPngR() override { ++FScript->objectsFreed; }

    void DestroyReadStruct() override {
        Note("DestroyReadStruct");
        FInner->DestroyReadStruct();
    }
    bool CreateReadStruct(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn) override {
        Note("CreateReadStruct");
        // Stored before forwarding, so the test sees the context even when creation is reported as
        // failed.
        FScript->errorContext = static_cast<TIVPngErrorContext*>(errorPtr);
        const bool created = FInner->CreateReadStruct(errorPtr, errorFn, warningFn);
        // The inner decoder is always asked first; a forced false changes only what the reader is
        // told, not whether the inner struct was made.
        return FScript->createResult.value_or(created);
    }
    void SetReadFunction(void* source, png_rw_ptr readFn) override {
        Note("SetReadFunction");
        FInner->SetReadFunction(source, readFn);
    }
    void ReadInfo() override {
        Note("ReadInfo");
        FInner->ReadInfo();
    }
    int32_t GetHeader(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType,
                      int32_t* interlaceMethod, int32_t* compressionMethod, int32_t* filterMethod) override {
        Note("GetHeader");
        return FInner->GetHeader(width, height, bitDepth, colorType, interlaceMethod, compressionMethod,
                                 filterMethod);
    }
    int32_t GetText() override {
        Note("GetText");
        return FInner->GetText();
    }
    void GetBackgroundColor(TRGB* color, TRGB defaultColor) override {
        Note("GetBackgroundColor");
        FInner->GetBackgroundColor(color, defaultColor);
    }
    void SetExpand() override {
        Note("SetExpand");
        FInner->SetExpand();
    }
    void SetStrip16() override {
        Note("SetStrip16");
        FInner->SetStrip16();
    }
    void SetPacking() override {
        Note("SetPacking");
        FInner->SetPacking();
    }
    void SetGrayToRGB() override {
        Note("SetGrayToRGB");
        FInner->SetGrayToRGB();
    }
    void SetBGR() override {
        Note("SetBGR");
        FInner->SetBGR();
    }
    void SetSwap() override {
        Note("SetSwap");
        FInner->SetSwap();
    }
    void SetTRNSToAlpha() override {
        Note("SetTRNSToAlpha");
        FInner->SetTRNSToAlpha();
    }
    int32_t SetInterlaceHandling() override {
        Note("SetInterlaceHandling");
        const int32_t passes = FInner->SetInterlaceHandling();
        // An override replaces the decoder's pass count; for example, passes 1 makes an interlaced
        // file look single-pass to the reader.
        return FScript->passes.value_or(passes);
    }
    void ReadUpdateInfo() override {
        Note("ReadUpdateInfo");
        FInner->ReadUpdateInfo();
    }
    uint32_t GetXPixelsPerMeter() override {
        Note("GetXPixelsPerMeter");
        return FInner->GetXPixelsPerMeter();
    }
    uint32_t GetYPixelsPerMeter() override {
        Note("GetYPixelsPerMeter");
        return FInner->GetYPixelsPerMeter();
    }
    int32_t GetPalette(int32_t* count) override {
        Note("GetPalette");
        const int32_t found = FInner->GetPalette(count);
        // With paletteCount set, the reader is told a palette exists with that many entries, even
        // if the inner decoder found none.
        if (!FScript->paletteCount) return found;
        *count = *FScript->paletteCount;
        return 1;
    }
    void GetPaletteColor(TRGB* color) override {
        Note("GetPaletteColor");
        FInner->GetPaletteColor(color);
    }
    void NextPaletteColor() override {
        Note("NextPaletteColor");
        FInner->NextPaletteColor();
    }
    uint8_t GetInterlaceType() override {
        Note("GetInterlaceType");
        return FInner->GetInterlaceType();
    }
    uint8_t GetChannels() override {
        Note("GetChannels");
        const uint8_t channels = FInner->GetChannels();
        return FScript->channels.value_or(channels);
    }
    void ReadRows(uint8_t** rows, uint8_t** displayRows, uint32_t count, TIVPngErrorContext* context) override {
        Note("ReadRows");
        FInner->ReadRows(rows, displayRows, count, context);
    }
    void ReadEnd() override {
        Note("ReadEnd");
        FInner->ReadEnd();
    }
    int32_t GetTransparency(uint8_t** table, int32_t* count) override {
        Note("GetTransparency");
        const int32_t found = FInner->GetTransparency(table, count);
        // The count is overridden only when the decoder really has a table; the table pointer
        // stays the decoder's own.
        if (found && FScript->transparencyCount) *count = *FScript->transparencyCount;
        return found;
    }
    int32_t CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count) override {
        Note("CompareSignature");
        return FInner->CompareSignature(bytes, start, count);
    }
    const char* GetTextKey() override {
        Note("GetTextKey");
        return FInner->GetTextKey();
    }
    const char* GetTextValue() override {
        Note("GetTextValue");
        return FInner->GetTextValue();
    }
    void NextText() override {
        Note("NextText");
        FInner->NextText();
    }

private:
    // Recording comes before the hook, so an operation the hook makes raise still appears in
    // calls, and the forward after Note never runs.
    void Note(const char* operation) {
        FScript->calls.emplace_back(operation);
        if (FScript->before) FScript->before(operation);
    }

    std::unique_ptr<TIVGenericPngR> FInner;
    std::shared_ptr<TSpyScript> FScript;
};

// Sample number s of a stored row, at the file's bit depth.
uint32_t Sample(const std::vector<uint8_t>& row, size_t s, int depth) {
    // Sixteen-bit samples are stored big-endian, high byte first.
    if (depth == 16) return uint32_t(row[2 * s]) << 8 | row[2 * s + 1];
    if (depth == 8) return row[s];
    const size_t bit = s * size_t(depth);
    // Packed samples fill each byte from its high bits. For example, depth 2 and s 5 give bit 10,
    // so byte 1, a shift of 8-2-2=4 and a mask of 3.
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

uint8_t To8Bits(uint32_t value, int depth) {
    if (depth == 16) return uint8_t(value >> 8);
    if (depth == 8) return uint8_t(value);
    // This scales the depth's maximum to 255 with integer division. Depth 4 maps 15 to 255 and 1
    // to 17; depth 2 maps 1 to 85.
    return uint8_t(value * 255 / ((1u << depth) - 1));
}

}  // namespace

// Keeps order and duplicates, so a request made twice appears twice.
std::vector<std::string> TSpyScript::Requests() const {
    std::vector<std::string> requests;
    for (const auto& call : calls)
        if (std::find(kRequestNames.begin(), kRequestNames.end(), call) != kRequestNames.end())
            requests.push_back(call);
    return requests;
}

int TSpyScript::Count(const std::string& operation) const {
    // Exact name match over every recorded call, requests and queries alike.
    return int(std::count(calls.begin(), calls.end(), operation));
}

std::unique_ptr<TIVGenericPngR> MakeSpy(uint8_t engine, std::shared_ptr<TSpyScript> script) {
    // The engine is the one the reader picked, so the spy wraps the same back end a plain decode
    // would use.
    return std::make_unique<TSpyPngR>(CreatePngDecoder(engine), std::move(script));
}

// Reads like a memory stream but cannot seek to its end, so its size is unknown.
class TSizeUnknownStream : public TReadOnlyMemoryStream {
public:
    using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // -1 for End signals an unknown size; other seeks behave as for the memory stream.
        return origin == TSeekOrigin::End ? -1 : TReadOnlyMemoryStream::Seek(offset, origin);
    }
};

void DecodeInto(TDecoded& result, const std::vector<uint8_t>& png, const TDecodeOptions& options) {
    // Static, so the sender pointer is one and the same object in every decode and tests can
    // compare recorded senders against it.
    static TObject sender;
    TReadOnlyMemoryStream memory(png.data(), png.size());
    TSizeUnknownStream sizeUnknown(png.data(), png.size());
    // Both streams are built over the same bytes; only the chosen one is read.
    TStream& stream = options.sizeUnknown ? static_cast<TStream&>(sizeUnknown) : memory;
    result.params.NativePixelFormat = options.nativePixelFormat;
    result.params.PngBackgroundColor = options.defaultBackground;
    result.aborted = false;
    // The reader checks this flag, and the progress hook gets the same bool by reference, so
    // setting it there aborts the decode.
    result.progress.AbortFlag = &result.aborted;
    result.progress.Sender = &sender;
    if (options.withProgress) {
        TDecoded* r = &result;
        auto hook = options.onProgress;
        // Captures a raw pointer to result, which is valid while this call decodes.
        result.progress.ProgressCallback = [r, hook](TObject* Sender, int32_t per) {
            r->percents.push_back(per);
            r->senders.push_back(Sender);
            if (hook) hook(per, r->aborted);
        };
    }
    if (options.spy) {
        auto spy = options.spy;
        // The factory is called with whatever engine the reader resolves, and each decoder it
        // creates shares the one script.
        DecodePngStreamUsing([spy](uint8_t engine) { return MakeSpy(engine, spy); }, stream, *result.bitmap,
                             result.params, result.progress, options.parametersOnly);
    } else {
        DecodePngStream(stream, *result.bitmap, result.params, result.progress, options.parametersOnly);
    }
}

std::unique_ptr<TDecoded> Decode(const std::vector<uint8_t>& png, const TDecodeOptions& options) {
    auto result = std::make_unique<TDecoded>();
    DecodeInto(*result, png, options);
    return result;
}

void UseEngine(uint8_t engine) {
    // Stays in the global settings for the rest of the process, affecting every later Decode.
    IVGlobalSettings().ResolvedPngDecoder = engine;
}

#ifdef READER_WITH_EXTERNAL_LIBRARY
uint8_t EngineUnderTest() {
    return kPngDecoderExternal;
}

namespace {
// Registered during static initialisation, before any test runs.
const auto* const kEnvironment = test_support::AddExternalLibraryEnvironment();
}  // namespace
#else
uint8_t EngineUnderTest() {
    return kPngDecoderLibpng;
}
#endif

TExpectedPicture ExpectedPicture(const fixture::PngRecipe& recipe, TIVPixelFormat format, TAlphaRule alphaRule) {
    // Explicit rows win; otherwise the fixture's generated pattern supplies the stored samples.
    const auto stored = recipe.rows.empty() ? fixture::Pattern(recipe) : recipe.rows;
    const int depth = recipe.bitDepth;
    const int channels = SamplesPerPixelOf(recipe.colorType);
    const size_t paletteEntries = recipe.paletteRGB.size() / 3;
    TExpectedPicture out;
    out.format = format;
    const bool hasTrns = !recipe.trnsAlpha.empty() || recipe.trnsColor.has_value();
    // FromTRNSTable is treated the same as WhenTRNS here: alpha is expected only when the recipe
    // has a tRNS entry.
    const bool withAlpha = alphaRule == TAlphaRule::Always ||
                           ((alphaRule == TAlphaRule::WhenTRNS || alphaRule == TAlphaRule::FromTRNSTable) && hasTrns);
    for (uint32_t y = 0; y < recipe.height; ++y) {
        const auto& row = stored[y];
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> alpha;
        if (format == iv1g) {
            // 1-bit gray rows are compared as the packed bytes themselves, including any unused
            // trailing bits.
            pixels = row;  // the bits stay as stored
        } else {
            for (uint32_t x = 0; x < recipe.width; ++x) {
                uint32_t s[4] = {};
                // Sample index is pixel times channels plus channel, counted across the whole row
                // at the file's depth.
                for (int c = 0; c < channels; ++c) s[c] = Sample(row, size_t(x) * channels + c, depth);
                uint8_t r = 0, g = 0, b = 0, a = 255;
                switch (recipe.colorType) {
                case 0:
                    r = g = b = To8Bits(s[0], depth);
                    // The tRNS colour is matched against the raw sample before scaling to 8 bits.
                    if (recipe.trnsColor && s[0] == (*recipe.trnsColor)[0]) a = 0;
                    break;
                case 2:
                    r = To8Bits(s[0], depth);
                    g = To8Bits(s[1], depth);
                    b = To8Bits(s[2], depth);
                    if (recipe.trnsColor && s[0] == (*recipe.trnsColor)[0] && s[1] == (*recipe.trnsColor)[1] &&
                        s[2] == (*recipe.trnsColor)[2])
                        a = 0;
                    break;
                case 3:
                    // An index past the palette leaves black, and an index past the tRNS table
                    // keeps alpha 255.
                    if (s[0] < paletteEntries) {
                        r = recipe.paletteRGB[3 * s[0]];
                        g = recipe.paletteRGB[3 * s[0] + 1];
                        b = recipe.paletteRGB[3 * s[0] + 2];
                    }
                    if (s[0] < recipe.trnsAlpha.size()) a = recipe.trnsAlpha[s[0]];
                    break;
                case 4:
                    r = g = b = To8Bits(s[0], depth);
                    a = To8Bits(s[1], depth);
                    break;
                case 6:
                    r = To8Bits(s[0], depth);
                    g = To8Bits(s[1], depth);
                    b = To8Bits(s[2], depth);
                    a = To8Bits(s[3], depth);
                    break;
                }
                switch (format) {
                case iv8p:
                // Palette and gray 8-bit formats receive the raw sample (index or gray at file
                // depth), not the scaled value.
                case iv8g: pixels.push_back(uint8_t(s[0])); break;
                case iv16gray:
                    // Sixteen-bit gray is written low byte first, reversing the file's order.
                    pixels.push_back(uint8_t(s[0] & 0xFF));
                    pixels.push_back(uint8_t(s[0] >> 8));
                    break;
                default:
                    // All other formats get 3 bytes per pixel in blue, green, red order.
                    pixels.push_back(b);
                    pixels.push_back(g);
                    pixels.push_back(r);
                    break;
                }
                // Alpha is computed for every pixel but kept only when withAlpha holds.
                alpha.push_back(a);
            }
        }
        out.rows.push_back(std::move(pixels));
        if (withAlpha) out.alpha.push_back(std::move(alpha));
    }
    return out;
}

std::string DifferenceFrom(const TIVBitmap& bitmap, const TExpectedPicture& expected) {
    std::ostringstream out;
    // Checks run format, height, row length, bytes, then alpha, and the first mismatch is returned
    // as text.
    if (bitmap.PixelFormat() != expected.format) {
        out << "pixel format " << int(bitmap.PixelFormat()) << ", expected " << int(expected.format);
        return out.str();
    }
    if (size_t(bitmap.Height()) != expected.rows.size()) return "height differs";
    for (size_t y = 0; y < expected.rows.size(); ++y) {
        const auto& want = expected.rows[y];
        // The bitmap's row length must equal the model's exactly, so any padding beyond the pixels
        // counts as a difference.
        if (bitmap.RowLen() != want.size()) return "row length differs";
        const uint8_t* got = bitmap.ScanLine(int32_t(y));
        for (size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i]) {
                out << "row " << y << " byte " << i << ": " << int(got[i]) << ", expected " << int(want[i]);
                return out.str();
            }
    }
    if (expected.alpha.empty()) {
        if (bitmap.HasAlphaChannel()) return "an alpha plane exists where none is expected";
        return {};
    }
    if (!bitmap.HasAlphaChannel()) return "no alpha plane";
    // AlphaChannel is called on a non-const bitmap, hence the cast; the alpha plane itself is only
    // read.
    TIVBitmap* alpha = const_cast<TIVBitmap&>(bitmap).AlphaChannel();
    // A plane still flagged fully opaque fails even if its bytes would match.
    if (alpha->FullyOpaque) return "alpha plane still marked fully opaque";
    for (size_t y = 0; y < expected.alpha.size(); ++y) {
        const uint8_t* got = alpha->ScanLine(int32_t(y));
        // Only as many alpha pixels per row as the model holds are compared.
        for (size_t x = 0; x < expected.alpha[y].size(); ++x)
            if (got[x] != expected.alpha[y][x]) {
                out << "alpha row " << y << " pixel " << x << ": " << int(got[x]) << ", expected "
                    << int(expected.alpha[y][x]);
                return out.str();
            }
    }
    return {};
}

std::vector<std::vector<uint8_t>> RowsOf(const TIVBitmap& bitmap) {
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* p = bitmap.ScanLine(y);
        // Copies RowLen bytes of each main scan line; the alpha plane is not included.
        rows.emplace_back(p, p + bitmap.RowLen());
    }
    return rows;
}

}  // namespace reader_test
