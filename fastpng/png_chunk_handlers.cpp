/*
 * Interprets each chunk whose header FReader has just read, as libpng 1.6 would. Handle and
 * DispatchAncillary route by name. Each handler checks order against FReader's flags (IHDR, image
 * data or PLTE seen), reads or skips the data with Read and Finish, and keeps what it accepts in
 * FInfo. A critical chunk's problems are reported with Error, an ancillary chunk's mostly with
 * BenignError once it is skipped. Each libpng allocation is counted in FMemory first; texts go
 * through FChunk, with zTXt and iTXt inflated by zlib in libpng's portions and order of checks.
 */
#include "fastpng/png_chunk_handlers.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "png/libpng_limits.h"
#include "png/png_header.h"

namespace fastpng {

namespace {

constexpr uint32_t kbKGD = ChunkName("bKGD"), kcHRM = ChunkName("cHRM"), kgAMA = ChunkName("gAMA"),
                   khIST = ChunkName("hIST"), koFFs = ChunkName("oFFs"), kpCAL = ChunkName("pCAL"),
                   ksCAL = ChunkName("sCAL"), kpHYs = ChunkName("pHYs"), ksBIT = ChunkName("sBIT"),
                   ksRGB = ChunkName("sRGB"), kiCCP = ChunkName("iCCP"), ksPLT = ChunkName("sPLT"),
                   ktEXt = ChunkName("tEXt"), ktIME = ChunkName("tIME"), ktRNS = ChunkName("tRNS"),
                   kzTXt = ChunkName("zTXt"), kiTXt = ChunkName("iTXt"), keXIf = ChunkName("eXIf");

// The largest value PNG allows in a four-byte integer; it both fails oversized IHDR dimensions and
// caps the IDAT limit.
constexpr uint32_t kMaxUint31 = 0x7FFFFFFFu;
// zlib's output portion when libpng inflates a compressed text (PNG_INFLATE_BUF_SIZE).
constexpr size_t kInflateBufferBytes = 1024;
constexpr size_t kTextEntryBytes = 56;  // sizeof(png_text) on LP64
// zTXt and iTXt keywords must hold 1 to this many bytes before their zero, else they are refused
// as a bad keyword.
constexpr int kMaxKeywordLength = 79;

// libpng's length limit for one IDAT chunk: what the picture's filtered rows could need, with
// zlib's worst-case overhead.
uint64_t ImageDataLimit(const TPngInfo& info) {
    // Bytes per row as if every sample took a whole byte (two above 8 bits), plus the filter byte
    // and 6 more when interlaced; for example, width 100 with three channels at 8 bits gives 301.
    const uint64_t rowFactor = uint64_t(info.Header.Width) * uint64_t(info.FileChannels) *
                                   (info.FileBitDepth > 8 ? 2 : 1) + 1 + (info.Interlaced ? 6 : 0);
    uint64_t limit;
    // Dividing instead of multiplying keeps the overflow test in range: a product past UINT32_MAX
    // starts the limit at the 31-bit maximum.
    if (info.Header.Height > UINT32_MAX / rowFactor) limit = kMaxUint31;
    else limit = uint64_t(info.Header.Height) * rowFactor;
    const uint64_t factor = std::min<uint64_t>(rowFactor, 32566);
    // Example: height 50 and rowFactor 301 give 15050, then 15050 + 6 + 5 × (50 + 1) = 15311,
    // below the cap.
    limit += 6 + 5 * (limit / factor + 1);
    return std::min<uint64_t>(limit, kMaxUint31);
}

}  // namespace

TPngChunkHandlers::TPngChunkHandlers(TPngChunkReader& reader, TMemoryAccount& memory)
    : FReader(reader), FHost(reader.Host()), FMemory(memory), FCacheLeft(pnglimits::kChunkCacheMax) {}

// Only IHDR, IEND and PLTE are handled here; every other name, unknown critical chunks included,
// goes through DispatchAncillary.
void TPngChunkHandlers::Handle(uint32_t length) {
    const uint32_t name = FReader.Name();
    if (name == kIHDR) HandleHeader(length);
    else if (name == kIEND) HandleEnd(length);
    else if (name == kPLTE) HandlePalette(length);
    else DispatchAncillary(length);
}

// libpng's count of cached ancillary chunks (texts and suggested palettes): the chunk that brings
// it down to 1 is dropped with a warning, every later one silently.
bool TPngChunkHandlers::SkipForFullCache(uint32_t length) {
    // A count of 0 means no limit, so nothing is skipped.
    if (FCacheLeft == 0) return false;
    if (FCacheLeft == 1) {
        FReader.Finish(length);
        return true;
    }
    // Example: starting at 3, the first cached chunk leaves 2 and is kept, the second brings it to
    // 1 and is dropped with the warning, and later ones are caught by the branch above.
    if (--FCacheLeft == 1) {
        FReader.Finish(length);
        FReader.BenignError("no space in chunk cache");
        return true;
    }
    return false;
}

// Only bKGD, pHYs, tRNS and the texts are interpreted; sPLT only counts toward the cache, the
// other listed chunks are just checked and skipped, and anything else goes to HandleUnknown.
void TPngChunkHandlers::DispatchAncillary(uint32_t length) {
    const uint32_t name = FReader.Name();
    if (name == kbKGD) HandleBackground(length);
    else if (name == kpHYs) HandlePhysical(length);
    else if (name == ktRNS) HandleTransparency(length);
    else if (name == ktEXt) HandleText(length);
    else if (name == kzTXt) HandleCompressedText(length);
    else if (name == kiTXt) HandleInternationalText(length);
    else if (name == ksPLT) HandleSuggestedPalette(length);
    else if (name == kcHRM || name == kgAMA || name == khIST || name == koFFs || name == kpCAL || name == ksCAL ||
             name == ksBIT || name == ksRGB || name == kiCCP || name == ktIME || name == keXIf)
        HandleOtherAncillary(length);
    else HandleUnknown(length);
}

void TPngChunkHandlers::HandleHeader(uint32_t length) {
    // A second IHDR, or one not exactly 13 bytes long, fails before anything is read.
    if (FReader.Has(kHaveHeader)) FReader.Error("out of place");
    if (length != 13) FReader.Error("invalid");
    FReader.Mark(kHaveHeader);
    uint8_t b[13];
    FReader.Read(b, 13);
    FReader.Finish(0);
    const uint32_t width = BigEndian32(b), height = BigEndian32(b + 4);
    // Dimensions past 31 bits fail at once, before the header is stored or any of the warnings
    // below is given.
    if (width > kMaxUint31 || height > kMaxUint31) FHost.Error("PNG unsigned integer out of range");
    const int depth = b[8], colorType = b[9], compression = b[10], filter = b[11], interlace = b[12];

    FInfo.Header = TPngHeaderInfo{width, height, depth, colorType, interlace, compression, filter};
    FInfo.FileColorType = colorType;
    FInfo.FileBitDepth = depth;
    FInfo.FileChannels = SamplesPerPixelOf(colorType);
    FInfo.Channels = FInfo.FileChannels;
    FInfo.Interlaced = interlace != 0;
    FReader.SetImageDataLimit(ImageDataLimit(FInfo));

    // Every problem is warned about before the one Error, so a header with a zero width and an
    // invalid bit depth gives two warnings and then fails.
    bool error = false;
    auto problem = [&](const char* message) {
        FHost.Warning(message);
        error = true;
    };
    if (width == 0) problem("Image width is zero in IHDR");
    if (width > pnglimits::kMaxWidth) problem("Image width exceeds user limit in IHDR");
    if (height == 0) problem("Image height is zero in IHDR");
    if (height > pnglimits::kMaxHeight) problem("Image height exceeds user limit in IHDR");
    if (!IsPngBitDepth(depth)) problem("Invalid bit depth in IHDR");
    if (!IsPngColorType(colorType)) problem("Invalid color type in IHDR");
    else if (IsPngBitDepth(depth) && !ValidDepthForColorType(colorType, depth))
        problem("Invalid color type/bit depth combination in IHDR");
    if (interlace >= 2) problem("Unknown interlace method in IHDR");
    if (compression != 0) problem("Unknown compression method in IHDR");
    if (filter != 0) problem("Unknown filter method in IHDR");
    if (error) FHost.Error("Invalid IHDR data");
}

void TPngChunkHandlers::HandleEnd(uint32_t length) {
    // IEND before IHDR or any image data fails; otherwise its data is skipped, and a nonzero
    // length only draws a benign error.
    if (!FReader.Has(kHaveHeader) || !FReader.Has(kHaveImageData)) FReader.Error("out of place");
    FReader.Mark(kAfterImageData | kHaveEnd);
    FReader.Finish(length);
    if (length != 0) FReader.BenignError("invalid");
}

void TPngChunkHandlers::HandlePalette(uint32_t length) {
    if (!FReader.Has(kHaveHeader)) FReader.Error("missing IHDR");
    if (FReader.Has(kHavePalette)) FReader.Error("duplicate");
    if (FReader.Has(kHaveImageData)) {
        FReader.Finish(length);
        FReader.BenignError("out of place");
        return;
    }
    // Marked before the color type and length checks, so even an ignored or dropped PLTE makes a
    // later one a duplicate.
    FReader.Mark(kHavePalette);
    if ((FInfo.FileColorType & 2) == 0) {
        FReader.Finish(length);
        FReader.BenignError("ignored in grayscale PNG");
        return;
    }
    // A length over 768 or not a multiple of 3 fails only a palette image; for the RGB types the
    // chunk is skipped with a benign error.
    if (length > 3 * 256 || length % 3 != 0) {
        FReader.Finish(length);
        if (FInfo.FileColorType != 3) FReader.BenignError("invalid");
        else FReader.Error("invalid");
        return;
    }
    int count = static_cast<int>(length / 3);
    // Entries beyond 2^depth are read past, not kept: depth 2 with a 30-byte PLTE keeps 4 entries
    // and hands the other 18 bytes to Finish.
    const int most = FInfo.FileColorType == 3 ? (1 << FInfo.FileBitDepth) : 256;
    if (count > most) count = most;
    uint8_t entries[256 * 3];
    FReader.Read(entries, static_cast<size_t>(count) * 3);
    FReader.Finish(length - static_cast<uint32_t>(count) * 3);
    // An empty PLTE passes the length test above and fails here.
    if (count == 0) FHost.Error("Invalid palette");
    // The 768-byte table is counted only while no palette is held.
    if (!FInfo.HavePalette && !FMemory.Reserve(256 * 3)) FHost.Error("Out of memory");
    std::memset(FInfo.Palette, 0, sizeof FInfo.Palette);
    std::memcpy(FInfo.Palette, entries, static_cast<size_t>(count) * 3);
    FInfo.NumPalette = count;
    FInfo.HavePalette = true;
    if (FInfo.NumTrans > 0 || FInfo.HaveTrns) {
        // tRNS before PLTE is cancelled (its presence still counts as a duplicate later).
        FInfo.NumTrans = 0;
        FInfo.InfoNumTrans = 0;
        FReader.BenignError("tRNS must be after");
    }
    if (FInfo.HaveBackground) FReader.BenignError("bKGD must be after");
}

void TPngChunkHandlers::HandleTransparency(uint32_t length) {
    if (!FReader.Has(kHaveHeader)) FReader.Error("missing IHDR");
    if (FReader.Has(kHaveImageData)) {
        FReader.Finish(length);
        FReader.BenignError("out of place");
        return;
    }
    if (FInfo.HaveTrns) {
        FReader.Finish(length);
        FReader.BenignError("duplicate");
        return;
    }
    uint8_t table[256];
    if (FInfo.FileColorType == 0) {
        if (length != 2) {
            FReader.Finish(length);
            FReader.BenignError("invalid");
            return;
        }
        uint8_t b[2];
        FReader.Read(b, 2);
        FInfo.NumTrans = 1;
        FInfo.TransGray = BigEndian16(b);
    } else if (FInfo.FileColorType == 2) {
        if (length != 6) {
            FReader.Finish(length);
            FReader.BenignError("invalid");
            return;
        }
        uint8_t b[6];
        FReader.Read(b, 6);
        FInfo.NumTrans = 1;
        FInfo.TransRed = BigEndian16(b);
        FInfo.TransGreen = BigEndian16(b + 2);
        FInfo.TransBlue = BigEndian16(b + 4);
    } else if (FInfo.FileColorType == 3) {
        if (!FReader.Has(kHavePalette)) {
            FReader.Finish(length);
            FReader.BenignError("out of place");
            return;
        }
        if (length > static_cast<uint32_t>(FInfo.NumPalette) || length > 256 || length == 0) {
            FReader.Finish(length);
            FReader.BenignError("invalid");
            return;
        }
        FReader.Read(table, length);
        FInfo.NumTrans = static_cast<int>(length);
    } else {
        FReader.Finish(length);
        FReader.BenignError("invalid with alpha channel");
        return;
    }
    // When Finish reports true, the values read are discarded and NumTrans goes back to 0.
    if (FReader.Finish(0)) {
        FInfo.NumTrans = 0;
        return;
    }
    if (FInfo.FileColorType == 3) {
        // Only the palette case counts and fills the 256-byte alpha table; entries past NumTrans
        // are left zero.
        if (!FMemory.Reserve(256)) FHost.Error("Out of memory");
        std::memset(FInfo.TransAlpha, 0, sizeof FInfo.TransAlpha);
        std::memcpy(FInfo.TransAlpha, table, static_cast<size_t>(FInfo.NumTrans));
    } else if (FInfo.FileBitDepth < 16) {
        // Out-of-range samples only warn: at depth 4 the limit is 15, so a gray value of 20 is
        // kept with a warning.
        const unsigned most = (1u << FInfo.FileBitDepth) - 1;
        if ((FInfo.FileColorType == 0 && FInfo.TransGray > most) ||
            (FInfo.FileColorType == 2 && (FInfo.TransRed > most || FInfo.TransGreen > most || FInfo.TransBlue > most)))
            FHost.Warning("tRNS chunk has out-of-range samples for bit_depth");
    }
    FInfo.InfoNumTrans = FInfo.NumTrans == 0 ? 1 : FInfo.NumTrans;
    FInfo.HaveTrns = true;
}

void TPngChunkHandlers::HandleBackground(uint32_t length) {
    if (!FReader.Has(kHaveHeader)) FReader.Error("missing IHDR");
    if (FReader.Has(kHaveImageData) || (FInfo.FileColorType == 3 && !FReader.Has(kHavePalette))) {
        FReader.Finish(length);
        FReader.BenignError("out of place");
        return;
    }
    if (FInfo.HaveBackground) {
        FReader.Finish(length);
        FReader.BenignError("duplicate");
        return;
    }
    // Expected length: 1 for palette images, 6 for types with bit 2 set (2 and 6), 2 for gray and
    // gray with alpha.
    const uint32_t expected = FInfo.FileColorType == 3 ? 1 : ((FInfo.FileColorType & 2) != 0 ? 6 : 2);
    if (length != expected) {
        FReader.Finish(length);
        FReader.BenignError("invalid");
        return;
    }
    uint8_t b[6];
    FReader.Read(b, expected);
    if (FReader.Finish(0)) return;
    uint16_t red, green, blue;
    if (FInfo.FileColorType == 3) {
        if (FInfo.NumPalette != 0) {
            if (b[0] >= FInfo.NumPalette) {
                FReader.BenignError("invalid index");
                return;
            }
            // Palette bytes become the 16-bit color values unchanged, so index 2 takes palette
            // bytes 6 to 8.
            red = FInfo.Palette[b[0] * 3];
            green = FInfo.Palette[b[0] * 3 + 1];
            blue = FInfo.Palette[b[0] * 3 + 2];
        } else {
            red = green = blue = 0;
        }
    } else if ((FInfo.FileColorType & 2) == 0) {
        // Up to 8 bits, the high byte must be 0 and the value below 2^depth: depth 4 refuses
        // 0x0010 (16).
        if (FInfo.FileBitDepth <= 8 && (b[0] != 0 || b[1] >= (1u << FInfo.FileBitDepth))) {
            FReader.BenignError("invalid gray level");
            return;
        }
        red = green = blue = BigEndian16(b);
    } else {
        // Up to 8 bits, each sample's high byte must be 0; the low byte is not compared with the
        // depth.
        if (FInfo.FileBitDepth <= 8 && (b[0] != 0 || b[2] != 0 || b[4] != 0)) {
            FReader.BenignError("invalid color");
            return;
        }
        red = BigEndian16(b);
        green = BigEndian16(b + 2);
        blue = BigEndian16(b + 4);
    }
    FInfo.BackgroundRed = red;
    FInfo.BackgroundGreen = green;
    FInfo.BackgroundBlue = blue;
    FInfo.HaveBackground = true;
}

void TPngChunkHandlers::HandlePhysical(uint32_t length) {
    if (!FReader.Has(kHaveHeader)) FReader.Error("missing IHDR");
    if (FReader.Has(kHaveImageData)) {
        FReader.Finish(length);
        FReader.BenignError("out of place");
        return;
    }
    if (FInfo.HavePhys) {
        FReader.Finish(length);
        FReader.BenignError("duplicate");
        return;
    }
    if (length != 9) {
        FReader.Finish(length);
        FReader.BenignError("invalid");
        return;
    }
    uint8_t b[9];
    FReader.Read(b, 9);
    if (FReader.Finish(0)) return;
    FInfo.PhysX = BigEndian32(b);
    FInfo.PhysY = BigEndian32(b + 4);
    FInfo.PhysUnit = b[8];
    FInfo.HavePhys = true;
}

// libpng's reusable chunk buffer: it only grows (freed and allocated anew), and a failed
// allocation drops the chunk. The data itself is kept in FChunk.
bool TPngChunkHandlers::ReadIntoBuffer(uint32_t length, size_t extra) {
    const size_t wanted = size_t{length} + extra;
    if (!FMemory.GrowReadBuffer(wanted)) return false;
    // The counted buffer only grows, but FChunk is resized to this chunk alone, so its size is
    // always the length plus the extra byte.
    FChunk.resize(wanted);
    return true;
}

bool TPngChunkHandlers::AddText(int compression, const char* key, const char* language, const char* translated,
                                const char* text, size_t textLength) {
    if (FInfo.Texts.size() >= FTextCapacity) {
        // Grows to the next multiple of 8 with room for one more plus 8: from 0 entries to 8, from
        // 8 to 16.
        const size_t capacity = (FInfo.Texts.size() + 1 + 8) & ~size_t{7};
        // The array is reallocated: old and new are held together for a moment.
        const size_t oldBytes = FTextCapacity * kTextEntryBytes, newBytes = capacity * kTextEntryBytes;
        if (!FMemory.Reserve(newBytes)) {
            FReader.Warning("too many text chunks");
            return false;
        }
        FMemory.Give(oldBytes);
        FTextCapacity = capacity;
    }
    // An empty text is stored uncompressed: iTXt kinds become 1, while tEXt and zTXt become -1.
    if (text == nullptr || text[0] == '\0') {
        textLength = 0;
        if (compression > 0) compression = 1;
        else compression = -1;
    } else {
        // The length is taken anew with strlen, so a text ends at its first zero byte, whatever
        // textLength said.
        textLength = std::strlen(text);
    }
    const size_t keyLength = std::strlen(key);
    const size_t languageLength = compression > 0 && language ? std::strlen(language) : 0;
    const size_t translatedLength = compression > 0 && translated ? std::strlen(translated) : 0;
    // If the strings cannot be reserved, the text is lost while the array growth above stays
    // counted.
    if (!FMemory.Reserve(keyLength + textLength + languageLength + translatedLength + 4)) {
        FReader.Warning("text chunk: out of memory");
        return false;
    }
    TPngTextEntry entry;
    entry.Compression = compression;
    entry.Key.assign(key, keyLength);
    if (textLength > 0) entry.Text.assign(text, textLength);
    FInfo.Texts.push_back(std::move(entry));
    return true;
}

// What the text handlers share, in libpng's order: the cache and order checks, the chunk read into
// the buffer (tEXt and iTXt keep a byte for a terminator and warn when it cannot be had) and its
// CRC. False when the chunk is not there to interpret.
bool TPngChunkHandlers::ReadTextChunk(uint32_t length, TTextBuffer buffer) {
    // The cache count comes before the IHDR check, so a text chunk skipped for a full cache never
    // fails for a missing IHDR.
    if (SkipForFullCache(length)) return false;
    if (!FReader.Has(kHaveHeader)) FReader.Error("missing IHDR");
    if (FReader.Has(kHaveImageData)) FReader.Mark(kAfterImageData);
    const bool terminated = buffer == TTextBuffer::TerminatedWithWarning;
    // With no buffer the chunk is skipped; tEXt and iTXt warn first, then every kind gives a
    // benign error.
    if (!ReadIntoBuffer(length, terminated ? 1 : 0)) {
        if (terminated) FReader.Warning("insufficient memory to read chunk");
        FReader.Finish(length);
        FReader.BenignError("out of memory");
        return false;
    }
    FReader.Read(FChunk.data(), length);
    // False when Finish reports true, so such a chunk is not interpreted.
    return !FReader.Finish(0);
}

void TPngChunkHandlers::HandleText(uint32_t length) {
    if (!ReadTextChunk(length, TTextBuffer::TerminatedWithWarning)) return;
    // The extra byte ReadIntoBuffer kept makes the keyword and text strings end inside FChunk.
    FChunk[length] = 0;
    const char* key = reinterpret_cast<const char*>(FChunk.data());
    const char* text = key + std::strlen(key);
    // No zero in the chunk means no text, since text then points at the terminator; with
    // "Title\0Hi" (8 bytes) the key is Title and the text starts at byte 6.
    if (text != key + length) ++text;
    if (!AddText(-1, key, nullptr, nullptr, text, std::strlen(text)))
        FHost.Warning("Insufficient memory to process text chunk");
}

// png_decompress_chunk: the compressed part after `prefix` bytes, inflated by zlib exactly as libpng
// drives it (so the same streams are accepted), at most the chunk limit less prefix and terminator.
// Returns zlib's final code; Z_STREAM_END with the text in `text`.
int TPngChunkHandlers::DecompressText(uint32_t length, uint32_t prefix, std::vector<uint8_t>& text,
                                      const char*& message) {
    // Output may reach the chunk allocation limit less the prefix and one terminator byte; a
    // prefix that leaves no room fails as a memory error.
    size_t limit = pnglimits::kChunkMallocMax;
    if (limit < size_t{prefix} + 1) {
        message = "insufficient memory";
        return Z_MEM_ERROR;
    }
    limit -= size_t{prefix} + 1;
    if (!FMemory.ClaimZlibForText()) {
        message = "insufficient memory";
        return Z_MEM_ERROR;
    }
    z_stream stream{};
    // Window bits 0 make zlib take the window size from the stream's own header.
    if (inflateInit2(&stream, 0) != Z_OK) {
        message = "insufficient memory";
        return Z_MEM_ERROR;
    }
    // Ends the inflate state on every return below.
    struct TEnd {
        z_stream& s;
        ~TEnd() { inflateEnd(&s); }
    } end{stream};

    text.clear();
    const uint8_t* input = FChunk.data() + prefix;
    size_t inputLeft = length - prefix;
    size_t outputLeft = limit;
    uint8_t local[kInflateBufferBytes];
    bool started = false;
    int result;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = 0;
    stream.avail_out = 0;
    do {
        // Each pass takes back what zlib left unused and hands out again up to UINT_MAX input
        // bytes and 1024 output bytes, the output counted against the limit.
        inputLeft += stream.avail_in;
        const size_t inPart = std::min<size_t>(inputLeft, UINT_MAX);
        inputLeft -= inPart;
        stream.avail_in = static_cast<uInt>(inPart);
        outputLeft += stream.avail_out;
        const size_t outPart = std::min(outputLeft, sizeof local);
        outputLeft -= outPart;
        stream.next_out = local;
        stream.avail_out = static_cast<uInt>(outPart);
        if (!started && stream.avail_in > 0) {
            // A zlib header byte with a window code above 7 is refused before zlib reads it, with
            // libpng's own message.
            if ((*stream.next_in >> 4) > 7) {
                message = "invalid window size (libpng)";
                return Z_DATA_ERROR;
            }
            started = true;
        }
        // Z_FINISH comes once the limit is spent: with limit 1500 the passes offer 1024 then 476
        // bytes, and a longer text ends with Z_BUF_ERROR, reported as truncated.
        result = inflate(&stream, outputLeft > 0 ? Z_NO_FLUSH : Z_FINISH);
        text.insert(text.end(), local, local + (outPart - stream.avail_out));
    } while (result == Z_OK);
    switch (result) {
    case Z_STREAM_END: message = ""; break;
    case Z_BUF_ERROR: message = "truncated"; break;
    case Z_MEM_ERROR: message = "insufficient memory"; break;
    case Z_NEED_DICT: message = "missing LZ dictionary"; break;
    default: message = stream.msg != nullptr ? stream.msg : "damaged LZ stream"; break;
    }
    if (result != Z_STREAM_END) return result;

    // libpng then holds the chunk and the inflated text together, keeping the latter as its buffer.
    const size_t textBuffer = size_t{prefix} + text.size() + 1;
    // The buffer size counts prefix, text and terminator: a 10-byte prefix and 100 text bytes
    // reserve 111 before the old buffer is given back.
    if (!FMemory.Reserve(textBuffer)) {
        message = "insufficient memory";
        return Z_MEM_ERROR;
    }
    FMemory.ReplaceReadBuffer(textBuffer);
    // Input after the stream's end only draws a benign error; the text is still kept.
    if (stream.avail_in + inputLeft != 0) FReader.BenignError("extra compressed data");
    return Z_STREAM_END;
}

void TPngChunkHandlers::HandleCompressedText(uint32_t length) {
    if (!ReadTextChunk(length, TTextBuffer::Exact)) return;
    uint32_t keyLength = 0;
    while (keyLength < length && FChunk[keyLength] != 0) ++keyLength;
    const char* message = nullptr;
    if (keyLength > kMaxKeywordLength || keyLength < 1) {
        message = "bad keyword";
    } else if (keyLength + 3 > length) {
        message = "truncated";
    } else if (FChunk[keyLength + 1] != 0) {
        message = "unknown compression type";
    } else {
        std::vector<uint8_t> text;
        if (DecompressText(length, keyLength + 2, text, message) == Z_STREAM_END) {
            // The added zero makes the buffer a string; size - 1 is the text's length.
            text.push_back(0);
            const std::string key(reinterpret_cast<const char*>(FChunk.data()), keyLength);
            if (!AddText(0, key.c_str(), nullptr, nullptr, reinterpret_cast<const char*>(text.data()), text.size() - 1))
                message = "insufficient memory";
            else message = nullptr;
        }
    }
    // Every zTXt failure is a benign error, and the text is not added.
    if (message != nullptr) FReader.BenignError(message);
}

void TPngChunkHandlers::HandleInternationalText(uint32_t length) {
    if (!ReadTextChunk(length, TTextBuffer::TerminatedWithWarning)) return;
    uint32_t prefix = 0;
    while (prefix < length && FChunk[prefix] != 0) ++prefix;
    const char* message = nullptr;
    if (prefix > kMaxKeywordLength || prefix < 1) {
        message = "bad keyword";
    } else if (prefix + 5 > length) {
        message = "truncated";
    } else if (FChunk[prefix + 1] == 0 || (FChunk[prefix + 1] == 1 && FChunk[prefix + 2] == 0)) {
        const bool compressed = FChunk[prefix + 1] != 0;
        const uint32_t keyLength = prefix;
        prefix += 3;
        const uint32_t languageOffset = prefix;
        while (prefix < length && FChunk[prefix] != 0) ++prefix;
        const uint32_t translatedOffset = ++prefix;
        while (prefix < length && FChunk[prefix] != 0) ++prefix;
        // A field without a zero runs to the chunk's end, so prefix can pass length by up to 2.
        ++prefix;
        std::vector<uint8_t> text;
        bool haveText = false;
        // Uncompressed text may be empty (prefix equal to length); compressed text needs at least
        // one byte.
        if (!compressed && prefix <= length) {
            text.assign(FChunk.begin() + prefix, FChunk.begin() + length);
            haveText = true;
        } else if (compressed && prefix < length) {
            haveText = DecompressText(length, prefix, text, message) == Z_STREAM_END;
        } else {
            message = "truncated";
        }
        if (haveText) {
            text.push_back(0);
            // The language and translated keyword stop at their terminators or at the chunk's end.
            auto field = [&](uint32_t offset) {
                std::string value;
                for (uint32_t i = offset; i < length && FChunk[i] != 0; ++i) value += static_cast<char>(FChunk[i]);
                return value;
            };
            const std::string key(reinterpret_cast<const char*>(FChunk.data()), keyLength);
            const std::string language = field(languageOffset), translated = field(translatedOffset);
            // Compression 2 marks a compressed iTXt and 1 an uncompressed one, the kinds AddText
            // treats as iTXt.
            if (!AddText(compressed ? 2 : 1, key.c_str(), language.c_str(), translated.c_str(),
                         reinterpret_cast<const char*>(text.data()), text.size() - 1))
                message = "insufficient memory";
        }
    } else {
        message = "bad compression info";
    }
    if (message != nullptr) FReader.BenignError(message);
}

void TPngChunkHandlers::HandleSuggestedPalette(uint32_t length) {
    if (SkipForFullCache(length)) return;
    HandleOtherAncillary(length);
}

// Chunks whose content the viewer never asks for: checked for position and CRC as libpng does,
// every other complaint of libpng's about them is a warning.
void TPngChunkHandlers::HandleOtherAncillary(uint32_t length) {
    if (!FReader.Has(kHaveHeader)) FReader.Error("missing IHDR");
    // Of these chunks, only tIME after image data marks the image data as over.
    if (FReader.Has(kHaveImageData) && (FReader.Name() == ktIME)) FReader.Mark(kAfterImageData);
    FReader.Finish(length);
}

void TPngChunkHandlers::HandleUnknown(uint32_t length) {
    FReader.Finish(length);
    // An unknown critical chunk fails only after its data has been read past; an unknown ancillary
    // one is skipped without a word.
    if (!IsAncillary(FReader.Name())) FReader.Error("unhandled critical chunk");
}

}  // namespace fastpng
