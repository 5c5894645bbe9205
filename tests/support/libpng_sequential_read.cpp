#include "tests/support/libpng_sequential_read.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "tests/support/libpng_memory_source.h"

namespace fixture {

namespace {

[[noreturn]] void JumpBack(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Each frame that holds a setjmp owns nothing with a destructor, and what it changes lives behind a
// pointer, so a jump back from libpng loses nothing.
bool ReadHeader(png_structp png, png_infop info, TSequentialRead* read) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_read_info(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_tRNS_to_alpha(png);
    png_read_update_info(png, info);
    read->Width = png_get_image_width(png, info);
    read->Height = png_get_image_height(png, info);
    read->Channels = png_get_channels(png, info);
    return true;
}

bool ReadRowsAndEnd(png_structp png, uint8_t* row, const SequentialRowSink* sink, TSequentialRead* read) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    while (read->RowsRead < read->Height) {
        png_read_row(png, row, nullptr);
        read->RowsWritten = ++read->RowsRead;
        (*sink)(*read, read->RowsRead - 1, row);
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

TSequentialRead ReadSequentially(const uint8_t* data, size_t size, const SequentialRowSink& sink) {
    TSequentialRead read;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpBack, IgnoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    TLibpngMemorySource source{data, size, 0};
    if (info != nullptr) {
        ReadFromMemory(png, source);
        read.HeaderRead = ReadHeader(png, info, &read);
    }
    if (read.HeaderRead) {
        std::vector<uint8_t> row(size_t(read.Width) * size_t(read.Channels));
        read.Completed = ReadRowsAndEnd(png, row.data(), &sink, &read);
        // libpng finishes the image data after it has written the last row (png_read_finish_row,
        // which counts the row first): an error there leaves that row written but not returned.
        if (!read.Completed && read.RowsRead + 1 == read.Height && png_get_current_row_number(png) == read.Height) {
            read.RowsWritten = read.Height;
            sink(read, read.RowsRead, row.data());
        }
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return read;
}

}  // namespace fixture
