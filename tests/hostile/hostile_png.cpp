/*
 * Builds PNG bytes from parts: the signature, chunks carrying a big-endian length and a CRC over
 * type and data, IHDR data, zlib streams, raw filtered rows and text chunks. The corpus and the
 * limit tests join these pieces into files in any order and with any contents.
 */
#include "hostile_png.h"

#include <zlib.h>

#include <stdexcept>

namespace hostile {

namespace {

// Most significant byte first, as every PNG integer is stored: 3780 becomes 00 00 0E C4.
void PutBigEndian(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

Bytes Signature() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

Bytes Chunk(const std::string& type, const Bytes& data) {
    Bytes out;
    out.reserve(12 + type.size() + data.size());
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length; for an empty chunk such as IEND
    // only the type enters it.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    PutBigEndian(out, static_cast<uint32_t>(crc));
    return out;
}

Bytes IhdrData(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace) {
    Bytes data;
    PutBigEndian(data, width);
    PutBigEndian(data, height);
    data.push_back(static_cast<uint8_t>(bitDepth));
    data.push_back(static_cast<uint8_t>(colorType));
    data.push_back(0);  // compression
    data.push_back(0);  // filter
    data.push_back(static_cast<uint8_t>(interlace));
    return data;
}

Bytes Deflate(const Bytes& raw) {
    // compressBound gives the worst-case output size; compress2 lowers `size` to the bytes
    // actually written, at level 9.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Feeds the same 1 MiB block repeatedly: 300,000,000 bytes take 286 full blocks and then 107,264
// bytes. The last block is passed with Z_FINISH; a count of zero finishes at once.
Bytes DeflateRepeated(size_t count, uint8_t value) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
    const Bytes block(size_t{1} << 20, value);
    Bytes out;
    uint8_t buffer[1 << 16];
    size_t left = count;
    int flush = Z_NO_FLUSH;
    do {
        const size_t take = left < block.size() ? left : block.size();
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = const_cast<Bytef*>(block.data());
        z.avail_in = static_cast<uInt>(take);
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

Bytes FilteredRows(uint32_t rows, size_t rowBytes, uint8_t fill) {
    Bytes raw;
    raw.reserve(rows * (rowBytes + 1));
    for (uint32_t r = 0; r < rows; ++r) {
        raw.push_back(0);
        raw.insert(raw.end(), rowBytes, fill);
    }
    return raw;
}

Bytes Join(const std::vector<Bytes>& pieces) {
    Bytes out;
    for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

Bytes ZtxtChunk(const std::string& keyword, const Bytes& compressedText) {
    Bytes data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.push_back(0);  // compression method: deflate
    data.insert(data.end(), compressedText.begin(), compressedText.end());
    return Chunk("zTXt", data);
}

Bytes TextChunk(const std::string& keyword, const std::string& text) {
    Bytes data(keyword.begin(), keyword.end());
    // The zero byte separates the keyword from the text; the text is stored uncompressed and has
    // no terminator.
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    return Chunk("tEXt", data);
}

}  // namespace hostile
