// libpng's own sequential reader on a file held in memory: the reference that says which rows a
// damaged or cut-short file yields. It asks libpng for what the viewer shows of a picture with more
// than one bit per sample (8-bit samples in blue-green-red order, alpha from tRNS as a fourth byte)
// and reads one row per png_read_row call until libpng's first error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fixture {

struct TSequentialRead {
    bool HeaderRead = false;  // libpng read the header and the chunks before the image data
    uint32_t Width = 0;
    uint32_t Height = 0;
    int Channels = 0;       // bytes per delivered pixel: 3, or 4 with alpha
    uint32_t RowsRead = 0;  // rows png_read_row returned before libpng's error (Height when there was none)
    // Rows libpng wrote into the caller's row buffers: one more than RowsRead when libpng wrote the
    // last row and then failed to finish the image data (its last CRC, say), else RowsRead.
    uint32_t RowsWritten = 0;
    bool Completed = false;  // every row and the end of the file read without an error
};

// Called with each row libpng writes, top row first: the read so far, the row's index and its
// Width * Channels bytes. Row y was returned by png_read_row when y < read.RowsRead.
using SequentialRowSink = std::function<void(const TSequentialRead& read, uint32_t y, const uint8_t* row)>;

// Interlaced pictures are not read (HeaderRead stays false): their rows arrive pass by pass.
TSequentialRead ReadSequentially(const uint8_t* data, size_t size, const SequentialRowSink& sink);

}  // namespace fixture
