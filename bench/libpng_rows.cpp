/*
 * Decodes a PNG from memory with libpng's low-level reader into one zeroed malloc'd buffer.
 * DecodeWithLibpngRows reads the header, requests the conversions, and updates the info so that
 * row sizes reflect them. It then reads every row of every interlace pass before the end chunk.
 * Any libpng error long-jumps back to the setjmp, which frees the buffer and the reader.
 */
#include "libpng_rows.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>

#include "tests/support/libpng_memory_source.h"

namespace bench {

namespace {

// Warnings (an sRGB profile libpng knows to be wrong, say) change nothing in the pixels.
void IgnoreWarning(png_structp, png_const_charp) {}

// The requests the reader makes for its default (expanded) layout; returns whether any applies.
bool RequestReaderTransformations(png_structp png, png_infop info, bool expandOneBitPalette) {
    const int depth = png_get_bit_depth(png, info), colorType = png_get_color_type(png, info);
    // Only 1-bit pictures stay as stored, palette ones only without expandOneBitPalette. For
    // example, 4-bit palette gets expand, packing, BGR and tRNS-to-alpha.
    const bool transformed = depth > 1 || (expandOneBitPalette && colorType == 3);
    if ((colorType == 3 && transformed && depth <= 8) || (colorType == 0 && depth > 1 && depth < 8)) png_set_expand(png);
    if (depth == 16) png_set_strip_16(png);
    if (depth > 1 && depth < 8) png_set_packing(png);
    if ((colorType == 0 || colorType == 4) && depth > 1) png_set_gray_to_rgb(png);
    if (transformed) png_set_bgr(png);
    if (transformed) png_set_tRNS_to_alpha(png);
    return transformed;
}

}  // namespace

// No C++ object with a destructor lives across the setjmp: the buffer is plain malloc'd memory.
bool DecodeWithLibpngRows(const std::vector<uint8_t>& png, bool expandOneBitPalette,
                          const std::function<void(const TLibpngRows&)>& visit, size_t* bufferBytes) {
    fixture::TLibpngMemorySource source{png.data(), png.size(), 0};
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    png_infop info = png_create_info_struct(read);
    // Volatile because it is set after setjmp and read after a longjmp, where a plain local's
    // value would be indeterminate; it is null before the calloc, which free accepts.
    uint8_t* volatile buffer = nullptr;
    if (setjmp(png_jmpbuf(read))) {
        std::free(buffer);
        png_destroy_read_struct(&read, &info, nullptr);
        return false;
    }
    fixture::ReadFromMemory(read, source);
    png_read_info(read, info);
    const bool transformed = RequestReaderTransformations(read, info, expandOneBitPalette);
    // 7 passes for Adam7 interlacing, 1 otherwise; this must precede png_read_update_info.
    const int passes = png_set_interlace_handling(read);
    png_read_update_info(read, info);
    const size_t rowBytes = png_get_rowbytes(read, info);
    const png_uint_32 height = png_get_image_height(read, info);
    // Zeroed, and every pass reads into the same rows, so libpng combines the passes' pixels in
    // place.
    buffer = static_cast<uint8_t*>(std::calloc(rowBytes * height, 1));
    if (bufferBytes) *bufferBytes = rowBytes * height;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_bytep row = buffer + y * rowBytes;
            png_read_rows(read, &row, nullptr, 1);
        }
    png_read_end(read, nullptr);
    benchmark::DoNotOptimize(buffer[0]);
    if (visit)
        visit(TLibpngRows{buffer, rowBytes, png_get_image_width(read, info), height, png_get_channels(read, info),
                          transformed});
    std::free(buffer);
    png_destroy_read_struct(&read, &info, nullptr);
    return true;
}

}  // namespace bench
