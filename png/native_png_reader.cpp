/*
 * Implements the built-in back end by forwarding each decoder operation to libpng through Run. Run
 * wraps the call in a setjmp frame and turns a libpng error jump into EAbort. CreateReadStruct
 * must come first: it builds a budgeted read structure and info structure in a heap-held state,
 * and every call that goes through Run throws EAbort while that state is absent. Texts are walked
 * by an index cursor that GetText sets and NextText advances past iTXt entries. The palette is
 * walked by a cursor that GetPalette places. DestroyReadStruct releases libpng's structures and
 * resets both cursors, and the destructor calls it.
 */
#include "png/native_png_reader.h"

#include "platform/framework/exceptions.h"
#include "png/libpng_boundary.h"
#include "png/libpng_limits.h"

// Held by unique_ptr, so the budget's address stays fixed while libpng keeps a pointer to it as
// its memory pointer.
struct TIVNativePngR::TDecoderState {
    pnglimits::TMemoryBudget Budget;  // outlives the structures: libpng frees them through it
    png_structp Png = nullptr;
    png_infop Info = nullptr;
};

namespace {

using pngboundary::CallInsideJumpBoundary;
using pngboundary::IsInternationalText;

// The first entry at or after index that is not an iTXt entry (limit when there is none).
int SkipInternationalText(png_const_textp texts, int index, int limit) {
    while (index < limit && IsInternationalText(texts[index])) ++index;
    return index;
}

}  // namespace

TIVNativePngR::TIVNativePngR() = default;

TIVNativePngR::~TIVNativePngR() { DestroyReadStruct(); }

template <class Call>
void TIVNativePngR::Run(Call&& call) {
    // Without a created read structure there is nothing to call into, so the caller gets the same
    // EAbort as for a libpng error.
    if (!FState) throw EAbort();
    // The call is passed as an lvalue because CallInsideJumpBoundary takes Call&. False means
    // libpng jumped out, and the throw happens here, outside the setjmp frame.
    if (!CallInsideJumpBoundary(FState->Png, call)) throw EAbort();
}

void TIVNativePngR::DestroyReadStruct() {
    if (!FState) return;
    // Frees through BudgetFree, which reads the budget inside FState, so the state may be reset
    // only after this call.
    png_destroy_read_struct(&FState->Png, &FState->Info, nullptr);
    FState.reset();
    FTextIndex = -1;
    FTextLimit = 0;
    FPalette.Clear();
}

bool TIVNativePngR::CreateReadStruct(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn) {
    // A second call releases any earlier decoder first, so one object can serve another read.
    DestroyReadStruct();
    FState = std::make_unique<TDecoderState>();
    // The linked release's own version text: libpng refuses a text from another series.
    // Every allocation of libpng counts against a per-decoder budget, so no file makes it hold more.
    FState->Png = pnglimits::CreateBudgetedReadStruct(FState->Budget, errorPtr, errorFn, warningFn);
    if (FState->Png != nullptr) {
        png_structp png = FState->Png;
        png_infop info = nullptr;
        // Both ApplyUserLimits and png_create_info_struct can raise libpng errors, so they run
        // inside a jump boundary, and info is stored only when that succeeds.
        auto create = [png, &info] {
            pnglimits::ApplyUserLimits(png);
            info = png_create_info_struct(png);
        };
        if (CallInsideJumpBoundary(png, create)) FState->Info = info;
    }
    // A failed creation leaves no half-built state: FState is reset, the result is false, and
    // later Run calls throw EAbort.
    if (FState->Png == nullptr || FState->Info == nullptr) DestroyReadStruct();
    return FState != nullptr;
}

void TIVNativePngR::SetReadFunction(void* source, png_rw_ptr readFn) {
    Run([&] { png_set_read_fn(FState->Png, source, readFn); });
}

void TIVNativePngR::ReadInfo() {
    Run([&] { png_read_info(FState->Png, FState->Info); });
}

