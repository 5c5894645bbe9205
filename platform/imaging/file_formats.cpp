#include "file_formats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/imaging/wide_file_stream.h"
#include "platform/os/file_io.h"

namespace {

// A readable format whose reader has not been installed reads nothing; saying so through the
// abort flag keeps "nothing was read" from passing for a successful load.
void EmptyReadProc(TStream&, TIVBitmap&, TIOParams&, TIVProgressInfo& Progress, bool) {
    if (Progress.AbortFlag) *Progress.AbortFlag = true;
}

void EmptyWriteProc(TStream&, TIVBitmap&, TIOParams&, TIVProgressInfo& Progress) {
    if (Progress.AbortFlag) *Progress.AbortFlag = true;
}

bool NoProbe(TStream&, int32_t) {
    return false;
}

TIVFileFormatInfo MakeEntry(int32_t FormatType, const std::string& FormatName, const std::string& ExtensionList,
                            uint16_t OptionFlags, bool Readable, bool Writable) {
    TIVFileFormatInfo entry;
    entry.FormatType = FormatType;
    entry.FormatName = FormatName;
    entry.ExtensionList = ExtensionList;
    entry.BuiltIn = true;
    entry.OptionFlags = OptionFlags;
    entry.ReadProc = Readable ? &EmptyReadProc : nullptr;
    entry.WriteProc = Writable ? &EmptyWriteProc : nullptr;
    entry.ProbeFunc = &NoProbe;
    return entry;
}

constexpr uint16_t kPngOptionFlags = 128;

// The platform's formats in their fixed registration order; PNG is the ninth. The formats that
// only WIC can read (HD Photo, DirectDraw surface, HEIF, WebP, "Other Windows Images") are not
// registered: WIC serves only PNG decoder engine 3 here, and only on Windows.
std::deque<TIVFileFormatInfo> PlatformFormats() {
    struct Row {
        int32_t type;
        const char* name;
        const char* extensions;
        uint16_t flags;
        bool readable;
        bool writable;
    };
    static constexpr Row rows[] = {
        {kFileTypeTIFF, "TIFF Image", "TIF;TIFF;FAX;G3N;G3F;XIF", 0, true, true},
        {kFileTypeGIF, "GIF Image", "GIF", 0, true, true},
        {kFileTypeJPEG, "JPEG Image", "JPG;JPEG;JPE;JIF", 0, true, true},
        {kFileTypePCX, "PaintBrush", "PCX", 0, true, true},
        {kFileTypeBMP, "Windows Bitmap", "BMP;DIB;RLE", 0, true, true},
        {kFileTypeRawBitmap, "Raw Bitmap", "", 0, true, true},
        {kFileTypeICO, "Windows Icon", "ICO", 0, true, true},
        {kFileTypeCUR, "Windows Cursor", "CUR", 0, true, false},
        {kFileTypePNG, "Portable Network Graphics", "PNG", kPngOptionFlags, true, true},
        {kFileTypeDICOM, "DICOM Medical Image", "DCM;DIC;DICOM;V2", 0, true, true},
        {kFileTypeWMF, "Windows Metafile", "WMF", 0, true, false},
        {kFileTypeEMF, "Enhanced Windows Metafile", "EMF", 0, true, false},
        {kFileTypeTGA, "Targa Image", "TGA;TARGA;VDA;ICB;VST", 0, true, true},
        {kFileTypePXM, "Portable Pixmap", "PXM;PPM;PGM;PBM", 0, true, true},
        {kFileTypeWBMP, "Wireless Bitmap", "WBMP", 0, true, true},
        {kFileTypeJP2, "JPEG 2000", "JP2", 0, true, true},
        {kFileTypeJ2K, "JPEG 2000 Code Stream", "J2K;JPC;J2C", 0, true, true},
        {kFileTypePostScript, "PostScript", "PS;EPS", 0, false, true},
        {kFileTypePDF, "Adobe PDF", "PDF", 0, false, true},
        {kFileTypeDCX, "Multipage PCX", "DCX", 0, true, true},
        {kFileTypeCameraRaw, "Camera Raw",
         "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;ARW;DNG;RW2;NRW;KDC", 0, true, false},
        {kFileTypePSD, "Photoshop Document", "PSD;PSB", 0, true, true},
        {kFileTypeVector, "Vector Objects", "PVO", 0, true, true},
        {kFileTypeLayers, "Image Layers", "PVL", 0, true, true},
        {kFileTypeSVG, "Scalable Vector Graphics", "SVG", 0, false, true},
    };
    std::deque<TIVFileFormatInfo> formats;
    for (const Row& r : rows) formats.push_back(MakeEntry(r.type, r.name, r.extensions, r.flags, r.readable, r.writable));
    return formats;
}

std::deque<TIVFileFormatInfo>& Registry() {
    static std::deque<TIVFileFormatInfo> registry = PlatformFormats();
    return registry;
}

TIVFileFormatInfo* FindMutableByType(int32_t FileType) {
    for (TIVFileFormatInfo& entry : Registry())
        if (entry.FormatType == FileType) return &entry;
    return nullptr;
}

bool StartsWithText(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

const std::deque<TIVFileFormatInfo>& FileFormats() {
    return Registry();
}

const TIVFileFormatInfo& RegisterFileFormat(int32_t FormatType, const std::string& FormatName,
                                            const std::string& ExtensionList, uint16_t OptionFlags,
                                            bool Readable, bool Writable) {
    auto& registry = Registry();
    registry.push_back(MakeEntry(FormatType, FormatName, ExtensionList, OptionFlags, Readable, Writable));
    return registry.back();
}

bool InstallFormatHandlers(int32_t FormatType, TIVReadProc Reader, TIVProbeFunc Probe) {
    TIVFileFormatInfo* entry = FindMutableByType(FormatType);
    if (!entry) return false;
    entry->ReadProc = Reader;
    entry->ProbeFunc = Probe ? Probe : &NoProbe;
    return true;
}

std::string LowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

const TIVFileFormatInfo* FindFormatByExtension(const std::string& Extension) {
    std::string ext = LowerCase(Extension);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    // A name without an extension lists nothing; an empty piece of a list never matches it.
    if (ext.empty()) return nullptr;
    // SystemImagingExtensions routes extensions to the "Other Windows Images" entry, which is not
    // registered (see PlatformFormats); the walk below decides.
    for (const TIVFileFormatInfo& entry : Registry()) {
        const std::string& list = entry.ExtensionList;
        size_t begin = 0;
        while (begin <= list.size()) {
            size_t end = list.find(';', begin);
            if (end == std::string::npos) end = list.size();
            if (end > begin && LowerCase(list.substr(begin, end - begin)) == ext) return &entry;
            begin = end + 1;
        }
    }
    return nullptr;
}

const TIVFileFormatInfo* FindFormatByType(int32_t FileType) {
    return FindMutableByType(FileType);
}

int32_t URLKind(const std::string& FileName) {
    const std::string lower = LowerCase(FileName.substr(0, 8));
    if (StartsWithText(lower, "http://")) return 1;
    if (StartsWithText(lower, "https://")) return 2;
    if (StartsWithText(lower, "ftp://")) return 3;
    return 0;
}

std::string ExtractFileExt(const std::string& FileName) {
    const size_t dot = FileName.rfind('.');
    if (dot == std::string::npos) return std::string();
    const size_t slash = FileName.rfind('/');
    if (slash != std::string::npos && slash > dot) return std::string();
    return FileName.substr(dot);
}

bool ExtensionMatchesFilter(const std::string& Extension, const std::string& FilterList) {
    std::string ext = LowerCase(Extension);
    if (ext.empty() || ext[0] != '.') ext.insert(0, 1, '.');
    if (FilterList == "*.*" || FilterList == "*.*;") return true;
    if (ext.size() < 2) return false;
    const std::string list = LowerCase(FilterList) + ";";
    return list.find(ext + ";") != std::string::npos;
}

int32_t FileTypeFromExtension(const std::string& FileName) {
    const std::string ext = ExtractFileExt(FileName);
    if (const TIVFileFormatInfo* entry = FindFormatByExtension(LowerCase(ext))) return entry->FormatType;
    // An empty extension would become a lone dot and match no list.
    if (ext.empty()) return kFileTypeNone;
    if (ExtensionMatchesFilter(ext, "*.MPE;*.MPG;*.MPEG")) return kFileTypeMPEG;
    if (ExtensionMatchesFilter(ext, "*.WMV")) return kFileTypeWMV;
    return kFileTypeNone;
}

int32_t DetectFileType(const std::string& FileName, int32_t Mode) {
    // Modes 1 and 2 serve callers this viewer does not have; they get the rules of mode 0.
    (void)Mode;
    int32_t result = kFileTypeNone;
    if (FileName.empty() || !os::IsRegularFile(FileName)) return kFileTypeNone;
    try {
        TIVWideFileStream stream(FileName, kFileOpenReadShareDenyWrite);
        result = DetectStreamType(stream);
    } catch (const std::exception&) {
        // An unreadable file is simply not recognised.
    }
    const TIVFileFormatInfo* entry = FindFormatByExtension(LowerCase(ExtractFileExt(FileName)));
    if (entry && entry->FormatType == kFileTypeCameraRaw && result == kFileTypeTIFF) result = kFileTypeCameraRaw;
    else if (entry && !entry->BuiltIn) result = entry->FormatType;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Content detection

namespace {

// What one content test sees: the stream, where detection started and the stream's size.
struct TProbeContext {
    TStream& Stream;
    int64_t Start;
    int32_t Size;  // taken as a signed 32-bit value

    // Up to count bytes from the start position; fewer when the stream ends first.
    std::vector<uint8_t> Head(size_t count) const {
        Stream.SetPosition(Start);
        std::vector<uint8_t> bytes(count);
        const int64_t n = Stream.Read(bytes.data(), static_cast<int64_t>(count));
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }
};

// True when bytes holds the signature at offset (N - 1 bytes: the literal's own terminator is not
// part of it, zero bytes written inside it are).
template <size_t N>
bool HasAt(const std::vector<uint8_t>& bytes, size_t offset, const char (&signature)[N]) {
    constexpr size_t length = N - 1;
    return bytes.size() >= offset + length && std::memcmp(bytes.data() + offset, signature, length) == 0;
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset, bool bigEndian) {
    const uint8_t* p = bytes.data() + offset;
    return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                     : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

int32_t TestJfif(TProbeContext& c) {
    return c.Size > 12 && HasAt(c.Head(5), 0, "JFIF\0") ? kFileTypeJPEG : kFileTypeNone;
}

int32_t TestGif(TProbeContext& c) {
    return c.Size > 13 && HasAt(c.Head(3), 0, "GIF") ? kFileTypeGIF : kFileTypeNone;
}

int32_t TestPcx2(TProbeContext& c) {
    return c.Size > 12 && HasAt(c.Head(5), 0, "PCX2\0") ? kFileTypePCX : kFileTypeNone;
}

int32_t TestPcxTag(TProbeContext& c) {
    return c.Size > 4 && HasAt(c.Head(4), 0, "PCX\0") ? kFileTypePCX : kFileTypeNone;
}

int32_t TestBmp(TProbeContext& c) {
    return c.Size > 14 && HasAt(c.Head(2), 0, "BM") ? kFileTypeBMP : kFileTypeNone;
}

int32_t TestPcxHeader(TProbeContext& c) {
    if (c.Size <= 128) return kFileTypeNone;
    const auto h = c.Head(2);
    return h.size() == 2 && h[0] == 0x0A && h[1] <= 5 ? kFileTypePCX : kFileTypeNone;
}

int32_t TestTiffTag(TProbeContext& c) {
    return c.Size > 12 && HasAt(c.Head(5), 0, "TIFF\0") ? kFileTypeTIFF : kFileTypeNone;
}

// JPEG XR / HD Photo: "II", 0xBC, version 1.
int32_t TestHdPhoto(TProbeContext& c) {
    return c.Size > 8 && HasAt(c.Head(4), 0, "II\xBC\x01") ? kFileTypeHDPhoto : kFileTypeNone;
}

// Canon CR2 keeps its own marker right after the TIFF header.
bool IsCanonRawAfterTiffHeader(const std::vector<uint8_t>& h) {
    return h.size() >= 11 && HasAt(h, 8, "CR") && h[10] == 2;
}

// A TIFF header ("II*\0" or "MM\0*") whose first directory lies inside the file.
int32_t TestTiffStructure(TProbeContext& c) {
    if (c.Size <= 8) return kFileTypeNone;
    const auto h = c.Head(12);
    const bool little = HasAt(h, 0, "II*\0");
    const bool big = HasAt(h, 0, "MM\0*");
    if (!little && !big) return kFileTypeNone;
    const uint32_t firstDirectory = ReadU32(h, 4, big);
    if (firstDirectory < 8 || firstDirectory >= static_cast<uint32_t>(c.Size)) return kFileTypeNone;
    return IsCanonRawAfterTiffHeader(h) ? kFileTypeCameraRaw : kFileTypeTIFF;
}

int32_t TestPng(TProbeContext& c) {
    if (c.Size <= 8) return kFileTypeNone;
    const TIVFileFormatInfo* entry = FindFormatByType(kFileTypePNG);
    if (!entry || !entry->ProbeFunc) return kFileTypeNone;
    c.Stream.SetPosition(c.Start);
    return entry->ProbeFunc(c.Stream, kFileTypePNG) ? kFileTypePNG : kFileTypeNone;
}

int32_t TestDicom(TProbeContext& c) {
    return c.Size > 132 && HasAt(c.Head(132), 128, "DICM") ? kFileTypeDICOM : kFileTypeNone;
}

// Icon and cursor directories: reserved 0, the resource kind, at least one image, and the first
// directory entry's reserved byte 0.
bool IsIconDirectory(const std::vector<uint8_t>& h, uint8_t kind) {
    return h.size() >= 22 && h[0] == 0 && h[1] == 0 && h[2] == kind && h[3] == 0 && (h[4] != 0 || h[5] != 0) &&
           h[9] == 0;
}

int32_t TestIcon(TProbeContext& c) {
    return c.Size > 22 && IsIconDirectory(c.Head(22), 1) ? kFileTypeICO : kFileTypeNone;
}

int32_t TestCursor(TProbeContext& c) {
    return c.Size > 22 && IsIconDirectory(c.Head(22), 2) ? kFileTypeCUR : kFileTypeNone;
}

// Targa has no leading signature; version 2 files end with a footer that names the format.
int32_t TestTarga(TProbeContext& c) {
    constexpr int32_t kHeaderSize = 18;
    constexpr int32_t kFooterSize = 26;
    if (c.Size < kHeaderSize + kFooterSize) return kFileTypeNone;
    c.Stream.Seek(-kFooterSize, TSeekOrigin::End);
    std::vector<uint8_t> footer(kFooterSize);
    if (c.Stream.Read(footer.data(), kFooterSize) != kFooterSize) return kFileTypeNone;
    return HasAt(footer, 8, "TRUEVISION-XFILE.\0") ? kFileTypeTGA : kFileTypeNone;
}

int32_t TestPixmap(TProbeContext& c) {
    if (c.Size <= 3) return kFileTypeNone;
    const auto h = c.Head(3);
    if (h.size() < 3 || h[0] != 'P' || h[1] < '1' || h[1] > '6') return kFileTypeNone;
    return h[2] == ' ' || h[2] == '\t' || h[2] == '\r' || h[2] == '\n' ? kFileTypePXM : kFileTypeNone;
}

int32_t TestJpeg2000(TProbeContext& c) {
    return c.Size > 12 && HasAt(c.Head(12), 0, "\0\0\0\x0CjP  \r\n\x87\n") ? kFileTypeJP2 : kFileTypeNone;
}

int32_t TestJpeg2000CodeStream(TProbeContext& c) {
    return c.Size > 4 && HasAt(c.Head(4), 0, "\xFF\x4F\xFF\x51") ? kFileTypeJ2K : kFileTypeNone;
}

int32_t TestAvi(TProbeContext& c) {
    if (c.Size <= 12) return kFileTypeNone;
    const auto h = c.Head(12);
    return HasAt(h, 0, "RIFF") && HasAt(h, 8, "AVI ") ? kFileTypeAVI : kFileTypeNone;
}

int32_t TestMultipagePcx(TProbeContext& c) {
    return c.Size > 4 && HasAt(c.Head(4), 0, "\xB1\x68\xDE\x3A") ? kFileTypeDCX : kFileTypeNone;
}

// Placeable metafiles start with their key; plain ones with a memory or disk header of 9 words.
int32_t TestWindowsMetafile(TProbeContext& c) {
    if (c.Size <= 22) return kFileTypeNone;
    const auto h = c.Head(6);
    if (HasAt(h, 0, "\xD7\xCD\xC6\x9A")) return kFileTypeWMF;
    if (h.size() == 6 && (h[0] == 1 || h[0] == 2) && h[1] == 0 && h[2] == 9 && h[3] == 0 && h[4] == 0 &&
        (h[5] == 1 || h[5] == 3))
        return kFileTypeWMF;
    return kFileTypeNone;
}

int32_t TestEnhancedMetafile(TProbeContext& c) {
    if (c.Size <= 44) return kFileTypeNone;
    const auto h = c.Head(44);
    return HasAt(h, 0, "\x01\0\0\0") && HasAt(h, 40, " EMF") ? kFileTypeEMF : kFileTypeNone;
}

int32_t TestPhotoshop(TProbeContext& c) {
    if (c.Size <= 26) return kFileTypeNone;
    const auto h = c.Head(6);
    return HasAt(h, 0, "8BPS\0") && (h[5] == 1 || h[5] == 2) ? kFileTypePSD : kFileTypeNone;
}

// A JPEG start-of-image marker near the start: catches JPEG data behind a short preamble. (A
// camera raw file on TIFF, whose preview is JPEG, never gets here: the TIFF test decided it.)
int32_t TestJpegMarker(TProbeContext& c) {
    constexpr size_t kSearchPositions = 150;
    const auto h = c.Head(kSearchPositions + 2);
    for (size_t i = 0; i < kSearchPositions && i + 2 < h.size(); ++i)
        if (h[i] == 0xFF && h[i + 1] == 0xD8 && h[i + 2] == 0xFF) return kFileTypeJPEG;
    return kFileTypeNone;
}

// The entries' own probes; the PNG entry's probe already had its turn, with its size rule.
int32_t TestRegistryProbes(TProbeContext& c) {
    for (const TIVFileFormatInfo& entry : FileFormats()) {
        if (entry.FormatType == kFileTypePNG || !entry.ProbeFunc) continue;
        c.Stream.SetPosition(c.Start);
        const bool accepted = entry.ProbeFunc(c.Stream, entry.FormatType);
        c.Stream.SetPosition(c.Start);
        if (accepted) return entry.FormatType;
    }
    return kFileTypeNone;
}

// Camera raw formats that are not TIFF underneath, told by their leading signatures.
int32_t TestCameraRaw(TProbeContext& c) {
    if (c.Size <= 16) return kFileTypeNone;
    const auto h = c.Head(16);
    const bool raw = HasAt(h, 0, "FUJIFILMCCD-RAW") || HasAt(h, 0, "FOVb") || HasAt(h, 0, "\0MRM") ||
                     HasAt(h, 0, "IIRO") || HasAt(h, 0, "IIRS") || HasAt(h, 0, "MMOR") || HasAt(h, 0, "IIU\0") ||
                     HasAt(h, 0, "II\x1A\0\0\0HEAPCCDR");
    return raw ? kFileTypeCameraRaw : kFileTypeNone;
}

using TContentTest = int32_t (*)(TProbeContext&);

// Cheap, explicit signatures first and weak searches late; the first test that accepts decides.
constexpr std::array<TContentTest, 25> kContentTests = {
    TestJfif,          TestGif,          TestPcx2,           TestPcxTag,
    TestBmp,           TestPcxHeader,    TestTiffTag,        TestHdPhoto,
    TestTiffStructure, TestPng,          TestDicom,          TestIcon,
    TestCursor,        TestTarga,        TestPixmap,         TestJpeg2000,
    TestJpeg2000CodeStream, TestAvi,     TestMultipagePcx,   TestWindowsMetafile,
    TestEnhancedMetafile, TestPhotoshop, TestJpegMarker,     TestRegistryProbes,
    TestCameraRaw,
};

}  // namespace

int32_t DetectStreamType(TStream& Stream) {
    int32_t result = kFileTypeNone;
    int64_t start = 0;
    try {
        start = Stream.Position();
        TProbeContext context{Stream, start, static_cast<int32_t>(Stream.Size())};
        for (TContentTest test : kContentTests) {
            const int32_t type = test(context);
            Stream.SetPosition(start);
            if (type != kFileTypeNone) {
                result = type;
                break;
            }
        }
    } catch (const std::exception&) {
        // A stream that fails while being looked at is not recognised.
    }
    try {
        Stream.SetPosition(start);
    } catch (const std::exception&) {
    }
    return result;
}
