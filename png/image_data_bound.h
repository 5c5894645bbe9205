// Whether the bytes left in a file could hold the image data its header announces: a check made
// before the picture's memory is asked for, so a tiny file declaring a huge picture fails at once.
#pragma once

#include <cstdint>
#include <optional>

// Deflate turns one byte into at most 1032: a 258-byte match coded in two bits.
constexpr uint64_t kMaxDeflateExpansion = 1032;

// Bytes of filtered image data (each row's filter byte and its packed samples, over all seven
// passes when interlaced) that a header of these values calls for; nothing when it passes 64 bits.
std::optional<uint64_t> FilteredImageBytes(uint32_t width, uint32_t height, int32_t bitDepth, int32_t colorType,
                                           bool interlaced);

// True when `compressedBytes` bytes of deflate data could inflate to `filteredBytes`.
bool CompressedDataCanFill(uint64_t filteredBytes, int64_t compressedBytes);
