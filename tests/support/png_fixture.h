// Builds PNG files in memory with libpng's writer, so every test states the picture it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct Text {
    enum Kind { tEXt, zTXt, iTXt, iTXtCompressed } kind = tEXt;
    std::string key;
    std::string value;
    bool afterImage = false;  // written after IDAT
};

struct PngRecipe {
    uint32_t width = 1;
    uint32_t height = 1;
    int colorType = 2;  // 0, 2, 3, 4, 6
    int bitDepth = 8;
    bool interlaced = false;
    // Rows as the file stores them (packed, big-endian 16-bit samples, no filter byte). Empty:
    // a deterministic pattern is generated (see Pattern()).
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> paletteRGB;  // 3 bytes per entry
    std::vector<uint8_t> trnsAlpha;   // palette images: alpha per entry
    std::optional<std::vector<uint16_t>> trnsColor;  // grey: 1 value; RGB: 3 values
    std::optional<std::vector<uint16_t>> bkgd;       // palette: {index}; grey: {g}; RGB: {r, g, b}
    std::optional<uint32_t> physX, physY;
    int physUnit = 1;  // 1 = metre, 0 = unknown
    std::vector<Text> texts;
    int compressionLevel = 6;
};

// Bytes per stored row.
size_t RowBytes(const PngRecipe& recipe);
// A deterministic picture for the recipe's format (palette indexes stay inside the palette).
std::vector<std::vector<uint8_t>> Pattern(const PngRecipe& recipe);
// The complete PNG file.
std::vector<uint8_t> Encode(const PngRecipe& recipe);

// A picture too large to hold as rows (hundreds of megabytes): each stored row is made by `fill`
// when the encoder needs it and deflated at once, so only the compressed file is ever kept. Every
// row has filter type 0; no ancillary chunks.
using RowFill = std::function<void(uint32_t y, std::vector<uint8_t>& row)>;
std::vector<uint8_t> EncodeStreamed(uint32_t width, uint32_t height, int bitDepth, int colorType, const RowFill& fill);

// Every colour type, depth, interlacing, transparency and background the generator makes, with
// and without texts and a physical size, at widths that leave partial bytes and empty interlace
// passes: what two decoders are compared on.
std::vector<PngRecipe> FormatCorpus();

// The good file damaged copies are made from: a 9 x 5 4-bit palette picture with transparency, a
// tEXt and a zTXt, so that every kind of chunk is hit in a few hundred bytes.
PngRecipe DamageBase();

// Chunk-level helpers for making damaged files from good ones.
struct Chunk {
    size_t offset;  // of the length field
    uint32_t length;
    std::string type;
};
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png);
// Recomputes the CRC of the chunk that starts at offset (after its data was patched).
void FixCrc(std::vector<uint8_t>& png, size_t chunkOffset);
// The same file with its image data cut anew into IDAT chunks of `bytes` each (the last one
// shorter), in place of the first IDAT chunk; other chunks stay as they were. Puts chunk and read
// boundaries where a test wants them.
std::vector<uint8_t> Rechunk(const std::vector<uint8_t>& png, size_t bytes);
// The same file with `data` as its image data, cut into IDAT chunks of `bytes` each.
std::vector<uint8_t> WithImageData(const std::vector<uint8_t>& png, const std::vector<uint8_t>& data, size_t bytes);
// The same file with its image data deflated anew with a window of 2^windowBits bytes (9 to 15),
// in one IDAT chunk; the zlib header declares 2^declaredWindowBits instead when that is not 0 (a
// writer that states a smaller window than it used).
std::vector<uint8_t> Redeflate(const std::vector<uint8_t>& png, int windowBits, int declaredWindowBits = 0);

// The image data's bytes in file order (the data of every IDAT chunk), each with its place in the
// file and the chunk that holds it: where damage to the image data goes.
class ImageData {
public:
    explicit ImageData(const std::vector<uint8_t>& png);
    size_t Size() const { return FBytes.size(); }
    size_t FileOffset(size_t at) const { return FBytes[at].file; }
    size_t ChunkOffset(size_t at) const { return FBytes[at].chunk; }

private:
    struct Byte {
        size_t file, chunk;
    };
    std::vector<Byte> FBytes;
};
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace fixture
