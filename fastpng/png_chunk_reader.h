// The PNG file as a sequence of chunks, read as libpng 1.6's sequential reader reads it: the
// signature, each chunk's length and name (with libpng's checks and length limits), its data
// through the running CRC-32 (ISA-L's), and the CRC at its end. It also keeps libpng's record of
// which chunks the file has shown so far (its mode bits), which the handlers and the row reader
// both consult. Every failure leaves through THostCallbacks, worded as libpng words it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fastpng/host_callbacks.h"
#include "fastpng/recorded_input.h"

namespace fastpng {

constexpr uint32_t ChunkName(const char (&n)[5]) {
    return (uint32_t(uint8_t(n[0])) << 24) | (uint32_t(uint8_t(n[1])) << 16) | (uint32_t(uint8_t(n[2])) << 8) |
           uint32_t(uint8_t(n[3]));
}
constexpr uint32_t kIHDR = ChunkName("IHDR"), kIDAT = ChunkName("IDAT"), kIEND = ChunkName("IEND"),
                   kPLTE = ChunkName("PLTE");

// libpng's mode bits, kept under the same meanings.
constexpr uint32_t kHaveHeader = 0x01, kHavePalette = 0x02, kHaveImageData = 0x04, kAfterImageData = 0x08,
                   kHaveEnd = 0x10, kHaveChunkAfterImageData = 0x2000;

inline uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline bool IsAncillary(uint32_t name) { return ((name >> 29) & 1) != 0; }

// Where a chunk reader stands: its place in the file and the chunk it is in.
struct TChunkPlace {
    uint64_t At = 0;
    uint32_t Name = 0;
    uint32_t Crc = 0;
};

class TPngChunkReader {
public:
    TPngChunkReader(const THostCallbacks& host, TRecordedInput& input) : FHost(host), FInput(input) {}
    // A second reader of the same file, standing where this one stands, that tells the host
    // nothing: its failures and warnings are for its owner to weigh.
    TPngChunkReader QuietCopy() const;

    const THostCallbacks& Host() const { return FHost; }
    TRecordedInput& Input() const { return FInput; }
    TChunkPlace Place() const { return {FAt, FName, FCrc}; }
    void MoveTo(const TChunkPlace& place);

    // The eight signature bytes, once; later calls read nothing.
    void ReadSignature();
    // The next chunk's length and name (Name()); starts the chunk's CRC.
    uint32_t ReadHeader();
    uint32_t Name() const { return FName; }
    // The largest IDAT chunk libpng accepts for the picture the header describes.
    void SetImageDataLimit(uint64_t bytes) { FImageDataLimit = bytes; }

    // Chunk data, exactly `length` bytes, into the CRC.
    void Read(uint8_t* data, size_t length);
    // As Read, for data the recorded input keeps: where it lies there (valid until its next read).
    const uint8_t* ReadKept(size_t length);
    // Skips `skip` bytes of data and checks the CRC. True when the chunk is to be dropped (an
    // ancillary chunk with a bad CRC, after a warning); a bad CRC on a critical chunk ends the read.
    bool Finish(uint32_t skip);

    // An error as libpng's png_error words it (no chunk name), and "<chunk>: <message>", as its
    // chunk errors, warnings and benign errors (warnings here).
    [[noreturn]] void Fail(const char* message) const;
    [[noreturn]] void Error(const char* message) const;
    void Warning(const char* message) const;
    void BenignError(const char* message) const { Warning(message); }

    bool Has(uint32_t modeBits) const { return (FMode & modeBits) != 0; }
    void Mark(uint32_t modeBits) { FMode |= modeBits; }

private:
    void ReadRaw(uint8_t* data, size_t length);

    const THostCallbacks& FHost;
    TRecordedInput& FInput;
    uint64_t FAt = 0;
    bool FQuiet = false;
    bool FSignatureRead = false;
    uint32_t FMode = 0;
    uint32_t FName = 0;
    uint32_t FCrc = 0;
    uint64_t FImageDataLimit = 0;
};

}  // namespace fastpng
