#include "fastpng/png_stream_decoder.h"

#include "fastpng/row_filters.h"

#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/framework/checked_size.h"
#include "png/libpng_limits.h"

namespace fastpng {

namespace {

constexpr uint32_t ChunkName(const char (&n)[5]) {
    return (uint32_t(uint8_t(n[0])) << 24) | (uint32_t(uint8_t(n[1])) << 16) | (uint32_t(uint8_t(n[2])) << 8) |
           uint32_t(uint8_t(n[3]));
}
constexpr uint32_t kIHDR = ChunkName("IHDR"), kIDAT = ChunkName("IDAT"), kIEND = ChunkName("IEND"),
                   kPLTE = ChunkName("PLTE"), kbKGD = ChunkName("bKGD"), kcHRM = ChunkName("cHRM"),
                   kgAMA = ChunkName("gAMA"), khIST = ChunkName("hIST"), koFFs = ChunkName("oFFs"),
                   kpCAL = ChunkName("pCAL"), ksCAL = ChunkName("sCAL"), kpHYs = ChunkName("pHYs"),
                   ksBIT = ChunkName("sBIT"), ksRGB = ChunkName("sRGB"), kiCCP = ChunkName("iCCP"),
                   ksPLT = ChunkName("sPLT"), ktEXt = ChunkName("tEXt"), ktIME = ChunkName("tIME"),
                   ktRNS = ChunkName("tRNS"), kzTXt = ChunkName("zTXt"), kiTXt = ChunkName("iTXt"),
                   keXIf = ChunkName("eXIf");

// libpng's mode bits, kept under the same meanings.
constexpr uint32_t kHaveHeader = 0x01, kHavePalette = 0x02, kHaveImageData = 0x04, kAfterImageData = 0x08,
                   kHaveEnd = 0x10, kHaveChunkAfterImageData = 0x2000;

constexpr uint32_t kMaxUint31 = 0x7FFFFFFFu;
// libpng reads the image data in portions of this size (PNG_IDAT_READ_SIZE); reading the same
// portions keeps the points where the stream is judged the same.
constexpr size_t kIdatSliceBytes = 8192;
// zlib's output portion when libpng checks the stream's end (PNG_INFLATE_BUF_SIZE).
constexpr size_t kInflateBufferBytes = 1024;
constexpr size_t kTextEntryBytes = 56;  // sizeof(png_text) on LP64
// What libpng holds before any chunk (read and info structures), and zlib's inflate state and
// window when a compressed text claims the stream: approximations of libpng's own counts.
constexpr size_t kFixedStructureBytes = 2048;
constexpr size_t kZlibStateBytes = 7160;
constexpr size_t kZlibWindowBytes = 32768;
constexpr int kMaxKeywordLength = 79;
// Pictures whose filtered data is at most this size inflate through zlib (see idat_inflater.h).
#ifdef FASTPNG_SMALL_STREAM_BYTES
constexpr size_t kSmallStreamBytes = FASTPNG_SMALL_STREAM_BYTES;
#else
constexpr size_t kSmallStreamBytes = 64 * 1024;
#endif

constexpr int kPassStartColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t kPassStartRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint32_t kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool IsAncillary(uint32_t name) { return ((name >> 29) & 1) != 0; }
bool IsNonAlpha(int c) { return c < 65 || c > 122 || (c > 90 && c < 97); }

int ChannelsOf(int colorType) {
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

size_t RowBytesOf(size_t pixelBits, size_t width) {
    return pixelBits >= 8 ? width * (pixelBits / 8) : (width * pixelBits + 7) / 8;
}

uint32_t PassWidth(uint32_t width, int pass) {
    return (width + kPassColumnStep[pass] - 1 - kPassStartColumn[pass]) / kPassColumnStep[pass];
}

}  // namespace

TPngStreamDecoder::TPngStreamDecoder(const THostCallbacks& host)
    : FHost(host), FCacheLeft(pnglimits::kChunkCacheMax) {
    FBudgetUsed = kFixedStructureBytes;
}

TPngStreamDecoder::~TPngStreamDecoder() = default;

// ---- Budget ------------------------------------------------------------------------------------

bool TPngStreamDecoder::Reserve(size_t bytes) {
    if (bytes > pnglimits::kMemoryBudget - FBudgetUsed) return false;
    FBudgetUsed += bytes;
    return true;
}

void TPngStreamDecoder::Give(size_t bytes) { FBudgetUsed -= std::min(bytes, FBudgetUsed); }

// ---- Messages and chunk reading -------------------------------------------------------------------

namespace {
// "<chunk>: <message>", with characters outside A-Z/a-z of the name as [XX], as libpng words it.
std::string ChunkMessage(uint32_t name, const char* message) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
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

void TPngStreamDecoder::ChunkError(const char* message) const {
    std::string text;
    try {
        text = ChunkMessage(FChunkName, message);
    } catch (const std::bad_alloc&) {
        FHost.Error(message);
    }
    FHost.Error(text.c_str());
}

void TPngStreamDecoder::ChunkWarning(const char* message) const {
    std::string text;
    try {
        text = ChunkMessage(FChunkName, message);
    } catch (const std::bad_alloc&) {
        FHost.Warning(message);
        return;
    }
    FHost.Warning(text.c_str());
}

void TPngStreamDecoder::ReadSignature() {
    uint8_t signature[8];
    FHost.Read(signature, 8);
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (std::memcmp(signature, kSignature, 8) != 0) {
        if (std::memcmp(signature, kSignature, 4) != 0) FHost.Error("Not a PNG file");
        FHost.Error("PNG file corrupted by ASCII conversion");
    }
}

uint32_t TPngStreamDecoder::ReadChunkHeader() {
    uint8_t header[8];
    FHost.Read(header, 8);
    const uint32_t length = BigEndian32(header);
    if (length > kMaxUint31) FHost.Error("PNG unsigned integer out of range");
    FChunkName = BigEndian32(header + 4);
    FCrc = crc32_gzip_refl(0, header + 4, 4);
    for (int shift = 0; shift < 32; shift += 8)
        if (IsNonAlpha(static_cast<int>((FChunkName >> shift) & 0xFF))) ChunkError("invalid chunk type");

    // libpng's length limit: the chunk allocation limit, or for IDAT what the picture could need.
    uint64_t limit = pnglimits::kChunkMallocMax;
    if (FChunkName == kIDAT) {
        const uint64_t rowFactor = uint64_t(FInfo.Width) * uint64_t(FFileChannels) * (FFileBitDepth > 8 ? 2 : 1) + 1 +
                                   (FInterlaced ? 6 : 0);
        uint64_t idatLimit;
        if (FInfo.Height > UINT32_MAX / rowFactor) idatLimit = kMaxUint31;
        else idatLimit = uint64_t(FInfo.Height) * rowFactor;
        const uint64_t factor = std::min<uint64_t>(rowFactor, 32566);
        idatLimit += 6 + 5 * (idatLimit / factor + 1);
        idatLimit = std::min<uint64_t>(idatLimit, kMaxUint31);
        limit = std::max(limit, idatLimit);
    }
    if (length > limit) ChunkError("chunk data is too large");
    return length;
}

void TPngStreamDecoder::CrcRead(uint8_t* data, size_t length) {
    if (length == 0) return;
    FHost.Read(data, length);
    FCrc = crc32_gzip_refl(FCrc, data, length);
}

bool TPngStreamDecoder::CrcFinish(uint32_t skip) {
    uint8_t buffer[1024];
    while (skip > 0) {
        const uint32_t part = std::min<uint32_t>(skip, sizeof buffer);
        CrcRead(buffer, part);
        skip -= part;
    }
    uint8_t stored[4];
    FHost.Read(stored, 4);
    if (BigEndian32(stored) != FCrc) {
        // A damaged ancillary chunk is dropped with a warning; a damaged critical one ends the read.
        if (IsAncillary(FChunkName)) {
            ChunkWarning("CRC error");
            return true;
        }
        ChunkError("CRC error");
    }
    return false;
}

// libpng's count of cached ancillary chunks (texts and suggested palettes): the chunk that brings
// it down to 1 is dropped with a warning, every later one silently.
bool TPngStreamDecoder::SkipForFullCache(uint32_t length) {
    if (FCacheLeft == 0) return false;
    if (FCacheLeft == 1) {
        CrcFinish(length);
        return true;
    }
    if (--FCacheLeft == 1) {
        CrcFinish(length);
        ChunkBenignError("no space in chunk cache");
        return true;
    }
    return false;
}

// ---- Reading the information ------------------------------------------------------------------------

void TPngStreamDecoder::ReadInfo() {
    if (!FSignatureRead) {
        ReadSignature();
        FSignatureRead = true;
    }
    for (;;) {
        const uint32_t length = ReadChunkHeader();
        const uint32_t name = FChunkName;
        if (name == kIDAT) {
            if ((FMode & kHaveHeader) == 0) ChunkError("Missing IHDR before IDAT");
            if (FFileColorType == 3 && (FMode & kHavePalette) == 0) ChunkError("Missing PLTE before IDAT");
            if ((FMode & kAfterImageData) != 0) ChunkBenignError("Too many IDATs found");
            FMode |= kHaveImageData;
        } else if ((FMode & kHaveImageData) != 0) {
            FMode |= kHaveChunkAfterImageData | kAfterImageData;
        }
        if (name == kIHDR) {
            HandleHeader(length);
        } else if (name == kIEND) {
            HandleEnd(length);
        } else if (name == kPLTE) {
            HandlePalette(length);
        } else if (name == kIDAT) {
            FIdatLeft = length;
            break;
        } else {
            DispatchAncillary(length);
        }
    }
}

void TPngStreamDecoder::DispatchAncillary(uint32_t length) {
    const uint32_t name = FChunkName;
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

void TPngStreamDecoder::HandleHeader(uint32_t length) {
    if ((FMode & kHaveHeader) != 0) ChunkError("out of place");
    if (length != 13) ChunkError("invalid");
    FMode |= kHaveHeader;
    uint8_t b[13];
    CrcRead(b, 13);
    CrcFinish(0);
    const uint32_t width = BigEndian32(b), height = BigEndian32(b + 4);
    if (width > kMaxUint31 || height > kMaxUint31) FHost.Error("PNG unsigned integer out of range");
    const int depth = b[8], colorType = b[9], compression = b[10], filter = b[11], interlace = b[12];

    FInfo = TPngHeaderInfo{width, height, depth, colorType, interlace, compression, filter};
    FFileColorType = colorType;
    FFileBitDepth = depth;
    FFileChannels = ChannelsOf(colorType);
    FInfoChannels = FFileChannels;
    FInterlaced = interlace != 0;

    bool error = false;
    auto problem = [&](const char* message) {
        FHost.Warning(message);
        error = true;
    };
    if (width == 0) problem("Image width is zero in IHDR");
    if (width > pnglimits::kMaxWidth) problem("Image width exceeds user limit in IHDR");
    if (height == 0) problem("Image height is zero in IHDR");
    if (height > pnglimits::kMaxHeight) problem("Image height exceeds user limit in IHDR");
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) problem("Invalid bit depth in IHDR");
    if (colorType == 1 || colorType == 5 || colorType > 6) problem("Invalid color type in IHDR");
    if ((colorType == 3 && depth > 8) || ((colorType == 2 || colorType == 4 || colorType == 6) && depth < 8))
        problem("Invalid color type/bit depth combination in IHDR");
    if (interlace >= 2) problem("Unknown interlace method in IHDR");
    if (compression != 0) problem("Unknown compression method in IHDR");
    if (filter != 0) problem("Unknown filter method in IHDR");
    if (error) FHost.Error("Invalid IHDR data");
}

void TPngStreamDecoder::HandleEnd(uint32_t length) {
    if ((FMode & kHaveHeader) == 0 || (FMode & kHaveImageData) == 0) ChunkError("out of place");
    FMode |= kAfterImageData | kHaveEnd;
    CrcFinish(length);
    if (length != 0) ChunkBenignError("invalid");
}

void TPngStreamDecoder::HandlePalette(uint32_t length) {
    if ((FMode & kHaveHeader) == 0) ChunkError("missing IHDR");
    if ((FMode & kHavePalette) != 0) ChunkError("duplicate");
    if ((FMode & kHaveImageData) != 0) {
        CrcFinish(length);
        ChunkBenignError("out of place");
        return;
    }
    FMode |= kHavePalette;
    if ((FFileColorType & 2) == 0) {
        CrcFinish(length);
        ChunkBenignError("ignored in grayscale PNG");
        return;
    }
    if (length > 3 * 256 || length % 3 != 0) {
        CrcFinish(length);
        if (FFileColorType != 3) ChunkBenignError("invalid");
        else ChunkError("invalid");
        return;
    }
    int count = static_cast<int>(length / 3);
    const int most = FFileColorType == 3 ? (1 << FFileBitDepth) : 256;
    if (count > most) count = most;
    uint8_t entries[256 * 3];
    CrcRead(entries, static_cast<size_t>(count) * 3);
    CrcFinish(length - static_cast<uint32_t>(count) * 3);
    if (count == 0) FHost.Error("Invalid palette");
    if (!FHavePalette && !Reserve(256 * 3)) FHost.Error("Out of memory");
    std::memset(FPalette, 0, sizeof FPalette);
    std::memcpy(FPalette, entries, static_cast<size_t>(count) * 3);
    FNumPalette = count;
    FHavePalette = true;
    if (FNumTrans > 0 || FHaveTrns) {
        // tRNS before PLTE is cancelled (its presence still counts as a duplicate later).
        FNumTrans = 0;
        FInfoNumTrans = 0;
        ChunkBenignError("tRNS must be after");
    }
    if (FHaveBackground) ChunkBenignError("bKGD must be after");
}

void TPngStreamDecoder::HandleTransparency(uint32_t length) {
    if ((FMode & kHaveHeader) == 0) ChunkError("missing IHDR");
    if ((FMode & kHaveImageData) != 0) {
        CrcFinish(length);
        ChunkBenignError("out of place");
        return;
    }
    if (FHaveTrns) {
        CrcFinish(length);
        ChunkBenignError("duplicate");
        return;
    }
    uint8_t table[256];
    if (FFileColorType == 0) {
        if (length != 2) {
            CrcFinish(length);
            ChunkBenignError("invalid");
            return;
        }
        uint8_t b[2];
        CrcRead(b, 2);
        FNumTrans = 1;
        FTransGray = BigEndian16(b);
    } else if (FFileColorType == 2) {
        if (length != 6) {
            CrcFinish(length);
            ChunkBenignError("invalid");
            return;
        }
        uint8_t b[6];
        CrcRead(b, 6);
        FNumTrans = 1;
        FTransRed = BigEndian16(b);
        FTransGreen = BigEndian16(b + 2);
        FTransBlue = BigEndian16(b + 4);
    } else if (FFileColorType == 3) {
        if ((FMode & kHavePalette) == 0) {
            CrcFinish(length);
            ChunkBenignError("out of place");
            return;
        }
        if (length > static_cast<uint32_t>(FNumPalette) || length > 256 || length == 0) {
            CrcFinish(length);
            ChunkBenignError("invalid");
            return;
        }
        CrcRead(table, length);
        FNumTrans = static_cast<int>(length);
    } else {
        CrcFinish(length);
        ChunkBenignError("invalid with alpha channel");
        return;
    }
    if (CrcFinish(0)) {
        FNumTrans = 0;
        return;
    }
    if (FFileColorType == 3) {
        if (!Reserve(256)) FHost.Error("Out of memory");
        std::memset(FTransAlpha, 0, sizeof FTransAlpha);
        std::memcpy(FTransAlpha, table, static_cast<size_t>(FNumTrans));
    } else if (FFileBitDepth < 16) {
        const unsigned most = (1u << FFileBitDepth) - 1;
        if ((FFileColorType == 0 && FTransGray > most) ||
            (FFileColorType == 2 && (FTransRed > most || FTransGreen > most || FTransBlue > most)))
            FHost.Warning("tRNS chunk has out-of-range samples for bit_depth");
    }
    FInfoNumTrans = FNumTrans == 0 ? 1 : FNumTrans;
    FHaveTrns = true;
}

void TPngStreamDecoder::HandleBackground(uint32_t length) {
    if ((FMode & kHaveHeader) == 0) ChunkError("missing IHDR");
    if ((FMode & kHaveImageData) != 0 || (FFileColorType == 3 && (FMode & kHavePalette) == 0)) {
        CrcFinish(length);
        ChunkBenignError("out of place");
        return;
    }
    if (FHaveBackground) {
        CrcFinish(length);
        ChunkBenignError("duplicate");
        return;
    }
    const uint32_t expected = FFileColorType == 3 ? 1 : ((FFileColorType & 2) != 0 ? 6 : 2);
    if (length != expected) {
        CrcFinish(length);
        ChunkBenignError("invalid");
        return;
    }
    uint8_t b[6];
    CrcRead(b, expected);
    if (CrcFinish(0)) return;
    uint16_t red, green, blue;
    if (FFileColorType == 3) {
        if (FNumPalette != 0) {
            if (b[0] >= FNumPalette) {
                ChunkBenignError("invalid index");
                return;
            }
            red = FPalette[b[0] * 3];
            green = FPalette[b[0] * 3 + 1];
            blue = FPalette[b[0] * 3 + 2];
        } else {
            red = green = blue = 0;
        }
    } else if ((FFileColorType & 2) == 0) {
        if (FFileBitDepth <= 8 && (b[0] != 0 || b[1] >= (1u << FFileBitDepth))) {
            ChunkBenignError("invalid gray level");
            return;
        }
        red = green = blue = BigEndian16(b);
    } else {
        if (FFileBitDepth <= 8 && (b[0] != 0 || b[2] != 0 || b[4] != 0)) {
            ChunkBenignError("invalid color");
            return;
        }
        red = BigEndian16(b);
        green = BigEndian16(b + 2);
        blue = BigEndian16(b + 4);
    }
    FBackgroundRed = red;
    FBackgroundGreen = green;
    FBackgroundBlue = blue;
    FHaveBackground = true;
}

void TPngStreamDecoder::HandlePhysical(uint32_t length) {
    if ((FMode & kHaveHeader) == 0) ChunkError("missing IHDR");
    if ((FMode & kHaveImageData) != 0) {
        CrcFinish(length);
        ChunkBenignError("out of place");
        return;
    }
    if (FHavePhys) {
        CrcFinish(length);
        ChunkBenignError("duplicate");
        return;
    }
    if (length != 9) {
        CrcFinish(length);
        ChunkBenignError("invalid");
        return;
    }
    uint8_t b[9];
    CrcRead(b, 9);
    if (CrcFinish(0)) return;
    FPhysX = BigEndian32(b);
    FPhysY = BigEndian32(b + 4);
    FPhysUnit = b[8];
    FHavePhys = true;
}

// libpng's reusable chunk buffer: it only grows (freed and allocated anew), and a failed
// allocation drops the chunk. The data itself is kept in FChunk.
bool TPngStreamDecoder::ReadIntoBuffer(uint32_t length, size_t extra) {
    const size_t wanted = size_t{length} + extra;
    if (wanted > FReadBufferBytes) {
        Give(FReadBufferBytes);
        FReadBufferBytes = 0;
        if (!Reserve(wanted)) return false;
        FReadBufferBytes = wanted;
    }
    FChunk.resize(wanted);
    return true;
}

bool TPngStreamDecoder::AddText(int compression, const char* key, const char* language, const char* translated,
                                const char* text, size_t textLength) {
    if (FTexts.size() >= FTextCapacity) {
        const size_t capacity = (FTexts.size() + 1 + 8) & ~size_t{7};
        // The array is reallocated: old and new are held together for a moment.
        const size_t oldBytes = FTextCapacity * kTextEntryBytes, newBytes = capacity * kTextEntryBytes;
        if (!Reserve(newBytes)) {
            FHost.Warning(ChunkMessage(FChunkName, "too many text chunks").c_str());
            return false;
        }
        Give(oldBytes);
        FTextCapacity = capacity;
    }
    if (text == nullptr || text[0] == '\0') {
        textLength = 0;
        if (compression > 0) compression = 1;
        else compression = -1;
    } else {
        textLength = std::strlen(text);
    }
    const size_t keyLength = std::strlen(key);
    const size_t languageLength = compression > 0 && language ? std::strlen(language) : 0;
    const size_t translatedLength = compression > 0 && translated ? std::strlen(translated) : 0;
    if (!Reserve(keyLength + textLength + languageLength + translatedLength + 4)) {
        FHost.Warning(ChunkMessage(FChunkName, "text chunk: out of memory").c_str());
        return false;
    }
    TPngTextEntry entry;
    entry.Compression = compression;
    entry.Key.assign(key, keyLength);
    if (textLength > 0) entry.Text.assign(text, textLength);
    FTexts.push_back(std::move(entry));
    return true;
}

void TPngStreamDecoder::HandleText(uint32_t length) {
    if (SkipForFullCache(length)) return;
    if ((FMode & kHaveHeader) == 0) ChunkError("missing IHDR");
    if ((FMode & kHaveImageData) != 0) FMode |= kAfterImageData;
    if (!ReadIntoBuffer(length, 1)) {
        ChunkWarning("insufficient memory to read chunk");
        CrcFinish(length);
        ChunkBenignError("out of memory");
        return;
    }
    CrcRead(FChunk.data(), length);
    if (CrcFinish(0)) return;
    FChunk[length] = 0;
    const char* key = reinterpret_cast<const char*>(FChunk.data());
    const char* text = key + std::strlen(key);
    if (text != key + length) ++text;
    if (!AddText(-1, key, nullptr, nullptr, text, std::strlen(text)))
        FHost.Warning("Insufficient memory to process text chunk");
}

// png_decompress_chunk: the compressed part after `prefix` bytes, inflated by zlib exactly as libpng
// drives it (so the same streams are accepted), at most the chunk limit less prefix and terminator.
// Returns zlib's final code; Z_STREAM_END with the text in `text`.
int TPngStreamDecoder::DecompressText(uint32_t length, uint32_t prefix, std::vector<uint8_t>& text,
                                      const char*& message) {
    size_t limit = pnglimits::kChunkMallocMax;
    if (limit < size_t{prefix} + 1) {
        message = "insufficient memory";
        return Z_MEM_ERROR;
    }
    limit -= size_t{prefix} + 1;
    if (!FTextZlibClaimed) {
        if (!Reserve(kZlibStateBytes + kZlibWindowBytes)) {
            message = "insufficient memory";
            return Z_MEM_ERROR;
        }
        FTextZlibClaimed = true;
    }
    z_stream stream{};
    if (inflateInit2(&stream, 0) != Z_OK) {
        message = "insufficient memory";
        return Z_MEM_ERROR;
    }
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
            if ((*stream.next_in >> 4) > 7) {
                message = "invalid window size (libpng)";
                return Z_DATA_ERROR;
            }
            started = true;
        }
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
    if (!Reserve(textBuffer)) {
        message = "insufficient memory";
        return Z_MEM_ERROR;
    }
    Give(FReadBufferBytes);
    FReadBufferBytes = textBuffer;
    if (stream.avail_in + inputLeft != 0) ChunkBenignError("extra compressed data");
    return Z_STREAM_END;
}

void TPngStreamDecoder::HandleCompressedText(uint32_t length) {
    if (SkipForFullCache(length)) return;
    if ((FMode & kHaveHeader) == 0) ChunkError("missing IHDR");
    if ((FMode & kHaveImageData) != 0) FMode |= kAfterImageData;
    if (!ReadIntoBuffer(length, 0)) {
        CrcFinish(length);
        ChunkBenignError("out of memory");
        return;
    }
    CrcRead(FChunk.data(), length);
    if (CrcFinish(0)) return;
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
            text.push_back(0);
            const std::string key(reinterpret_cast<const char*>(FChunk.data()), keyLength);
            if (!AddText(0, key.c_str(), nullptr, nullptr, reinterpret_cast<const char*>(text.data()), text.size() - 1))
                message = "insufficient memory";
            else message = nullptr;
        }
    }
    if (message != nullptr) ChunkBenignError(message);
}

