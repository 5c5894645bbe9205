/*
 * Reads the PNG file chunk by chunk from the recorded input at its own offset. The signature is
 * checked once. Each header's length and name are checked, and the CRC-32 starts on the four name
 * bytes. Data is then folded into that CRC, and Finish skips what is left and compares the stored
 * CRC. Chunk errors and warnings reach the host with the chunk name in front; a quiet copy throws
 * TDecodeFailure for errors and drops its warnings. Place and MoveTo save and restore the offset,
 * name and CRC together.
 */
#include "fastpng/png_chunk_reader.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "png/libpng_limits.h"

namespace fastpng {

namespace {

// PNG lengths are limited to 2^31 - 1.
constexpr uint32_t kMaxUint31 = 0x7FFFFFFFu;

bool IsNonAlpha(int c) { return c < 65 || c > 122 || (c > 90 && c < 97); }

// "<chunk>: <message>", with characters outside A-Z/a-z of the name as [XX], as libpng words it.
std::string ChunkMessage(uint32_t name, const char* message) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // The high byte goes first, so the name comes out in file order; a byte 0x1F becomes "[1F]".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int c = static_cast<int>((name >> shift) & 0xFF);
        if (IsNonAlpha(c)) {
            text += '[';
            text += kDigits[(c >> 4) & 0xF];
            text += kDigits[c & 0xF];
            text += ']';
        } else {
            text += static_cast<char>(c);
        }
    }
    text += ": ";
    text += message;
    return text;
}

}  // namespace

TPngChunkReader TPngChunkReader::QuietCopy() const {
    // The copy keeps the offset, mode bits, name and CRC; only quietness changes.
    TPngChunkReader copy(*this);
    copy.FQuiet = true;
    return copy;
}

void TPngChunkReader::MoveTo(const TChunkPlace& place) {
    FAt = place.At;
    FName = place.Name;
    FCrc = place.Crc;
}

void TPngChunkReader::ReadRaw(uint8_t* data, size_t length) {
    FInput.Read(FAt, data, length);
    FAt += length;
}

void TPngChunkReader::Fail(const char* message) const {
    // Quiet readers throw instead, so their owner can catch the failure.
    if (FQuiet) throw TDecodeFailure{};
    FHost.Error(message);
}

void TPngChunkReader::Error(const char* message) const {
    if (FQuiet) throw TDecodeFailure{};
    std::string text;
    try {
        text = ChunkMessage(FName, message);
    } catch (const std::bad_alloc&) {
        FHost.Error(message);
    }
    FHost.Error(text.c_str());
}

void TPngChunkReader::Warning(const char* message) const {
    if (FQuiet) return;
    std::string text;
    try {
        text = ChunkMessage(FName, message);
    } catch (const std::bad_alloc&) {
        FHost.Warning(message);
        return;
    }
    FHost.Warning(text.c_str());
}

void TPngChunkReader::ReadSignature() {
    if (FSignatureRead) return;
    uint8_t signature[8];
    ReadRaw(signature, 8);
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (std::memcmp(signature, kSignature, 8) != 0) {
        // Matching first four bytes means a later part was altered, hence the second message.
        if (std::memcmp(signature, kSignature, 4) != 0) Fail("Not a PNG file");
        Fail("PNG file corrupted by ASCII conversion");
    }
    FSignatureRead = true;
}

uint32_t TPngChunkReader::ReadHeader() {
    uint8_t header[8];
    ReadRaw(header, 8);
    const uint32_t length = BigEndian32(header);
    if (length > kMaxUint31) Fail("PNG unsigned integer out of range");
    FName = BigEndian32(header + 4);
    // The CRC covers the name, not the length.
    FCrc = crc32_gzip_refl(0, header + 4, 4);
    for (int shift = 0; shift < 32; shift += 8)
        if (IsNonAlpha(static_cast<int>((FName >> shift) & 0xFF))) Error("invalid chunk type");

    // libpng's length limit: the chunk allocation limit, or for IDAT what the picture could need.
    uint64_t limit = pnglimits::kChunkMallocMax;
    // IDAT may use the larger of the two limits.
    if (FName == kIDAT) limit = std::max(limit, FImageDataLimit);
    // libpng 1.6.39 words this as a benign error: the chunk is then read (or fails) as it comes.
    if (length > limit) BenignError("chunk data is too large");
    return length;
}

void TPngChunkReader::Read(uint8_t* data, size_t length) {
    // A zero-length read touches neither input nor CRC.
    if (length == 0) return;
    ReadRaw(data, length);
    FCrc = crc32_gzip_refl(FCrc, data, length);
}

const uint8_t* TPngChunkReader::ReadKept(size_t length) {
    const uint8_t* data = FInput.ReadKept(FAt, length);
    FAt += length;
    FCrc = crc32_gzip_refl(FCrc, data, length);
    return data;
}

bool TPngChunkReader::Finish(uint32_t skip) {
    uint8_t buffer[1024];
    while (skip > 0) {
        // Skipping 2500 bytes reads 1024, 1024 and 452, each into the CRC.
        const uint32_t part = std::min<uint32_t>(skip, sizeof buffer);
        Read(buffer, part);
        skip -= part;
    }
    uint8_t stored[4];
    ReadRaw(stored, 4);
    if (BigEndian32(stored) != FCrc) {
        // A damaged ancillary chunk is dropped with a warning; a damaged critical one ends the read.
        if (IsAncillary(FName)) {
            Warning("CRC error");
            return true;
        }
        Error("CRC error");
    }
    // False: the stored CRC matched.
    return false;
}

}  // namespace fastpng
