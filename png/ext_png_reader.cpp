/*
 * Implements the generic PNG reader by forwarding each call to the external library's decompressor
 * and passing every result code to Check, so a negative code raises. CreateReadStruct must succeed
 * first. Text entries and the palette work as cursors: GetText and GetPalette take the first
 * entry, the Get…Key/Value/Color calls read the current one, and NextText and NextPaletteColor
 * advance.
 */
#include "png/ext_png_reader.h"

#include <cstring>

#include "platform/framework/exceptions.h"
#include "png/libpng_boundary.h"

namespace {

// Results of the library's methods are untrusted: a negative code raises, a missing object too.
void Check(int32_t result) { CheckExtLibResult(result); }

}  // namespace

// Every forwarding call passes through here, so any call made before a successful
// CreateReadStruct, or after DestroyReadStruct, raises EAbort instead of using a null object.
extlib::TExtLibPNGDecompressor& TIVExtPngR::Decompressor() {
    if (!FDecompressor) throw EAbort();
    return *FDecompressor.Get();
}

void TIVExtPngR::DestroyReadStruct() {
    // The text entry and the palette belong to the decompressor's data: let them go first.
    FText.Reset();
    FPalette.Clear();
    FDecompressor.Reset();
}

// Destroys any earlier decompressor first. Returns false when no library is held, or when the
// created decompressor is missing or reports itself invalid; a negative result from creation or
// from the validity check raises.
bool TIVExtPngR::CreateReadStruct(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn) {
    if (!ExternalLibraryAvailable(false)) throw EIVPNGException(MissingExternalLibraryMessage());
    DestroyReadStruct();
    extlib::TExtLib* library = GetExternalLibrary();
    if (library == nullptr) return false;
    Check(library->CreatePNGDecompressor(errorPtr, errorFn, warningFn, FDecompressor.Receive()));
    if (FDecompressor) {
        int32_t valid = 0;
        const int32_t result = FDecompressor->IsValid(&valid);
        // The decompressor is released before raising, so a failed validity check leaves the
        // reader without one.
        if (result < 0) {
            FDecompressor.Reset();
            Check(result);
        }
        if (valid == 0) FDecompressor.Reset();
    }
    return static_cast<bool>(FDecompressor);
}

void TIVExtPngR::SetReadFunction(void* source, png_rw_ptr readFn) { Check(Decompressor().SetReadFn(source, readFn)); }

void TIVExtPngR::ReadInfo() { Check(Decompressor().ReadInfo()); }

int32_t TIVExtPngR::GetHeader(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType,
                              int32_t* interlaceMethod, int32_t* compressionMethod, int32_t* filterMethod) {
    pngboundary::THeader header;
    int32_t filled = 0;
    Check(Decompressor().GetIHDR(&header.Width, &header.Height, &header.BitDepth, &header.ColorType,
                                 &header.InterlaceMethod, &header.CompressionMethod, &header.FilterMethod, &filled));
    // filled == 0 means the header was not available; the out-parameters are then left untouched.
    if (filled == 0) return 0;
    header.CopyTo(width, height, bitDepth, colorType, interlaceMethod, compressionMethod, filterMethod);
    return filled;
}

int32_t TIVExtPngR::GetText() {
    TExtLibRef<extlib::TExtLibPNGText> first;
    int32_t count = 0;
    Check(Decompressor().GetText(first.Receive(), &count));
    // Only a positive count with a first entry replaces the text cursor; otherwise FText keeps
    // whatever it held.
    if (count <= 0 || !first) return 0;
    FText = std::move(first);
    return count;
}

void TIVExtPngR::GetBackgroundColor(TRGB* color, TRGB defaultColor) {
    // TRGB and the library's RGB list their components in opposite orders, so they are swapped
    // both ways. The default is also preloaded as the answer, so it stands if the library leaves
    // the answer unchanged.
    const extlib::TExtLibRGB given{defaultColor.b, defaultColor.g, defaultColor.r};
    extlib::TExtLibRGB answer = given;
    Check(Decompressor().GetBKGD(given, &answer));
    if (color) *color = TRGB{answer.b, answer.g, answer.r};
}