void TPngStreamDecoder::HandleInternationalText(uint32_t length) {
    if (SkipForFullCache(length)) return;
    if ((FMode & kHaveHeader) == 0) ChunkError("missing IHDR");
    if ((FMode & kHaveImageData) != 0) FMode |= kAfterImageData;
    if (!ReadIntoBuffer(length, 1)) {
        ChunkWarning("insufficient memory to read chunk");
        CrcFinish(length);
        ChunkBenignError("out of memory");
        return;
    }
    CrcRead(FChunk.data(), length);
    if (CrcFinish(0)) return;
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
        ++prefix;
        std::vector<uint8_t> text;
        bool haveText = false;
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
            if (!AddText(compressed ? 2 : 1, key.c_str(), language.c_str(), translated.c_str(),
                         reinterpret_cast<const char*>(text.data()), text.size() - 1))
                message = "insufficient memory";
        }
    } else {
        message = "bad compression info";
    }
    if (message != nullptr) ChunkBenignError(message);
}

void TPngStreamDecoder::HandleSuggestedPalette(uint32_t length) {
    if (SkipForFullCache(length)) return;
    HandleOtherAncillary(length);
}

// Chunks whose content the viewer never asks for: checked for position and CRC as libpng does,
// every other complaint of libpng's about them is a warning.
void TPngStreamDecoder::HandleOtherAncillary(uint32_t length) {
    if ((FMode & kHaveHeader) == 0) ChunkError("missing IHDR");
    if ((FMode & kHaveImageData) != 0 && (FChunkName == ktIME)) FMode |= kAfterImageData;
    CrcFinish(length);
}

