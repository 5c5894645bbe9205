// The decoder interface the PNG stream reader drives: the read side of libpng, one operation at a
// time, with one back end per decoding engine.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

#include "platform/imaging/color.h"

// Made by the reader for one decode; its address is the decoder's error pointer.
struct TIVPngErrorContext {
    bool* AbortFlag = nullptr;
    bool ExtraCompressedData = false;
};

// The palette cursor both back ends keep: it points into the decoder's own palette (3 bytes per
// entry: red, green, blue) and never steps or reads past the entries the decoder reported.
class TPaletteCursor {
public:
    void Place(const uint8_t* palette, int32_t entries) {
        FAt = palette;
        FEnd = palette + static_cast<size_t>(entries) * 3;
    }
    void Clear() { FAt = FEnd = nullptr; }
    void Read(TRGB* color) const {
        if (color == nullptr || FAt == nullptr || FAt >= FEnd) return;
        color->r = FAt[0];
        color->g = FAt[1];
        color->b = FAt[2];
    }
    void Next() {
        if (FAt != nullptr && FAt < FEnd) FAt += 3;
    }

private:
    const uint8_t* FAt = nullptr;
    const uint8_t* FEnd = nullptr;
};

// Operations in slot order. Every operation that reaches the decoder may raise EAbort (a decoder
// error or a short stream), EOutOfMemory, or, on the external back end, EComError / EIVPNGException.
class TIVGenericPngR {
public:
    virtual ~TIVGenericPngR() = default;

    virtual void DestroyReadStruct() = 0;                                                               // 0
    virtual bool CreateReadStruct(void* errorPtr, png_error_ptr errorFn, png_error_ptr warningFn) = 0;  // 1
    virtual void SetReadFunction(void* source, png_rw_ptr readFn) = 0;                                  // 2
    virtual void ReadInfo() = 0;                                                                        // 3
    virtual int32_t GetHeader(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType,
                              int32_t* interlaceMethod, int32_t* compressionMethod,
                              int32_t* filterMethod) = 0;                                               // 4
    virtual int32_t GetText() = 0;                                                                      // 5
    virtual void GetBackgroundColor(TRGB* color, TRGB defaultColor) = 0;                                // 6
    virtual void SetExpand() = 0;                                                                       // 7
    virtual void SetStrip16() = 0;                                                                      // 8
    virtual void SetPacking() = 0;                                                                      // 9
    virtual void SetGrayToRGB() = 0;                                                                    // 10
    virtual void SetBGR() = 0;                                                                          // 11
    virtual void SetSwap() = 0;                                                                         // 12
    virtual void SetTRNSToAlpha() = 0;                                                                  // 13
    virtual int32_t SetInterlaceHandling() = 0;                                                         // 14
    virtual void ReadUpdateInfo() = 0;                                                                  // 15
    virtual uint32_t GetXPixelsPerMeter() = 0;                                                          // 16
    virtual uint32_t GetYPixelsPerMeter() = 0;                                                          // 17
    virtual int32_t GetPalette(int32_t* count) = 0;                                                     // 18
    virtual void GetPaletteColor(TRGB* color) = 0;                                                      // 19
    virtual void NextPaletteColor() = 0;                                                                // 20
    virtual uint8_t GetInterlaceType() = 0;                                                             // 21
    virtual uint8_t GetChannels() = 0;                                                                  // 22
    virtual void ReadRows(uint8_t** rows, uint8_t** displayRows, uint32_t count,
                          TIVPngErrorContext* context) = 0;                                             // 23
    virtual void ReadEnd() = 0;                                                                         // 24
    virtual int32_t GetTransparency(uint8_t** table, int32_t* count) = 0;                               // 25
    virtual int32_t CompareSignature(const uint8_t* bytes, uint32_t start, uint32_t count) = 0;         // 26
    virtual const char* GetTextKey() = 0;                                                               // 27
    virtual const char* GetTextValue() = 0;                                                             // 28
    virtual void NextText() = 0;                                                                        // 29
};

// The callbacks handed to the decoder. The error callback never returns: on the libpng engine it
// leaves through libpng's jump-based recovery, which the back-end operation turns into EAbort.
void PngErrorCallback(png_structp handle, png_const_charp message);
void PngWarningCallback(png_structp handle, png_const_charp message);
void PngReadCallback(png_structp handle, png_bytep data, size_t length);
