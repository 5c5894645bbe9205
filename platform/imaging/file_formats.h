// The file-format registry and the recognition of a picture's format from its name and content.
//
// The registry is a table built once, on first use, with this platform's formats in their fixed
// order; lookups walk it and return the first match. A format's reader and content probe are
// function pointers in its entry, so a layer above (the PNG road) can hand its own in at start
// without this layer ever depending on it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/framework/streams.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/io_params.h"
#include "platform/imaging/progress.h"

// File types: 0 names nothing; the others name one picture format each.
constexpr int32_t kFileTypeNone = 0;
constexpr int32_t kFileTypeTIFF = 1;
constexpr int32_t kFileTypeGIF = 2;
constexpr int32_t kFileTypeJPEG = 3;
constexpr int32_t kFileTypePCX = 4;
constexpr int32_t kFileTypeBMP = 5;
constexpr int32_t kFileTypeICO = 6;
constexpr int32_t kFileTypeCUR = 7;
constexpr int32_t kFileTypePNG = 8;
constexpr int32_t kFileTypeDICOM = 9;
constexpr int32_t kFileTypeWMF = 10;
constexpr int32_t kFileTypeEMF = 11;
constexpr int32_t kFileTypeTGA = 12;
constexpr int32_t kFileTypePXM = 13;
constexpr int32_t kFileTypeWBMP = 14;
constexpr int32_t kFileTypeAVI = 15;  // no registry entry: recognised by name or content only
constexpr int32_t kFileTypeJP2 = 16;
constexpr int32_t kFileTypePostScript = 17;
constexpr int32_t kFileTypePDF = 18;
constexpr int32_t kFileTypeJ2K = 19;
constexpr int32_t kFileTypeCameraRaw = 20;
constexpr int32_t kFileTypeRawBitmap = 21;
constexpr int32_t kFileTypeWMV = 22;   // no registry entry
constexpr int32_t kFileTypeMPEG = 23;  // no registry entry
constexpr int32_t kFileTypeDCX = 24;
constexpr int32_t kFileTypePSD = 25;
constexpr int32_t kFileTypeLayers = 26;   // our own layer file: loads layers, needs no bitmap layer
constexpr int32_t kFileTypeVector = 27;   // our own vector-object file
constexpr int32_t kFileTypeHDPhoto = 29;  // no registry entry: its reader needs WIC
constexpr int32_t kFileTypeSVG = 31;
constexpr int32_t kFileTypeOtherWIC = 99;  // no registry entry: no loader reads other formats through WIC

// Reads a picture from the stream's position. Failure sets *Progress.AbortFlag.
using TIVReadProc = void (*)(TStream& Stream, TIVBitmap& Bitmap, TIOParams& Params, TIVProgressInfo& Progress,
                             bool ParametersOnly);
using TIVWriteProc = void (*)(TStream& Stream, TIVBitmap& Bitmap, TIOParams& Params, TIVProgressInfo& Progress);
// Answers whether the stream, at its position, holds this format ("not mine" is false; a
// damaged file of this format is still "mine" and fails later, in the reader).
using TIVProbeFunc = bool (*)(TStream& Stream, int32_t FileType);

struct TIVFileFormatInfo {
    int32_t FormatType = kFileTypeNone;
    std::string FormatName;
    std::string ExtensionList;  // upper case, no dots, ";"-separated; may be empty
    bool BuiltIn = true;
    uint16_t OptionFlags = 0;
    TIVReadProc ReadProc = nullptr;  // none: the format cannot be read
    TIVWriteProc WriteProc = nullptr;
    TIVProbeFunc ProbeFunc = nullptr;
};

// The registry in list order (built on first use).
const std::deque<TIVFileFormatInfo>& FileFormats();

// Appends a built-in entry. A readable format gets the empty reader, which reads nothing and
// reports that through the abort flag, until a real reader is installed; every probe says "not
// mine" until a real one is installed.
const TIVFileFormatInfo& RegisterFileFormat(int32_t FormatType, const std::string& FormatName,
                                            const std::string& ExtensionList, uint16_t OptionFlags,
                                            bool Readable, bool Writable);

// Hands a format's real reader and content probe to its entry; false when no entry has the type.
bool InstallFormatHandlers(int32_t FormatType, TIVReadProc Reader, TIVProbeFunc Probe);

// The first entry listing the extension (with or without its dot, any case), or nullptr.
const TIVFileFormatInfo* FindFormatByExtension(const std::string& Extension);
// The first entry of the type, or nullptr.
const TIVFileFormatInfo* FindFormatByType(int32_t FileType);

// 0 for a plain name, 1 "http://", 2 "https://", 3 "ftp://" (any case).
int32_t URLKind(const std::string& FileName);

// The extension of the name's last path component, dot included; "" when it has none.
std::string ExtractFileExt(const std::string& FileName);
// ASCII lower case; other bytes (UTF-8 sequences, invalid ones) are kept as they are.
std::string LowerCase(const std::string& text);
// Whether the extension matches a filter list such as "*.MPE;*.MPG" (any case; dot optional).
bool ExtensionMatchesFilter(const std::string& Extension, const std::string& FilterList);

// The file type the name's extension stands for; 0 when none applies.
int32_t FileTypeFromExtension(const std::string& FileName);

// The file type of the named file's content (Mode 0 rules, see the .cpp); 0 when not recognised,
// when the name is empty or names no regular file.
int32_t DetectFileType(const std::string& FileName, int32_t Mode);

// The file type of the stream's content from its position; the position is left where it was.
// 0 when nothing is recognised or the stream fails while being looked at.
int32_t DetectStreamType(TStream& Stream);