void TPngStreamDecoder::HandleUnknown(uint32_t length) {
    CrcFinish(length);
    if (!IsAncillary(FChunkName)) ChunkError("unhandled critical chunk");
}

TPngHeaderInfo TPngStreamDecoder::Header() const {
    if ((FMode & kHaveHeader) == 0) FHost.Error("Invalid IHDR data");
    return FInfo;
}

bool TPngStreamDecoder::Background(uint16_t& red, uint16_t& green, uint16_t& blue, int& bitDepth) const {
    if (!FHaveBackground) return false;
    red = FBackgroundRed;
    green = FBackgroundGreen;
    blue = FBackgroundBlue;
    bitDepth = FInfo.BitDepth;
    return true;
}

uint32_t TPngStreamDecoder::XPixelsPerMeter() const { return FHavePhys && FPhysUnit == 1 ? FPhysX : 0; }
uint32_t TPngStreamDecoder::YPixelsPerMeter() const { return FHavePhys && FPhysUnit == 1 ? FPhysY : 0; }

bool TPngStreamDecoder::Palette(const uint8_t*& entries, int& count) const {
    if (!FHavePalette) return false;
    entries = FPalette;
    count = FNumPalette;
    return true;
}

bool TPngStreamDecoder::Transparency(uint8_t*& table, int& count) const {
    if (!FHaveTrns) return false;
    table = FInfo.ColorType == 3 ? const_cast<uint8_t*>(FTransAlpha) : nullptr;
    count = FInfoNumTrans;
    return true;
}

