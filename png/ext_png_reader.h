// The decoder back end over the external imaging library: every operation forwards to the
// library's TExtLibPNGDecompressor; a negative result code raises EComError.
#pragma once

#include "png/external_library.h"
#include "png/generic_png_reader.h"

class TIVExtPngR : public TIVGenericPngR {
public:
    TIVExtPngR() = default;
    ~TIVExtPngR() override = default;
    TIVExtPngR(const TIVExtPngR&) = delete;
    TIVExtPngR& operator=(const TIVExtPngR&) = delete;

    void DestroyReadStruct() override;
    // Raises EIVPNGException when the library is missing or outdated.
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
    // -1 (no match) without raising when the library is missing or outdated.
    int32_t CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count) override;
    const char* GetTextKey() override;
    const char* GetTextValue() override;
    void NextText() override;

private:
    extlib::TExtLibPNGDecompressor& Decompressor();

    TExtLibRef<extlib::TExtLibPNGDecompressor> FDecompressor;
    TExtLibRef<extlib::TExtLibPNGText> FText;
    // The library's palette and its end (it hands out the entry count with it).
    TPaletteCursor FPalette;
};
