// The picture's image data as libpng 1.6's sequential reader takes it: one call per row that reads
// the row's filter byte and data (png_read_IDAT_data), and the reading of the rest after the last
// row (png_read_finish_IDAT). Every implementation passes and fails exactly the calls libpng passes
// and fails, and leaves the file where libpng leaves it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fastpng {

// libpng reads the image data in portions of this size (PNG_IDAT_READ_SIZE), into a read buffer of
// the same size.
constexpr uint32_t kLibpngPortionBytes = 8192;

class TIdatReader {
public:
    virtual ~TIdatReader() = default;
    // The next row: exactly `bytes` bytes into `row`, or the decode fails (TDecodeFailure).
    virtual void ReadRow(uint8_t* row, size_t bytes) = 0;
    // After the last row (or when the reading ends early): the rest of the stream, judged leniently.
    virtual void Finish() = 0;
    // The zlib stream has ended (libpng's PNG_FLAG_ZSTREAM_ENDED).
    virtual bool Ended() const = 0;
};

}  // namespace fastpng