// ---- Transformation requests --------------------------------------------------------------------

namespace {
constexpr const char* kAfterStart = "invalid after png_start_read_image or png_read_update_info";
}

void TPngStreamDecoder::SetExpand() {
    if (FRowsStarted) FHost.Error(kAfterStart);
    FRequest.Expand = FRequest.ExpandTrns = true;
}
void TPngStreamDecoder::SetStrip16() {
    if (FRowsStarted) FHost.Error(kAfterStart);
    FRequest.Strip16 = true;
}
void TPngStreamDecoder::SetPacking() {
    if (FFileBitDepth < 8 && (FMode & kHaveHeader) != 0) FRequest.Pack = true;
}
void TPngStreamDecoder::SetGrayToRgb() {
    if (FRowsStarted) FHost.Error(kAfterStart);
    FRequest.Expand = true;
    FRequest.GrayToRgb = true;
}
void TPngStreamDecoder::SetBgr() { FRequest.Bgr = true; }
void TPngStreamDecoder::SetSwap() {
    if (FFileBitDepth == 16) FRequest.Swap = true;
}
void TPngStreamDecoder::SetTrnsToAlpha() {
    if (FRowsStarted) FHost.Error(kAfterStart);
    FRequest.Expand = FRequest.ExpandTrns = true;
}
int TPngStreamDecoder::SetInterlaceHandling() {
    if (FInterlaced) {
        FInterlaceHandling = true;
        return 7;
    }
    return 1;
}

