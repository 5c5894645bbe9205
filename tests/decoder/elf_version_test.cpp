// The ELF file-version reader against generated images, good and hostile, and real library files.
#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/os/elf_version.h"
#include "tests/support/png_fixture.h"

namespace {

// A small ELF image: header, a name table, an 8-byte version section, then the section table
// (null section, ".shstrtab", ".fileversion"). Offsets of every field a test may patch are kept.
struct ElfImage {
    // Every offset is a byte position in bytes, set by BuildElf; entrySize is the stride from one
    // section header to the next, which a test may change.
    std::vector<uint8_t> bytes;
    bool is64 = true;
    size_t names = 0, version = 0, table = 0, entrySize = 0;

    template <class T>
    void Put(size_t at, T value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    // For ELF64 entries of 64 bytes, section 2 starts at table + 128.
    size_t Section(size_t index) const { return table + index * entrySize; }
    // Offsets of section-header fields for the image's class.
    size_t NameField(size_t i) const { return Section(i) + 0; }
    // Field offsets follow Elf64_Shdr and Elf32_Shdr: name at 0 and type at 4 in both, then offset
    // at 24 or 16, size at 32 or 20, and link at 40 or 24.
    size_t TypeField(size_t i) const { return Section(i) + 4; }
    size_t OffsetField(size_t i) const { return Section(i) + (is64 ? 24 : 16); }
    size_t SizeField(size_t i) const { return Section(i) + (is64 ? 32 : 20); }
    size_t LinkField(size_t i) const { return Section(i) + (is64 ? 40 : 24); }
    // In ELF32 images only the low 32 bits are kept, so kHuge is stored as 0xFFFFFFFC.
    void PutWord(size_t at, uint64_t v) {  // an address-sized field
        if (is64) Put<uint64_t>(at, v);
        else Put<uint32_t>(at, uint32_t(v));
    }
    // Header field offsets come from the elf.h structure of the image's class.
    size_t ShoffField() const { return is64 ? offsetof(Elf64_Ehdr, e_shoff) : offsetof(Elf32_Ehdr, e_shoff); }
    size_t ShentsizeField() const { return is64 ? offsetof(Elf64_Ehdr, e_shentsize) : offsetof(Elf32_Ehdr, e_shentsize); }
    size_t ShnumField() const { return is64 ? offsetof(Elf64_Ehdr, e_shnum) : offsetof(Elf32_Ehdr, e_shnum); }
    size_t ShstrndxField() const { return is64 ? offsetof(Elf64_Ehdr, e_shstrndx) : offsetof(Elf32_Ehdr, e_shstrndx); }
};

// Its size is 25 bytes with the literal's own terminator, so the name table reaches past the NUL
// that ends '.fileversion'.
const char kNames[] = "\0.shstrtab\0.fileversion\0";  // ".shstrtab" at 1, ".fileversion" at 11

ElfImage BuildElf(bool is64, const uint8_t (&version)[8]) {
    ElfImage e;
    e.is64 = is64;
    const size_t header = is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    e.entrySize = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    e.names = header;
    e.version = e.names + sizeof kNames;
    // ELF64 layout: a 64-byte header, names at 64, the version from 89 to 97, the table rounded up
    // to 104 and a 296-byte file. ELF32 layout: 52, 77, a table at 88 and 208 bytes.
    e.table = (e.version + 8 + 7) & ~size_t(7);
    // Zero fill leaves section 0 as the null section and every header field not set below at zero.
    e.bytes.assign(e.table + 3 * e.entrySize, 0);
    std::memcpy(e.bytes.data(), ELFMAG, SELFMAG);
    e.bytes[EI_CLASS] = is64 ? ELFCLASS64 : ELFCLASS32;
    e.bytes[EI_DATA] = ELFDATA2LSB;
    e.bytes[EI_VERSION] = EV_CURRENT;
    e.PutWord(e.ShoffField(), e.table);
    e.Put<uint16_t>(e.ShentsizeField(), uint16_t(e.entrySize));
    e.Put<uint16_t>(e.ShnumField(), 3);
    // e_shstrndx 1 makes section 1 the table the reader takes section names from.
    e.Put<uint16_t>(e.ShstrndxField(), 1);
    std::memcpy(e.bytes.data() + e.names, kNames, sizeof kNames);
    std::memcpy(e.bytes.data() + e.version, version, 8);
    e.Put<uint32_t>(e.NameField(1), 1);
    e.Put<uint32_t>(e.TypeField(1), SHT_STRTAB);
    e.PutWord(e.OffsetField(1), e.names);
    e.PutWord(e.SizeField(1), sizeof kNames);
    // Section 2 is the one the reader must find by its name; it holds the 8 version bytes.
    e.Put<uint32_t>(e.NameField(2), 11);
    e.Put<uint32_t>(e.TypeField(2), SHT_PROGBITS);
    e.PutWord(e.OffsetField(2), e.version);
    e.PutWord(e.SizeField(2), 8);
    return e;
}

// Reads from the image; any request outside it counts as a fault of the reader.
struct Reader {
    explicit Reader(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
    std::optional<os::TFileVersion> Run() {
        // This callback is the reader's only access to the file, and it answers each request from
        // Bytes.
        return os::ReadElfFileVersion(Bytes.size(), [this](uint64_t offset, void* buffer, size_t size) {
            // Compares size with the bytes left instead of adding it to offset, so a request near
            // 2^64 cannot wrap into range; a refused request is counted, not served.
            if (offset > Bytes.size() || size > Bytes.size() - offset) {
                ++OutOfBounds;
                return false;
            }
            std::memcpy(buffer, Bytes.data() + offset, size);
            return true;
        });
    }
    // Only a reference is kept, so the vector must outlive the Reader.
    const std::vector<uint8_t>& Bytes;
    int OutOfBounds = 0;
};

// 5.4.0.1 and a version whose parts need both bytes, to show the little-endian decoding.
const uint8_t kVersion5401[8] = {5, 0, 4, 0, 0, 0, 1, 0};
const uint8_t kVersionWide[8] = {0xFF, 0xFF, 0x01, 0x00, 0x02, 0x01, 0x34, 0x12};

TEST(ElfVersion, ReadsTheSectionOfWellFormedImages) {
    struct Case {
        const char* name;
        bool is64;
        const uint8_t (&bytes)[8];
        std::function<void(ElfImage&)> change;
        os::TFileVersion expected;
    } cases[] = {
        {"ELF64", true, kVersion5401, {}, {5, 4, 0, 1}},
        {"ELF32", false, kVersion5401, {}, {5, 4, 0, 1}},
        {"both bytes of every part", true, kVersionWide, {}, {65535, 1, 258, 0x1234}},
        {"section count in section 0", true, kVersion5401,
         [](ElfImage& e) {
             // A zero e_shnum sends the reader to section 0's size field for the count, here the
             // real 3.
             e.Put<uint16_t>(e.ShnumField(), 0);
             e.PutWord(e.SizeField(0), 3);
         },
         {5, 4, 0, 1}},
        {"name table index in section 0", false, kVersion5401,
         [](ElfImage& e) {
             // SHN_XINDEX sends the reader to section 0's link field for the name table index,
             // here 1.
             e.Put<uint16_t>(e.ShstrndxField(), SHN_XINDEX);
             e.Put<uint32_t>(e.LinkField(0), 1);
         },
         {5, 4, 0, 1}},
        {"larger section entries", true, kVersion5401,
         [](ElfImage& e) {
             // Re-lay the table with 80-byte entries; the reader must step by e_shentsize.
             const auto old = e;
             // The copies come from old, because in e the new 80-byte slots overlap the old
             // entries.
             e.entrySize = 80;
             e.bytes.resize(e.table + 3 * e.entrySize, 0);
             // resize keeps the old table bytes, so the whole table is zeroed first; this leaves
             // the last 16 bytes of each 80-byte entry at zero for ELF64.
             std::fill(e.bytes.begin() + long(e.table), e.bytes.end(), 0);
             for (size_t i = 0; i < 3; ++i)
                 std::memcpy(e.bytes.data() + e.Section(i), old.bytes.data() + old.Section(i), old.entrySize);
             e.Put<uint16_t>(e.ShentsizeField(), 80);
         },
         {5, 4, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = BuildElf(c.is64, c.bytes);
        if (c.change) c.change(image);
        Reader reader(image.bytes);
        const auto version = reader.Run();
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(*version, c.expected);
        // Even a successful read must stay inside the image.
        EXPECT_EQ(reader.OutOfBounds, 0);
    }
}

TEST(ElfVersion, RefusesMalformedImagesWithoutReadingOutsideThem) {
    // kHuge plus any size of 4 or more wraps past zero, and the reader's range checks must catch
    // that.
    constexpr uint64_t kHuge = ~uint64_t(0) - 3;
    // Each case damages one field of a good image and the read must fail. 'no section of that
    // name' turns the 'f' at names + 12 into 'F'. 'two version sections' names section 1
    // '.fileversion' too, so the name appears twice.
    struct Case {
        const char* name;
        std::function<void(ElfImage&)> damage;
    } cases[] = {
        {"not ELF", [](ElfImage& e) { e.bytes[0] = 0x7E; }},
        {"class 0", [](ElfImage& e) { e.bytes[EI_CLASS] = ELFCLASSNONE; }},
        {"class 3", [](ElfImage& e) { e.bytes[EI_CLASS] = 3; }},
        {"big-endian", [](ElfImage& e) { e.bytes[EI_DATA] = ELFDATA2MSB; }},
        {"ELF64 header in a 32-bit sized file", [](ElfImage& e) { e.bytes.resize(52); }},
        {"no section table", [](ElfImage& e) { e.PutWord(e.ShoffField(), 0); }},
        {"section table past the end", [](ElfImage& e) { e.PutWord(e.ShoffField(), e.bytes.size() - 8); }},
        {"section table offset wraps", [=](ElfImage& e) { e.PutWord(e.ShoffField(), kHuge); }},
        {"entries too small", [](ElfImage& e) { e.Put<uint16_t>(e.ShentsizeField(), 16); }},
        {"entry size 0", [](ElfImage& e) { e.Put<uint16_t>(e.ShentsizeField(), 0); }},
        {"65535 entries", [](ElfImage& e) { e.Put<uint16_t>(e.ShnumField(), 0xFFFF); }},
        {"0 entries and 0 in section 0", [](ElfImage& e) { e.Put<uint16_t>(e.ShnumField(), 0); }},
        {"0 entries and a huge count in section 0",
         [=](ElfImage& e) {
             // With e_shnum 0 the count comes from section 0's size, here far more entries than
             // the file holds.
             e.Put<uint16_t>(e.ShnumField(), 0);
             e.PutWord(e.SizeField(0), kHuge);
         }},
        {"name table index out of range", [](ElfImage& e) { e.Put<uint16_t>(e.ShstrndxField(), 3); }},
        {"name table index from section 0 out of range",
         [](ElfImage& e) {
             e.Put<uint16_t>(e.ShstrndxField(), SHN_XINDEX);
             // Index 0x7FFFFFFF lies far past the three sections.
             e.Put<uint32_t>(e.LinkField(0), 0x7FFFFFFF);
         }},
        {"name table past the end", [](ElfImage& e) { e.PutWord(e.OffsetField(1), e.bytes.size()); }},
        {"name table offset wraps", [=](ElfImage& e) { e.PutWord(e.OffsetField(1), kHuge); }},
        {"name table size wraps", [=](ElfImage& e) { e.PutWord(e.SizeField(1), kHuge); }},
        {"name table without bytes", [](ElfImage& e) { e.Put<uint32_t>(e.TypeField(1), SHT_NOBITS); }},
        {"name table of 0 bytes", [](ElfImage& e) { e.PutWord(e.SizeField(1), 0); }},
        {"section name beyond the table", [](ElfImage& e) { e.Put<uint32_t>(e.NameField(2), 0xFFFFFFF0); }},
        {"section name not terminated",
         [](ElfImage& e) { e.PutWord(e.SizeField(1), sizeof kNames - 2); }},  // cuts the NUL after the name
        {"no section of that name", [](ElfImage& e) { e.bytes[e.names + 12] = 'F'; }},
        {"version of 7 bytes", [](ElfImage& e) { e.PutWord(e.SizeField(2), 7); }},
        {"version of 9 bytes", [](ElfImage& e) { e.PutWord(e.SizeField(2), 9); }},
        {"version without bytes in the file", [](ElfImage& e) { e.Put<uint32_t>(e.TypeField(2), SHT_NOBITS); }},
        {"version past the end", [](ElfImage& e) { e.PutWord(e.OffsetField(2), e.bytes.size() - 4); }},
        {"version offset wraps", [=](ElfImage& e) { e.PutWord(e.OffsetField(2), kHuge); }},
        {"two version sections", [](ElfImage& e) { e.Put<uint32_t>(e.NameField(1), 11); }},
    };
    // Every case runs on both classes, each time on a fresh image.
    for (bool is64 : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(is64 ? "ELF64: " : "ELF32: ") + c.name);
            auto image = BuildElf(is64, kVersion5401);
            c.damage(image);
            Reader reader(image.bytes);
            EXPECT_FALSE(reader.Run().has_value());
            EXPECT_EQ(reader.OutOfBounds, 0);
        }
    }
}

// Each proper prefix, from 0 bytes to one short of the full 296 or 208, must be refused without
// any request past its end.
TEST(ElfVersion, EveryShortenedImageIsRefused) {
    for (bool is64 : {true, false}) {
        const auto image = BuildElf(is64, kVersion5401);
        for (size_t size = 0; size < image.bytes.size(); ++size) {
            SCOPED_TRACE(size);
            const std::vector<uint8_t> cut(image.bytes.begin(), image.bytes.begin() + long(size));
            Reader reader(cut);
            EXPECT_FALSE(reader.Run().has_value());
            EXPECT_EQ(reader.OutOfBounds, 0);
        }
    }
}

// Files go in a per-process temporary directory. A five-byte text file, a missing path, the
// directory itself and the unversioned variant all give empty text. A version prints as four
// decimal parts joined by dots.
TEST(ElfVersion, VersionTextOfFiles) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pv_elfversion_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fixture::WriteFile((dir / "text.so").string(), {'h', 'e', 'l', 'l', 'o'});
    const auto image = BuildElf(true, kVersionWide);
    fixture::WriteFile((dir / "built.so").string(), image.bytes);
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {EXTLIB_ACCEPTED, "5.4.0.0"},
        {EXTLIB_NEWER, "5.4.0.1"},
        {EXTLIB_UNVERSIONED, ""},
        {(dir / "built.so").string(), "65535.1.258.4660"},
        {(dir / "text.so").string(), ""},
        {(dir / "missing.so").string(), ""},
        {dir.string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(os::FileVersionText(c.path), c.expected);
    }
    fs::remove_all(dir);
}

}  // namespace
