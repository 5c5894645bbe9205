// The pixel conversions a caller may ask for, applied to one unfiltered row the way libpng 1.6's
// read transformations do: palette and grey expansion (with tRNS as alpha), grey to RGB, 16 to 8
// bits by taking the high byte, unpacking of 1/2/4-bit pixels, RGB to BGR and byte swapping, in
// that order. The common combinations run through dedicated kernels, the rest through a stage
// per conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fastpng {

// Which conversions were asked for (the decoder's request flags, as libpng records them).
struct TTransformRequest {
    bool Expand = false;       // palette to RGB(A), grey below 8 bits to 8 bits
    bool ExpandTrns = false;   // with Expand: tRNS becomes an alpha channel
    bool Strip16 = false;
    bool Pack = false;         // 1/2/4-bit pixels to one byte each
    bool GrayToRgb = false;
    bool Bgr = false;
    bool Swap = false;         // 16-bit samples to little-endian
};

// What the picture's header and ancillary chunks say that the conversions use.
struct TTransformSource {
    int ColorType = 0;
    int BitDepth = 8;
    int NumTrans = 0;                  // entries of the palette's alpha table, or 1 for a key colour
    uint16_t TransGray = 0, TransRed = 0, TransGreen = 0, TransBlue = 0;
    const uint8_t* Palette = nullptr;  // 256 RGB entries, zero past the file's own
    const uint8_t* TransAlpha = nullptr;  // NumTrans entries
};

// The converted row's layout, as libpng's update-info reports it.
struct TRowLayout {
    int ColorType = 0;
    int BitDepth = 8;
    int Channels = 1;
    int PixelBits() const { return Channels * BitDepth; }
};

class TRowTransformer {
public:
    void Prepare(const TTransformRequest& request, const TTransformSource& source);
    const TRowLayout& Output() const { return FOutput; }
    // Bytes the conversion may need as scratch for a row of `width` pixels (two buffers of it).
    size_t ScratchBytes(size_t width) const;
    // Converts `width` pixels of the file's layout into `out` (Output() layout). scratch holds
    // 2 * ScratchBytes(width) bytes.
    void Convert(const uint8_t* in, size_t width, uint8_t* out, uint8_t* scratch) const;

private:
    enum class TKernel {
        Copy,             // nothing to change
        RgbToBgr8,        // RGB 8 -> BGR
        RgbaToBgra8,      // RGBA 8 -> BGRA
        Palette8ToBgr,    // 8-bit indexes through a BGR(A) table
        PaletteLowToBgr,  // 1/2/4-bit indexes through a BGR(A) table
        Gray8ToBgr,       // grey 8 -> three equal bytes
        Rgb16ToBgr8,      // RGB 16 -> BGR 8
        Rgba16ToBgra8,    // RGBA 16 -> BGRA 8
        Gray16ToBgr8,     // grey 16 -> three equal high bytes
        GrayAlpha8ToBgra, // grey+alpha 8 -> BGRA
        GrayLowToBgr,     // grey 1/2/4 scaled to 8 bits, three equal bytes
        Swap16,           // 16-bit samples byte-swapped
        Stages,           // anything else: one pass per conversion
    };
    void ConvertInStages(const uint8_t* in, size_t width, uint8_t* out, uint8_t* scratch) const;

    TTransformRequest FRequest;
    TTransformSource FSource;
    TRowLayout FOutput;
    TKernel FKernel = TKernel::Stages;
    uint8_t FPaletteTable[256 * 4] = {};  // BGR or BGRA per index, for the palette kernels
    uint8_t FPalettePlanes[4][16] = {};   // the first 16 entries channel by channel
    int FTableBytes = 3;
};

}  // namespace fastpng
