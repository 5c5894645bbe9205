// A file held in memory, read by libpng as it reads a file: a read that cannot be served in full is
// an error ("Read Error", libpng's own file reader's text).
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

namespace fixture {

struct TLibpngMemorySource {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Position = 0;
};

// Makes png read from source, which must outlive the read.
void ReadFromMemory(png_structp png, TLibpngMemorySource& source);

}  // namespace fixture