void TPngStreamDecoder::ReadUpdateInfo() {
    if (FRowsStarted) FHost.Error("png_read_update_info/png_start_read_image: duplicate call");
    StartRows();
    UpdateTransformedInfo();
}

// png_read_transform_info: the information as the converted rows will be.
void TPngStreamDecoder::UpdateTransformedInfo() {
    const TRowLayout& out = FTransformer.Output();
    if (FRequest.Expand) FInfoNumTrans = 0;
    FInfo.ColorType = out.ColorType;
    FInfo.BitDepth = out.BitDepth;
    FInfoChannels = out.Channels;
}

// ---- Rows --------------------------------------------------------------------------------------------

void TPngStreamDecoder::StartRows() {
    TTransformSource source;
    source.ColorType = FFileColorType;
    source.BitDepth = FFileBitDepth;
    source.NumTrans = FNumTrans;
    source.TransGray = FTransGray;
    source.TransRed = FTransRed;
    source.TransGreen = FTransGreen;
    source.TransBlue = FTransBlue;
    source.Palette = FPalette;
    source.TransAlpha = FTransAlpha;
    FTransformer.Prepare(FRequest, source);
    FOutputPixelBits = static_cast<size_t>(FTransformer.Output().PixelBits());

    const uint32_t width = FInfo.Width;
    if (FInterlaced) {
        FRowCount = FInterlaceHandling ? FInfo.Height : (FInfo.Height + 7) / 8;
        FPassWidth = PassWidth(width, 0);
    } else {
        FRowCount = FInfo.Height;
        FPassWidth = width;
    }
    FPass = 0;
    FRowNumber = 0;

    // libpng's row buffers, counted against the budget as libpng allocates them: a row of the widest
    // pixel the conversions pass through, for the width rounded up to 8, plus a pixel, twice.
    const size_t filePixelBits = static_cast<size_t>(FFileBitDepth) * static_cast<size_t>(FFileChannels);
    size_t widest = filePixelBits;
    if (FRequest.Pack && FFileBitDepth < 8) widest = 8;
    if (FRequest.Expand) {
        if (FFileColorType == 3) widest = FNumTrans != 0 ? 32 : 24;
        else if (FFileColorType == 0) {
            if (widest < 8) widest = 8;
            if (FNumTrans != 0) widest *= 2;
        } else if (FFileColorType == 2 && FNumTrans != 0) {
            widest = widest * 4 / 3;
        }
    }
    if (FRequest.GrayToRgb) {
        if ((FNumTrans != 0 && FRequest.Expand) || FFileColorType == 4) widest = widest <= 16 ? 32 : 64;
        else if (widest <= 8) widest = FFileColorType == 6 ? 32 : 24;
        else widest = FFileColorType == 6 ? 64 : 48;
    }
    widest = std::max(widest, FOutputPixelBits);
    const size_t roundedWidth = (size_t{width} + 7) & ~size_t{7};
    const size_t libpngRow = RowBytesOf(widest, roundedWidth) + 1 + (widest + 7) / 8 + 48;
    if (!Reserve(2 * libpngRow)) FHost.Error("Out of memory");

    // Our own rows: the current and previous filtered rows of the widest pass, a converted pass row
    // and the converter's scratch.
    FFileRowBytes = RowBytesOf(filePixelBits, width);
    const size_t outRow = RowBytesOf(FOutputPixelBits, width) + 16;
    const size_t scratch = 2 * FTransformer.ScratchBytes(width);
    const auto total = CheckedMul(2, FFileRowBytes + 16);
    if (!total || *total > SIZE_MAX - outRow - scratch) FHost.Error("Out of memory");
    FOutRowBytes = outRow;
    FRowMemoryBytes = *total + outRow + scratch;
    // Small pictures inflate through zlib, large ones through ISA-L (see idat_inflater.h).
    const size_t filteredBytes = (FFileRowBytes + 1) * size_t{FInfo.Height} * (FInterlaced ? 2 : 1);
    FSmallStream = filteredBytes <= kSmallStreamBytes;

    // Claiming zlib for the image: its state is released by a text's claim, and reallocated.
    if (FTextZlibClaimed) Give(kZlibWindowBytes);
    else if (!Reserve(kZlibStateBytes)) FHost.Error("insufficient memory");
    FZlibOwnedByImage = true;
    FRowsStarted = true;
}

