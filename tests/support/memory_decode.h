// One DecodePngStream of a file held in memory, as the tests, benchmarks and fuzz targets make it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"

namespace fixture {

// What a read leaves behind: the bitmap, its record and the load's abort flag. The progress record
// carries the abort flag and no handler; a caller may add a handler or set the record (its
// NativePixelFormat, say) before Run.
struct TMemoryDecode {
    TIVBitmap Bitmap;
    TIOParams Params;
    TIVProgressInfo Progress;
    bool Aborted = false;

    TMemoryDecode();
    TMemoryDecode(const TMemoryDecode&) = delete;
    TMemoryDecode& operator=(const TMemoryDecode&) = delete;

    // Reads the bytes from their start with the engine the global settings resolve.
    void Run(const uint8_t* data, size_t size, bool parametersOnly = false);
    void Run(const std::vector<uint8_t>& png, bool parametersOnly = false);
};

}  // namespace fixture
