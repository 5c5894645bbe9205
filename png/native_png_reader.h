// The built-in decoder back end: every operation runs on libpng (the release this is linked with).
#pragma once

#include <memory>

#include "png/generic_png_reader.h"

class TIVNativePngR : public TIVGenericPngR {
public:
    TIVNativePngR();
    // Frees the decoder state if the owner did not call DestroyReadStruct.
    ~TIVNativePngR() override;
    TIVNativePngR(const TIVNativePngR&) = delete;
    TIVNativePngR& operator=(const TIVNativePngR&) = delete;

    void DestroyReadStruct() override;
    bool CreateReadStruct(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn) override;
    void SetReadFunction(void* source, png_rw_ptr readFn) override;
    void ReadInfo() override;
    int32_t GetHeader(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType,
                      int32_t* interlaceMethod, int32_t* compressionMethod, int32_t* filterMethod) override;
    int32_t GetText() override;
    void GetBackgroundColor(TRGB* color, TRGB defaultColor) override;
    void SetExpand() override;
    void SetStrip16() override;
    void SetPacking() override;
    void SetGrayToRGB() override;
    void SetBGR() override;
    void SetSwap() override;
    void SetTRNSToAlpha() override;
    int32_t SetInterlaceHandling() override;
    void ReadUpdateInfo() override;
    uint32_t GetXPixelsPerMeter() override;
    uint32_t GetYPixelsPerMeter() override;
    int32_t GetPalette(int32_t* count) override;
    void GetPaletteColor(TRGB* color) override;
    void NextPaletteColor() override;
    uint8_t GetInterlaceType() override;
    uint8_t GetChannels() override;
    void ReadRows(uint8_t** rows, uint8_t** displayRows, uint32_t count, TIVPngErrorContext* context) override;
    void ReadEnd() override;
    int32_t GetTransparency(uint8_t** table, int32_t* count) override;
    int32_t CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count) override;
    const char* GetTextKey() override;
    const char* GetTextValue() override;
    void NextText() override;

private:
    struct TDecoderState;
    // Runs one libpng call inside its own jump boundary; a jump out of libpng becomes EAbort.
    template <class Call>
    void Run(Call&& call);

    // The entry under the text cursor, or null.
    png_textp TextUnderCursor() const;

    std::unique_ptr<TDecoderState> FState;
    // The text cursor is an index: libpng may move its text list when ReadEnd adds the texts after
    // the image, while the entries keep their places. The limit is the list's length at GetText.
    int FTextIndex = -1;
    int FTextLimit = 0;
    // The palette cursor points into libpng's palette, which never moves; the end stops stray steps.
    TPaletteCursor FPalette;
};