// The rows and the inflater come with the first row, not with the update: a caller may still turn a
// picture down between the two (a forged header whose file cannot hold its data) without this
// engine having asked for rows as wide as the header claims.
void TPngStreamDecoder::EnsureRowMemory() {
    if (FRowMemory) return;
    if (!FRowsStarted) StartRows();
    FRowMemory.reset(new (std::nothrow) uint8_t[FRowMemoryBytes]);
    if (!FRowMemory) FHost.Error("Out of memory");
    FCurrent = FRowMemory.get();
    FPrevious = FCurrent + FFileRowBytes + 16;
    FPassRow = FPrevious + FFileRowBytes + 16;
    FScratch = FPassRow + FOutRowBytes;
    std::memset(FPrevious, 0, FFileRowBytes + 1);
    FInflater.reset(new (std::nothrow) TIdatInflater(FSmallStream));
    if (!FInflater) FHost.Error("Out of memory");
}

bool TPngStreamDecoder::FillSlice() {
    while (FIdatLeft == 0) {
        CrcFinish(0);
        FIdatLeft = ReadChunkHeader();
        if (FChunkName != kIDAT) FHost.Error("Not enough image data");
    }
    if (!FSlice) {
        if (FReadBufferBytes < kIdatSliceBytes) {
            Give(FReadBufferBytes);
            FReadBufferBytes = 0;
            if (!Reserve(kIdatSliceBytes)) ChunkError("insufficient memory to read chunk");
            FReadBufferBytes = kIdatSliceBytes;
        }
        FSlice.reset(new (std::nothrow) uint8_t[kIdatSliceBytes]);
        if (!FSlice) ChunkError("insufficient memory to read chunk");
    }
    const size_t part = std::min<size_t>(kIdatSliceBytes, FIdatLeft);
    CrcRead(FSlice.get(), part);
    FIdatLeft -= static_cast<uint32_t>(part);
    FSliceAt = FSlice.get();
    FSliceLeft = part;
    return true;
}

