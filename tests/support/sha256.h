// SHA-256 (FIPS 180-4), for comparing decoded pixels with published hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// Lower-case hexadecimal digest of the bytes.
std::string Sha256Hex(const uint8_t* data, size_t size);
inline std::string Sha256Hex(const std::vector<uint8_t>& data) { return Sha256Hex(data.data(), data.size()); }

}  // namespace fixture
