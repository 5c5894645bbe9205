// Builds hostile PNG files chunk by chunk: the fixture writer makes sound files, these helpers
// take them apart and put together what no writer would emit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

using Bytes = std::vector<uint8_t>;

Bytes Signature();
// Length, type, data and the CRC over type and data.
Bytes Chunk(const std::string& type, const Bytes& data);
Bytes IhdrData(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace = 0);
// zlib stream of the bytes (the filtered rows of an IDAT, or a text).
Bytes Deflate(const Bytes& raw);
// zlib stream of `count` bytes of one value, made a megabyte at a time so no large input buffer
// exists. Texts use a printable value: libpng measures a text up to its first zero byte.
Bytes DeflateRepeated(size_t count, uint8_t value);
// Raw rows for a picture: each row a filter byte 0 followed by rowBytes bytes of value fill.
Bytes FilteredRows(uint32_t rows, size_t rowBytes, uint8_t fill);
// Concatenation of the pieces.
Bytes Join(const std::vector<Bytes>& pieces);
// A zTXt chunk: keyword, separator, method 0, then the compressed text.
Bytes ZtxtChunk(const std::string& keyword, const Bytes& compressedText);
Bytes TextChunk(const std::string& keyword, const std::string& text);

}  // namespace hostile
