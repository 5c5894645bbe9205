/*
 * Reads an ELF image of untrusted origin through a TReadAt callback, checking every offset and
 * size with Within before it reads or allocates. ReadLayout takes the section table position from
 * the file header, using section 0's values when the header's count or name index overflows.
 * ReadElfFileVersion then loads the whole section table and the section name table, and accepts
 * exactly one ".fileversion" section of 8 bytes. IsCompleteElfImage works on its own from the
 * program headers. WithFile opens a regular file and supplies its fstat size and a pread reader to
 * either check; IsCompleteElfFile and FileVersionText only wrap these.
 */
#include "elf_version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace os {

namespace {

constexpr std::string_view kSectionName = ".fileversion";
// Four 16-bit numbers, two bytes each.
constexpr uint64_t kVersionSize = 8;

// The fields of a section header that the reader needs, whatever the file's class.
struct TSection {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

// The section table as the file header describes it, after any extended values from section 0 are
// filled in.
struct TLayout {
    bool is64 = false;
    uint64_t sectionTable = 0;
    uint64_t entrySize = 0;
    uint64_t count = 0;
    uint64_t namesIndex = 0;
};

// Little-endian fields read from a byte buffer; the host is little-endian too, but the reader does
// not depend on it.
uint64_t Le(const uint8_t* p, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Written as a subtraction so that offset + size cannot overflow. For example, offset 10, size 5,
// fileSize 12: 5 <= 2 fails. An empty range at offset == fileSize passes.
bool Within(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// In Elf64_Shdr, sh_flags and sh_addr take 8 bytes each, so sh_offset sits at 24; in Elf32_Shdr
// they take 4 each, so it sits at 16. Callers must supply at least a full header struct's bytes.
TSection DecodeSection(const uint8_t* p, bool is64) {
    TSection s;
    s.name = uint32_t(Le(p + 0, 4));
    s.type = uint32_t(Le(p + 4, 4));
    if (is64) {
        s.offset = Le(p + 24, 8);
        s.size = Le(p + 32, 8);
        s.link = uint32_t(Le(p + 40, 4));
    } else {
        s.offset = Le(p + 16, 4);
        s.size = Le(p + 20, 4);
        s.link = uint32_t(Le(p + 24, 4));
    }
    return s;
}

std::optional<TLayout> ReadLayout(uint64_t fileSize, const TReadAt& readAt) {
    // Sized for the larger 64-bit header. Only the identification bytes are read first, because
    // the class decides how much header follows.
    uint8_t header[sizeof(Elf64_Ehdr)] = {};
    if (!Within(0, EI_NIDENT, fileSize) || !readAt(0, header, EI_NIDENT)) return std::nullopt;
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_DATA] != ELFDATA2LSB) return std::nullopt;
    TLayout layout;
    size_t headerSize = 0;
    if (header[EI_CLASS] == ELFCLASS64) {
        layout.is64 = true;
        headerSize = sizeof(Elf64_Ehdr);
    } else if (header[EI_CLASS] == ELFCLASS32) {
        headerSize = sizeof(Elf32_Ehdr);
    } else {
        return std::nullopt;
    }
    // Second read: the whole header, now that its size is known.
    if (!Within(0, headerSize, fileSize) || !readAt(0, header, headerSize)) return std::nullopt;
    if (layout.is64) {
        layout.sectionTable = Le(header + offsetof(Elf64_Ehdr, e_shoff), 8);
        layout.entrySize = Le(header + offsetof(Elf64_Ehdr, e_shentsize), 2);
        layout.count = Le(header + offsetof(Elf64_Ehdr, e_shnum), 2);
        layout.namesIndex = Le(header + offsetof(Elf64_Ehdr, e_shstrndx), 2);
    } else {
        layout.sectionTable = Le(header + offsetof(Elf32_Ehdr, e_shoff), 4);
        layout.entrySize = Le(header + offsetof(Elf32_Ehdr, e_shentsize), 2);
        layout.count = Le(header + offsetof(Elf32_Ehdr, e_shnum), 2);
        layout.namesIndex = Le(header + offsetof(Elf32_Ehdr, e_shstrndx), 2);
    }
    const uint64_t minimumEntry = layout.is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    // An entry at least as large as the struct keeps DecodeSection inside each entry of the table.
    if (layout.sectionTable == 0 || layout.entrySize < minimumEntry) return std::nullopt;
    // Many sections: the real count and name-table index live in section 0.
    if (layout.count == 0 || layout.namesIndex == SHN_XINDEX) {
        uint8_t first[sizeof(Elf64_Shdr)] = {};
        if (!Within(layout.sectionTable, minimumEntry, fileSize) || !readAt(layout.sectionTable, first, minimumEntry))
            return std::nullopt;
        // In section 0, sh_size holds the real section count and sh_link holds the real name-table
        // index.
        const TSection zero = DecodeSection(first, layout.is64);
        if (layout.count == 0) layout.count = zero.size;
        if (layout.namesIndex == SHN_XINDEX) layout.namesIndex = zero.link;
    }
    // namesIndex < count keeps section(namesIndex) inside the table that is read later.
    if (layout.count == 0 || layout.count > kMaxElfSections || layout.namesIndex >= layout.count) return std::nullopt;
    return layout;
}

}  // namespace

std::optional<TFileVersion> ReadElfFileVersion(uint64_t fileSize, const TReadAt& readAt) {
    const auto layout = ReadLayout(fileSize, readAt);
    if (!layout) return std::nullopt;

    // count <= kMaxElfSections and entrySize <= 65535, so the table is at most about 4 MiB.
    const uint64_t tableSize = layout->count * layout->entrySize;
    // Checked before the vector is allocated, so a header naming a table past the end of the file
    // allocates nothing.
    if (!Within(layout->sectionTable, tableSize, fileSize)) return std::nullopt;
    std::vector<uint8_t> table(static_cast<size_t>(tableSize));
    if (!readAt(layout->sectionTable, table.data(), table.size())) return std::nullopt;
    // Every index passed is below count, so index * entrySize + entrySize never exceeds tableSize.
    auto section = [&](uint64_t index) {
        return DecodeSection(table.data() + index * layout->entrySize, layout->is64);
    };

    const TSection names = section(layout->namesIndex);
    // An SHT_NOBITS section has no bytes in the file, so its offset names no data.
    if (names.type == SHT_NOBITS || names.size == 0 || names.size > kMaxSectionNameTable ||
        !Within(names.offset, names.size, fileSize))
        return std::nullopt;
    std::vector<char> nameTable(static_cast<size_t>(names.size));
    if (!readAt(names.offset, nameTable.data(), nameTable.size())) return std::nullopt;

    std::optional<TSection> found;
    for (uint64_t i = 0; i < layout->count; ++i) {
        const TSection s = section(i);
        // s.name is a byte offset into the name table.
        if (s.name >= nameTable.size()) continue;
        const char* name = nameTable.data() + s.name;
        // room is the number of bytes from the name to the end of the table, so strnlen never
        // reads past it.
        const size_t room = nameTable.size() - s.name;
        const size_t length = strnlen(name, room);
        if (length == room) continue;  // not terminated inside the table
        if (std::string_view(name, length) != kSectionName) continue;
        if (found) return std::nullopt;  // two candidates: trust neither
        found = s;
    }
    if (!found || found->type == SHT_NOBITS || found->size != kVersionSize ||
        !Within(found->offset, kVersionSize, fileSize))
        return std::nullopt;
    uint8_t bytes[kVersionSize];
    if (!readAt(found->offset, bytes, sizeof bytes)) return std::nullopt;
    // Little-endian pairs in the order major, minor, release, build. For example, bytes 01 00 02
    // 00 00 00 07 00 give {1, 2, 0, 7}.
    return TFileVersion{uint16_t(Le(bytes, 2)), uint16_t(Le(bytes + 2, 2)), uint16_t(Le(bytes + 4, 2)),
                        uint16_t(Le(bytes + 6, 2))};
}

bool IsCompleteElfImage(uint64_t fileSize, const TReadAt& readAt) {
    Elf64_Ehdr header{};
    if (!Within(0, sizeof header, fileSize) || !readAt(0, &header, sizeof header)) return false;
    const auto* ident = header.e_ident;
    // Only this process's own kind of image can be loaded into it.
    static_assert(sizeof(void*) == 8, "the loadable-image check reads 64-bit ELF headers");
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB)
        return false;
#if defined(__x86_64__)
    if (header.e_machine != EM_X86_64) return false;
#elif defined(__aarch64__)
    if (header.e_machine != EM_AARCH64) return false;
#endif
    // An entry size of at least sizeof(Elf64_Phdr) keeps each segment read inside its own entry.
    if (header.e_phentsize < sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > kMaxProgramHeaders)
        return false;
    // e_phnum <= 65535 and e_phentsize <= 65535: the table is at most 4 GiB, checked before reading.
    const uint64_t tableSize = uint64_t(header.e_phnum) * header.e_phentsize;
    // Because e_phoff + tableSize <= fileSize is established here, the offsets read in the loop
    // cannot overflow.
    if (!Within(header.e_phoff, tableSize, fileSize)) return false;
    bool loadable = false;
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!readAt(header.e_phoff + i * header.e_phentsize, &segment, sizeof segment)) return false;
        if (segment.p_type != PT_LOAD) continue;
        // One loadable segment that reaches past the end of the file rejects the whole image.
        if (!Within(segment.p_offset, segment.p_filesz, fileSize)) return false;
        loadable = true;
    }
    // An image with no PT_LOAD segment is rejected as well.
    return loadable;
}