int32_t TIVNativePngR::GetHeader(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType,
                                 int32_t* interlaceMethod, int32_t* compressionMethod, int32_t* filterMethod) {
    pngboundary::THeader header;
    png_uint_32 filled = 0;
    // filled stays 0 while libpng has no header, for example before ReadInfo; the outputs are then
    // left untouched.
    Run([&] { filled = pngboundary::ReadHeader(FState->Png, FState->Info, header); });
    if (filled == 0) return 0;
    header.CopyTo(width, height, bitDepth, colorType, interlaceMethod, compressionMethod, filterMethod);
    return static_cast<int32_t>(filled);
}

int32_t TIVNativePngR::GetText() {
    png_textp texts = nullptr;
    int total = 0;
    Run([&] { total = png_get_text(FState->Png, FState->Info, &texts, nullptr); });
    if (texts == nullptr || total <= 0) return 0;
    int32_t count = 0;
    // Entries tEXt, iTXt, zTXt give total 3, count 2, and the cursor starting at 0; with a leading
    // iTXt it would start at 1.
    for (int i = 0; i < total; ++i)
        if (!IsInternationalText(texts[i])) ++count;
    if (count == 0) return 0;
    // The limit pins the walk to the entries present now, so texts that ReadEnd appends are never
    // stepped into.
    FTextLimit = total;
    FTextIndex = SkipInternationalText(texts, 0, total);
    return count;
}

png_textp TIVNativePngR::TextUnderCursor() const {
    // Checked before any libpng call, so a destroyed decoder or a finished walk yields null, which
    // GetTextKey and GetTextValue turn into empty strings.
    if (!FState || FTextIndex < 0 || FTextIndex >= FTextLimit) return nullptr;
    png_textp texts = nullptr;
    // A plain getter: it cannot raise a libpng error, so it needs no jump boundary.
    const int total = png_get_text(FState->Png, FState->Info, &texts, nullptr);
    // The list is fetched again on each call because libpng may have moved it; an index past its
    // present length gives null.
    if (texts == nullptr || FTextIndex >= total) return nullptr;
    return &texts[FTextIndex];
}

void TIVNativePngR::GetBackgroundColor(TRGB* color, TRGB defaultColor) {
    png_color_16p background = nullptr;
    png_uint_32 present = 0;
    int bitDepth = 0;
    // Both getters run before the null check on color, so a libpng error still surfaces as EAbort
    // even when no output was asked for.
    Run([&] {
        present = png_get_bKGD(FState->Png, FState->Info, &background);
        bitDepth = png_get_bit_depth(FState->Png, FState->Info);
    });
    if (color == nullptr) return;
    if (present == 0 || background == nullptr) {
        *color = defaultColor;
        return;
    }
    // For a 16-bit file a red of 0xABCD reports 0xAB; at 8 bits a red of 0x00CD reports 0xCD.
    color->r = pngboundary::BackgroundComponent(background->red, bitDepth);
    color->g = pngboundary::BackgroundComponent(background->green, bitDepth);
    color->b = pngboundary::BackgroundComponent(background->blue, bitDepth);
}

// Each Set call only registers a libpng transformation; it takes effect at ReadUpdateInfo and in
// the row reads.
void TIVNativePngR::SetExpand() {
    Run([&] { png_set_expand(FState->Png); });
}

void TIVNativePngR::SetStrip16() {
    Run([&] { png_set_strip_16(FState->Png); });
}

void TIVNativePngR::SetPacking() {
    Run([&] { png_set_packing(FState->Png); });
}

void TIVNativePngR::SetGrayToRGB() {
    Run([&] { png_set_gray_to_rgb(FState->Png); });
}

void TIVNativePngR::SetBGR() {
    Run([&] { png_set_bgr(FState->Png); });
}

void TIVNativePngR::SetSwap() {
    Run([&] { png_set_swap(FState->Png); });
}

void TIVNativePngR::SetTRNSToAlpha() {
    Run([&] { png_set_tRNS_to_alpha(FState->Png); });
}

int32_t TIVNativePngR::SetInterlaceHandling() {
    int passes = 0;
    // libpng answers 7 for an Adam7 picture and 1 otherwise; the caller must read every row that
    // many times.
    Run([&] { passes = png_set_interlace_handling(FState->Png); });
    return passes;
}

void TIVNativePngR::ReadUpdateInfo() {
    Run([&] { png_read_update_info(FState->Png, FState->Info); });
}

