// The file version of a library module: an ELF section ".fileversion" of exactly 8 bytes holding
// four little-endian 16-bit numbers (major, minor, release, build). The file is untrusted: every
// offset and size is checked against the file before it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/os/file_version.h"

namespace os {

using TFileVersion = std::array<uint16_t, 4>;

// Reads size bytes at offset into buffer; false when they are not all there.
using TReadAt = std::function<bool(uint64_t offset, void* buffer, size_t size)>;

// The version from an ELF image of fileSize bytes reached through readAt; nothing when the image is
// not a little-endian ELF32/ELF64 file, the section is missing, duplicated or not 8 bytes, or any
// header, table or name lies outside the file.
std::optional<TFileVersion> ReadElfFileVersion(uint64_t fileSize, const TReadAt& readAt);

// True when the image is a little-endian ELF file of this process's class and machine whose
// program header table and every loadable segment's file range lie inside the file: what the
// dynamic loader maps. A file cut short would otherwise be mapped past its end, and touching that
// memory inside dlopen kills the process with SIGBUS.
bool IsCompleteElfImage(uint64_t fileSize, const TReadAt& readAt);
// The same for a file; false when it cannot be read.
bool IsCompleteElfFile(const std::string& path);

// Limits on what the reader accepts before it allocates anything.
inline constexpr uint64_t kMaxElfSections = 65535;
inline constexpr uint64_t kMaxSectionNameTable = 1u << 20;
inline constexpr uint64_t kMaxProgramHeaders = 65535;

}  // namespace os
