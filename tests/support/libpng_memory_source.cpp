/*
 * Lets libpng read PNG data from a memory buffer through a custom read callback.
 */
#include "tests/support/libpng_memory_source.h"

#include <cstring>

namespace fixture {

namespace {

void ReadNext(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<TLibpngMemorySource*>(png_get_io_ptr(png));
    // Size - Position is the number of bytes left, and png_error does not return.
    if (length > source->Size - source->Position) png_error(png, "Read Error");
    std::memcpy(out, source->Data + source->Position, length);
    source->Position += length;
}

}  // namespace

void ReadFromMemory(png_structp png, TLibpngMemorySource& source) {
    png_set_read_fn(png, &source, ReadNext);
}

}  // namespace fixture