uint32_t TIVNativePngR::GetXPixelsPerMeter() {
    png_uint_32 value = 0;
    Run([&] { value = png_get_x_pixels_per_meter(FState->Png, FState->Info); });
    return value;
}

uint32_t TIVNativePngR::GetYPixelsPerMeter() {
    png_uint_32 value = 0;
    Run([&] { value = png_get_y_pixels_per_meter(FState->Png, FState->Info); });
    return value;
}

int32_t TIVNativePngR::GetPalette(int32_t* count) {
    png_colorp palette = nullptr;
    int entries = 0;
    png_uint_32 present = 0;
    Run([&] { present = png_get_PLTE(FState->Png, FState->Info, &palette, &entries); });
    // Without a PLTE chunk the palette cursor and count are left as they were, and the caller gets
    // 0.
    if (present == 0 || palette == nullptr || entries < 0) return 0;
    static_assert(sizeof(png_color) == 3, "the palette cursor steps 3 bytes per entry");
    // Place is given libpng's array and the entry count, and DestroyReadStruct clears the cursor
    // together with the structures.
    FPalette.Place(reinterpret_cast<const uint8_t*>(palette), entries);
    if (count) *count = entries;
    return static_cast<int32_t>(present);
}

// Neither palette call touches libpng, so they run without Run and work only from what GetPalette
// placed.
void TIVNativePngR::GetPaletteColor(TRGB* color) {
    FPalette.Read(color);
}

void TIVNativePngR::NextPaletteColor() {
    FPalette.Next();
}

uint8_t TIVNativePngR::GetInterlaceType() {
    png_byte value = 0;
    Run([&] { value = png_get_interlace_type(FState->Png, FState->Info); });
    return value;
}

uint8_t TIVNativePngR::GetChannels() {
    png_byte value = 0;
    Run([&] { value = png_get_channels(FState->Png, FState->Info); });
    return value;
}

void TIVNativePngR::ReadRows(uint8_t** rows, uint8_t** displayRows, uint32_t count, TIVPngErrorContext* context) {
    try {
        // A libpng error raised while the context flags ExtraCompressedData is swallowed, so the
        // rows already read stand; any other error propagates.
        Run([&] { png_read_rows(FState->Png, rows, displayRows, count); });
    } catch (const Exception&) {
        if (context != nullptr && context->ExtraCompressedData) return;
        throw;
    }
}

void TIVNativePngR::ReadEnd() {
    Run([&] { png_read_end(FState->Png, FState->Info); });
}

int32_t TIVNativePngR::GetTransparency(uint8_t** table, int32_t* count) {
    png_bytep alpha = nullptr;
    int entries = 0;
    png_uint_32 present = 0;
    Run([&] { present = png_get_tRNS(FState->Png, FState->Info, &alpha, &entries, nullptr); });
    // table points into libpng's own tRNS data, which lives only as long as the read structure.
    if (present == 0) return 0;
    if (table) *table = alpha;
    if (count) *count = entries;
    return static_cast<int32_t>(present);
}

int32_t TIVNativePngR::CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count) {
    // A null buffer counts as a mismatch; png_sig_cmp returns 0 only when the compared bytes match
    // the PNG signature.
    if (bytes == nullptr) return -1;
    return png_sig_cmp(bytes, start, count);
}

const char* TIVNativePngR::GetTextKey() {
    const png_textp text = TextUnderCursor();
    // An empty string rather than null, so callers can copy the result without checking it.
    return text != nullptr && text->key != nullptr ? text->key : "";
}

const char* TIVNativePngR::GetTextValue() {
    const png_textp text = TextUnderCursor();
    return text != nullptr && text->text != nullptr ? text->text : "";
}

void TIVNativePngR::NextText() {
    png_textp texts = nullptr;
    // Once the cursor has run out, or the decoder is gone, further calls leave the cursor where it
    // is.
    if (TextUnderCursor() == nullptr || png_get_text(FState->Png, FState->Info, &texts, nullptr) <= 0) return;
    FTextIndex = SkipInternationalText(texts, FTextIndex + 1, FTextLimit);
}