// One inflate step. ISA-L decodes ahead of its output, so with the slice used up it may still hold
// bytes: those come first, and only when it has none does the next slice get read (where zlib,
// which holds nothing back, would have found its input used up).
TIdatInflater::TStatus TPngStreamDecoder::InflateSome(uint8_t*& output, size_t& room) {
    if (FSliceLeft == 0) {
        const size_t before = room;
        const TIdatInflater::TStatus status = FInflater->Inflate(FSliceAt, FSliceLeft, output, room);
        if (status != TIdatInflater::TStatus::Ok || room != before || room == 0) return status;
        FillSlice();
    }
    return FInflater->Inflate(FSliceAt, FSliceLeft, output, room);
}

// png_read_IDAT_data with an output: fills exactly `bytes`, reading IDAT chunks as needed.
void TPngStreamDecoder::ReadImageData(uint8_t* output, size_t bytes) {
    size_t left = bytes;
    do {
        const TIdatInflater::TStatus status = InflateSome(output, left);
        if (status == TIdatInflater::TStatus::Ended) {
            FStreamEnded = true;
            FMode |= kAfterImageData;
            if (FSliceLeft > 0 || FIdatLeft > 0) ChunkBenignError("Extra compressed data");
            break;
        }
        if (status == TIdatInflater::TStatus::Failed) ChunkError(FInflater->Message());
    } while (left > 0);
    if (left > 0) FHost.Error("Not enough image data");
}

// png_read_finish_IDAT: after the last row the rest of the stream is read and judged, leniently.
void TPngStreamDecoder::FinishImageData() {
    if (!FStreamEnded) {
        EnsureRowMemory();
        size_t extra = 0;
        bool judged = false;
        do {
            uint8_t sink[kInflateBufferBytes];
            uint8_t* out = sink;
            size_t room = sizeof sink;
            const TIdatInflater::TStatus status = InflateSome(out, room);
            extra += sizeof sink - room;
            if (status == TIdatInflater::TStatus::Ended) {
                FStreamEnded = true;
                FMode |= kAfterImageData;
                if (FSliceLeft > 0 || FIdatLeft > 0) ChunkBenignError("Extra compressed data");
                break;
            }
            if (status == TIdatInflater::TStatus::Failed) {
                ChunkBenignError(FInflater->Message());
                judged = true;
                break;
            }
        } while (extra > 0);
        if (!judged && extra > 0) ChunkBenignError("Too much image data");
        FStreamEnded = true;
        FMode |= kAfterImageData;
    }
    if (FZlibOwnedByImage) {
        FSliceLeft = 0;
        FZlibOwnedByImage = false;
        CrcFinish(FIdatLeft);
        FIdatLeft = 0;
    }
}

void TPngStreamDecoder::FinishRow() {
    ++FRowNumber;
    if (FRowNumber < FRowCount) return;
    if (FInterlaced) {
        FRowNumber = 0;
        std::memset(FPrevious, 0, FFileRowBytes + 1);
        for (;;) {
            ++FPass;
            if (FPass >= 7) break;
            FPassWidth = PassWidth(FInfo.Width, FPass);
            if (FInterlaceHandling) break;
            FRowCount = (FInfo.Height + kPassRowStep[FPass] - 1 - kPassStartRow[FPass]) / kPassRowStep[FPass];
            if (FRowCount != 0 && FPassWidth != 0) break;
        }
        if (FPass < 7) return;
    }
    FinishImageData();
}

// png_combine_row: non-interlaced rows (and pass 6) are copied whole, keeping the bits of a last
// partial byte that lie past the picture; other passes write only their own pixels.
void TPngStreamDecoder::StoreRow(const uint8_t* pixels, uint8_t* destination) const {
    const size_t width = FInfo.Width;
    const size_t bits = FOutputPixelBits;
    const bool wholeRow = !(FInterlaced && FInterlaceHandling) || FPass >= 6;
    if (wholeRow) {
        const size_t count = FInterlaced && FInterlaceHandling ? width : FPassWidth;
        const size_t bytes = RowBytesOf(bits, count);
        const size_t tailBits = (count * bits) & 7;
        if (bits >= 8 || tailBits == 0) {
            std::memcpy(destination, pixels, bytes);
        } else {
            std::memcpy(destination, pixels, bytes - 1);
            const uint8_t keep = static_cast<uint8_t>(0xFF >> tailBits);
            destination[bytes - 1] = static_cast<uint8_t>((destination[bytes - 1] & keep) | (pixels[bytes - 1] & ~keep));
        }
        return;
    }
    const size_t start = static_cast<size_t>(kPassStartColumn[FPass]), step = static_cast<size_t>(kPassColumnStep[FPass]);
    if (bits >= 8) {
        const size_t pixelBytes = bits / 8;
        for (size_t k = 0, x = start; k < FPassWidth && x < width; ++k, x += step)
            std::memcpy(destination + x * pixelBytes, pixels + k * pixelBytes, pixelBytes);
        return;
    }
    const unsigned mask = (1u << bits) - 1;
    for (size_t k = 0, x = start; k < FPassWidth && x < width; ++k, x += step) {
        const size_t from = k * bits, to = x * bits;
        const unsigned value = (pixels[from / 8] >> (8 - bits - from % 8)) & mask;
        const unsigned shift = static_cast<unsigned>(8 - bits - to % 8);
        uint8_t& byte = destination[to / 8];
        byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (value << shift));
    }
}