void TIVExtPngR::SetExpand() { Check(Decompressor().SetExpand()); }
void TIVExtPngR::SetStrip16() { Check(Decompressor().SetStrip16()); }
void TIVExtPngR::SetPacking() { Check(Decompressor().SetPacking()); }
void TIVExtPngR::SetGrayToRGB() { Check(Decompressor().SetGrayToRGB()); }
void TIVExtPngR::SetBGR() { Check(Decompressor().SetBGR()); }
void TIVExtPngR::SetSwap() { Check(Decompressor().SetSwap()); }
void TIVExtPngR::SetTRNSToAlpha() { Check(Decompressor().SetTRNSToAlpha()); }

int32_t TIVExtPngR::SetInterlaceHandling() {
    int32_t passes = 0;
    Check(Decompressor().SetInterlaceHandling(&passes));
    return passes;
}

void TIVExtPngR::ReadUpdateInfo() { Check(Decompressor().ReadUpdateInfo()); }

uint32_t TIVExtPngR::GetXPixelsPerMeter() {
    uint32_t value = 0;
    Check(Decompressor().GetXPixelsPerMeter(&value));
    return value;
}

uint32_t TIVExtPngR::GetYPixelsPerMeter() {
    uint32_t value = 0;
    Check(Decompressor().GetYPixelsPerMeter(&value));
    return value;
}

int32_t TIVExtPngR::GetPalette(int32_t* count) {
    uint8_t* palette = nullptr;
    int32_t entries = 0, present = 0;
    Check(Decompressor().GetPLTE(&palette, &entries, &present));
    // A missing palette or a negative count returns 0 and leaves the cursor and *count as they
    // were.
    if (present == 0 || palette == nullptr || entries < 0) return 0;
    FPalette.Place(palette, entries);
    if (count) *count = entries;
    return present;
}

void TIVExtPngR::GetPaletteColor(TRGB* color) {
    FPalette.Read(color);
}

void TIVExtPngR::NextPaletteColor() {
    FPalette.Next();
}

uint8_t TIVExtPngR::GetInterlaceType() {
    int32_t value = 0;
    Check(Decompressor().GetInterlaceType(&value));
    return static_cast<uint8_t>(value & 0xFF);
}

uint8_t TIVExtPngR::GetChannels() {
    int32_t value = 0;
    Check(Decompressor().GetChannels(&value));
    return static_cast<uint8_t>(value & 0xFF);
}

void TIVExtPngR::ReadRows(uint8_t** rows, uint8_t** displayRows, uint32_t count, TIVPngErrorContext* context) {
    try {
        Check(Decompressor().ReadRows(rows, displayRows, count));
    } catch (const Exception&) {
        // Once the context has flagged extra compressed data, an error raised while reading rows
        // is swallowed and the call returns normally.
        if (context != nullptr && context->ExtraCompressedData) return;
        throw;
    }
}

void TIVExtPngR::ReadEnd() { Check(Decompressor().ReadEnd()); }

int32_t TIVExtPngR::GetTransparency(uint8_t** table, int32_t* count) {
    uint8_t* alpha = nullptr;
    int32_t entries = 0, present = 0;
    Check(Decompressor().GetTRNS(&alpha, &entries, &present));
    if (present == 0) return 0;
    if (table) *table = alpha;
    if (count) *count = entries;
    return present;
}

int32_t TIVExtPngR::CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count) {
    // Unlike CreateReadStruct, a missing or outdated library gives -1 here instead of raising; a
    // negative result from the comparison itself still raises.
    if (!ExternalLibraryAvailable(false)) return -1;
    extlib::TExtLib* library = GetExternalLibrary();
    if (library == nullptr) return -1;
    int32_t answer = -1;
    Check(library->PNGSigCmp(bytes, start, count, &answer));
    return answer;
}

const char* TIVExtPngR::GetTextKey() {
    const char* key = nullptr;
    if (FText) Check(FText->GetKey(&key));
    // Returns "" when there is no cursor or no key, so callers never get null.
    return key != nullptr ? key : "";
}

const char* TIVExtPngR::GetTextValue() {
    const char* text = nullptr;
    if (FText) Check(FText->GetText(&text));
    return text != nullptr ? text : "";
}

void TIVExtPngR::NextText() {
    if (!FText) return;
    TExtLibRef<extlib::TExtLibPNGText> next;
    // Assigning to FText releases the current entry; if the library hands back no next entry,
    // FText becomes empty and GetTextKey and GetTextValue return "".
    Check(FText->GetNext(next.Receive()));
    FText = std::move(next);
}
