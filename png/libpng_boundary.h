// The rules both libpng engines keep where they meet libpng: the built-in back end
// (png/native_png_reader.cpp) and our plug-in library (extlib/extlib.cpp, which includes nothing
// of the imaging layer). One definition, so that the two engines cannot drift apart.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>

namespace pngboundary {

// The one frame that holds a setjmp. Neither it nor the call below it owns anything with a
// destructor, so a jump back from libpng skips no C++ cleanup; the caller turns false into its
// own failure (an EAbort, a negative result code) outside this frame.
template <class Call>
bool CallInsideJumpBoundary(png_structp png, Call& call) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    call();
    return true;
}

// libpng 1.6 lists iTXt entries beside tEXt and zTXt; both engines report only the latter two.
inline bool IsInternationalText(const png_text& text) {
    return text.compression == PNG_ITXT_COMPRESSION_NONE || text.compression == PNG_ITXT_COMPRESSION_zTXt;
}

// A bKGD component as the 8-bit value callers expect: palette and 8-bit values are reported as
// they are, so the low byte is the value; of a 16-bit one the high byte, as strip-16 does to pixels.
inline uint8_t BackgroundComponent(png_uint_16 value, int bitDepth) {
    return static_cast<uint8_t>(bitDepth == 16 ? value >> 8 : value & 0xFF);
}

// The image header fields, handed to whichever outputs a caller asked for (null ones are skipped).
struct THeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int32_t BitDepth = 0;
    int32_t ColorType = 0;
    int32_t InterlaceMethod = 0;
    int32_t CompressionMethod = 0;
    int32_t FilterMethod = 0;

    void CopyTo(uint32_t* width, uint32_t* height, int32_t* bitDepth, int32_t* colorType, int32_t* interlaceMethod,
                int32_t* compressionMethod, int32_t* filterMethod) const {
        if (width) *width = Width;
        if (height) *height = Height;
        if (bitDepth) *bitDepth = BitDepth;
        if (colorType) *colorType = ColorType;
        if (interlaceMethod) *interlaceMethod = InterlaceMethod;
        if (compressionMethod) *compressionMethod = CompressionMethod;
        if (filterMethod) *filterMethod = FilterMethod;
    }
};

// png_get_IHDR into header; its result, 0 while no header has been read. It may raise a libpng
// error, so it runs inside the jump boundary.
inline png_uint_32 ReadHeader(png_structp png, png_infop info, THeader& header) {
    png_uint_32 width = 0, height = 0;
    int depth = 0, color = 0, interlace = 0, compression = 0, filter = 0;
    const png_uint_32 filled = png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, &compression, &filter);
    header = THeader{width, height, depth, color, interlace, compression, filter};
    return filled;
}

}  // namespace pngboundary