namespace {

// Runs read with a reader over the regular file at path and its size; false when it cannot be opened.
template <class Read>
auto WithFile(const std::string& path, Read read) -> decltype(read(uint64_t(0), TReadAt())) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // {} is false for the bool checks and nullopt for the version read.
    if (fd < 0) return {};
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Only regular files are read, and their size comes from fstat, not from the ELF headers.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return {};
    return read(uint64_t(info.st_size), [fd](uint64_t offset, void* buffer, size_t size) {
        auto* out = static_cast<uint8_t*>(buffer);
        while (size > 0) {
            const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
            // Retried after a signal interrupts the read.
            if (n < 0 && errno == EINTR) continue;
            // A zero result means the file ended before size bytes were read, so the reader fails.
            if (n <= 0) return false;
            out += n;
            offset += uint64_t(n);
            size -= size_t(n);
        }
        return true;
    });
}

}  // namespace

bool IsCompleteElfFile(const std::string& path) {
    return WithFile(path, [](uint64_t size, const TReadAt& readAt) { return IsCompleteElfImage(size, readAt); });
}

std::string FileVersionText(const std::string& path) {
    const auto version = WithFile(path, [](uint64_t size, const TReadAt& readAt) { return ReadElfFileVersion(size, readAt); });
    if (!version) return {};
    return std::to_string((*version)[0]) + "." + std::to_string((*version)[1]) + "." + std::to_string((*version)[2]) +
           "." + std::to_string((*version)[3]);
}

}  // namespace os