// png_combine_row for a display row: a pass's pixel fills its whole block, so the picture shows
// coarse at first and sharpens pass by pass. Passes 0, 2 and 4 write every column; 1, 3 and 5 only
// the columns of their block's second half, where their own pixels lie.
void TPngStreamDecoder::StoreDisplayRow(const uint8_t* pixels, uint8_t* destination) const {
    if (FPass >= 6) {
        StoreRow(pixels, destination);
        return;
    }
    const size_t width = FInfo.Width, bits = FOutputPixelBits;
    const size_t start = static_cast<size_t>(kPassStartColumn[FPass]), step = static_cast<size_t>(kPassColumnStep[FPass]);
    const bool everyColumn = (FPass & 1) == 0;
    for (size_t x = 0; x < width; ++x) {
        if (!everyColumn && x % step < start) continue;
        const size_t k = x / step;
        if (bits >= 8) {
            std::memcpy(destination + x * (bits / 8), pixels + k * (bits / 8), bits / 8);
        } else {
            const unsigned mask = (1u << bits) - 1;
            const size_t from = k * bits, to = x * bits;
            const unsigned value = (pixels[from / 8] >> (8 - bits - from % 8)) & mask;
            const unsigned shift = static_cast<unsigned>(8 - bits - to % 8);
            uint8_t& byte = destination[to / 8];
            byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (value << shift));
        }
    }
}

void TPngStreamDecoder::ReadRow(uint8_t* row, uint8_t* displayRow) {
    EnsureRowMemory();
    if (FPass >= 7 || (!FInterlaced && FRowNumber >= FRowCount)) FHost.Error("Not enough image data");
    if (FInterlaced && FInterlaceHandling) {
        const uint32_t r = FRowNumber, w = FInfo.Width;
        bool skip = false;
        switch (FPass) {
        case 0: skip = (r & 7) != 0; break;
        case 1: skip = (r & 7) != 0 || w < 5; break;
        case 2: skip = (r & 7) != 4; break;
        case 3: skip = (r & 3) != 0 || w < 3; break;
        case 4: skip = (r & 3) != 2; break;
        case 5: skip = (r & 1) != 0 || w < 2; break;
        default: skip = (r & 1) == 0; break;
        }
        if (skip) {
            // A display row between the pass's rows repeats the pass's last row (libpng: passes 2 and
            // 4 only in the lower half of their blocks, pass 6 never).
            const bool repeat = FPass == 2 ? (r & 4) != 0 : (FPass == 4 ? (r & 2) != 0 : FPass != 6);
            if (displayRow != nullptr && repeat && FPassWidth > 0) StoreDisplayRow(FPassRow, displayRow);
            FinishRow();
            return;
        }
    }
    if ((FMode & kHaveImageData) == 0) FHost.Error("Invalid attempt to read row data");

    const size_t filePixelBits = static_cast<size_t>(FFileBitDepth) * static_cast<size_t>(FFileChannels);
    const size_t rowBytes = RowBytesOf(filePixelBits, FPassWidth);
    ReadImageData(FCurrent, rowBytes + 1);
    const uint8_t filter = FCurrent[0];
    if (filter > 0) {
        if (filter >= 5) FHost.Error("bad adaptive filter value");
        UnfilterRow(filter, FCurrent + 1, FPrevious + 1, rowBytes, std::max<size_t>(1, filePixelBits / 8));
    }
    std::swap(FCurrent, FPrevious);
    const uint8_t* unfiltered = FPrevious + 1;

    if (FFileColorType == 3 && !FRequest.Expand) {
        // libpng notes the largest index for its warning at the end of the read.
        const int depth = FFileBitDepth;
        for (uint32_t x = 0; x < FPassWidth && depth == 8; ++x) FMaxPaletteIndex = std::max<int>(FMaxPaletteIndex, unfiltered[x]);
    }

    const bool direct = !(FInterlaced && FInterlaceHandling && FPass < 6) && (FOutputPixelBits >= 8 ||
                        ((FPassWidth * FOutputPixelBits) & 7) == 0) && displayRow == nullptr;
    if (direct && row != nullptr) {
        FTransformer.Convert(unfiltered, FPassWidth, row, FScratch);
    } else {
        FTransformer.Convert(unfiltered, FPassWidth, FPassRow, FScratch);
        if (row != nullptr) StoreRow(FPassRow, row);
        if (displayRow != nullptr) {
            if (FInterlaced && FInterlaceHandling) StoreDisplayRow(FPassRow, displayRow);
            else StoreRow(FPassRow, displayRow);
        }
    }
    FinishRow();
}

void TPngStreamDecoder::ReadEnd() {
    FinishImageData();
    if (FFileColorType == 3 && FMaxPaletteIndex >= FNumPalette && FNumPalette > 0)
        FHost.Warning("Read palette index exceeding num_palette");
    do {
        const uint32_t length = ReadChunkHeader();
        const uint32_t name = FChunkName;
        if (name != kIDAT) FMode |= kHaveChunkAfterImageData;
        if (name == kIEND) {
            HandleEnd(length);
        } else if (name == kIHDR) {
            HandleHeader(length);
        } else if (name == kIDAT) {
            if ((length > 0 && !FStreamEnded) || (FMode & kHaveChunkAfterImageData) != 0)
                FHost.Warning(".Too many IDATs found");
            CrcFinish(length);
        } else if (name == kPLTE) {
            HandlePalette(length);
        } else {
            DispatchAncillary(length);
        }
    } while ((FMode & kHaveEnd) == 0);
}

}  // namespace fastpng
