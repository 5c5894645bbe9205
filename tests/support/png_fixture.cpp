/*
 * Makes PNG files for tests in memory and reshapes them. Encode feeds a recipe's rows, or
 * Pattern's, to libpng's writer along with the recipe's palette, transparency, background,
 * physical size and texts. EncodeStreamed writes the signature, IHDR and IEND by hand and deflates
 * rows one at a time through TIdatWriter. Chunks walks a finished file, and FixCrc, WithImageData,
 * Rechunk, Redeflate and ImageData build on it to damage or rebuild the image data.
 */
#include "png_fixture.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "png/png_header.h"

namespace fixture {

namespace {

// io_ptr is the vector Encode registers; each call appends, so the file grows in write order.
void WriteToVector(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void Flush(png_structp) {}

// A writer error is a mistake in a test's fixture; nothing may unwind through libpng, so stop here.
[[noreturn]] void WriteError(png_structp, png_const_charp message) {
    std::fprintf(stderr, "fixture writer: %s\n", message);
    std::abort();
}

// Warnings are dropped, including benign errors once png_set_benign_errors is on.
void WriteWarning(png_structp, png_const_charp) {}

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Length, type, data, then a CRC over type and data but not length. Data may be null for an empty
// chunk such as IEND, since the second crc32 is then skipped.
void AppendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
    PutBe32(out, uint32_t(length));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (length > 0) crc = crc32(crc, data, uInt(length));
    PutBe32(out, uint32_t(crc));
}

// Deflates what it is given into IDAT chunks of at most one buffer each.
class TIdatWriter {
public:
    // Level 9 with zlib's own header, as IDAT expects.
    explicit TIdatWriter(std::vector<uint8_t>& out) : FOut(out) {
        if (deflateInit(&FStream, 9) != Z_OK) throw std::runtime_error("fixture: deflateInit failed");
    }
    ~TIdatWriter() { deflateEnd(&FStream); }
    TIdatWriter(const TIdatWriter&) = delete;
    TIdatWriter& operator=(const TIdatWriter&) = delete;

    void Write(const std::vector<uint8_t>& bytes) { Run(bytes.data(), bytes.size(), Z_NO_FLUSH); }
    void Finish() { Run(nullptr, 0, Z_FINISH); }

private:
    // Output collects in the 1 MiB FBuffer across calls. A chunk is cut only when the buffer fills
    // or a finished stream ends, so every IDAT but the last holds exactly 1 MiB. On Z_FINISH the
    // loop runs until Z_STREAM_END, as one call may lack room for all output.
    void Run(const uint8_t* data, size_t length, int flush) {
        FStream.next_in = const_cast<Bytef*>(data);
        FStream.avail_in = uInt(length);
        int status = Z_OK;
        do {
            FStream.next_out = FBuffer.data() + FFilled;
            FStream.avail_out = uInt(FBuffer.size() - FFilled);
            status = deflate(&FStream, flush);
            if (status == Z_STREAM_ERROR) throw std::runtime_error("fixture: deflate failed");
            FFilled = FBuffer.size() - FStream.avail_out;
            if (FFilled == FBuffer.size() || (flush == Z_FINISH && status == Z_STREAM_END && FFilled > 0)) {
                AppendChunk(FOut, "IDAT", FBuffer.data(), FFilled);
                FFilled = 0;
            }
        } while (FStream.avail_in > 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }

    std::vector<uint8_t>& FOut;
    z_stream FStream{};
    std::vector<uint8_t> FBuffer = std::vector<uint8_t>(size_t{1} << 20);
    size_t FFilled = 0;
};

}  // namespace

// Bits per row rounded up: 9 pixels of one 4-bit sample are 36 bits, and (36 + 7) / 8 = 5 bytes.
size_t RowBytes(const PngRecipe& recipe) {
    return (size_t(recipe.width) * SamplesPerPixelOf(recipe.colorType) * recipe.bitDepth + 7) / 8;
}

std::vector<std::vector<uint8_t>> Pattern(const PngRecipe& recipe) {
    std::vector<std::vector<uint8_t>> rows(recipe.height, std::vector<uint8_t>(RowBytes(recipe)));
    // At least 1, so the modulo below never divides by zero.
    const int entries = recipe.colorType == 3 ? std::max<int>(1, int(recipe.paletteRGB.size() / 3)) : 0;
    for (uint32_t y = 0; y < recipe.height; ++y) {
        auto& row = rows[y];
        if (recipe.colorType == 3 || recipe.bitDepth < 8) {
            // Sub-byte samples and palette indexes, sample by sample.
            const int perByte = 8 / recipe.bitDepth;
            const uint32_t samples = recipe.width * SamplesPerPixelOf(recipe.colorType);
            for (uint32_t s = 0; s < samples; ++s) {
                // Values fit the depth and, for palettes, the entry count: with 16 entries at 4
                // bits, row 0 starts 3, 10, 17 % 16 = 1.
                uint32_t v = (s * 7 + y * 13 + 3) % (1u << std::min(recipe.bitDepth, 8));
                if (recipe.colorType == 3) v %= uint32_t(entries);
                if (recipe.bitDepth >= 8) {
                    row[s] = uint8_t(v);
                } else {
                    // High bits first, as PNG packs samples: at 4 bits sample 0 shifts by 4 and
                    // sample 1 by 0, so 3 and 10 make 0x3A. The OR needs the zeroed row.
                    const int shift = 8 - recipe.bitDepth * (1 + int(s % perByte));
                    row[s / perByte] |= uint8_t(v << shift);
                }
            }
        } else {
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i * 31 + y * 17 + (i >> 2) * 5) & 0xFF);
        }
    }
    return rows;
}

std::vector<uint8_t> Encode(const PngRecipe& recipe) {
    std::vector<uint8_t> out;
    auto rows = recipe.rows.empty() ? Pattern(recipe) : recipe.rows;
    // Both checks throw before libpng is created.
    if (rows.size() != recipe.height) throw std::runtime_error("fixture: row count differs from height");
    for (auto& r : rows)
        if (r.size() != RowBytes(recipe)) throw std::runtime_error("fixture: row length differs");

    // No setjmp is needed: WriteError aborts, so libpng never longjmps.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, WriteError, WriteWarning);
    png_infop info = png_create_info_struct(png);
    {
        png_set_write_fn(png, &out, WriteToVector, Flush);
        png_set_compression_level(png, recipe.compressionLevel);
        // Fixtures may be deliberately odd (a one-entry palette with large indexes, ...).
        png_set_benign_errors(png, 1);
        png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth, recipe.colorType,
                     recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_color> palette;
        // Only whole three-byte groups become entries; a trailing one or two bytes are ignored.
        for (size_t i = 0; i + 2 < recipe.paletteRGB.size(); i += 3)
            palette.push_back(png_color{recipe.paletteRGB[i], recipe.paletteRGB[i + 1], recipe.paletteRGB[i + 2]});
        if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (!recipe.trnsAlpha.empty())
            png_set_tRNS(png, info, recipe.trnsAlpha.data(), int(recipe.trnsAlpha.size()), nullptr);
        if (recipe.trnsColor) {
            png_color_16 c{};
            const auto& v = *recipe.trnsColor;
            // One value sets a grey key, three or more an RGB key.
            if (v.size() == 1) c.gray = v[0];
            else if (v.size() >= 3) { c.red = v[0]; c.green = v[1]; c.blue = v[2]; }
            png_set_tRNS(png, info, nullptr, 0, &c);
        }
        if (recipe.bkgd) {
            png_color_16 c{};
            const auto& v = *recipe.bkgd;
            // at throws std::out_of_range on too short a list.
            if (recipe.colorType == 3) c.index = uint8_t(v.at(0));
            else if (recipe.colorType == 0 || recipe.colorType == 4) c.gray = v.at(0);
            else { c.red = v.at(0); c.green = v.at(1); c.blue = v.at(2); }
            png_set_bKGD(png, info, &c);
        }
        // A missing physY repeats physX.
        if (recipe.physX) png_set_pHYs(png, info, *recipe.physX, recipe.physY.value_or(*recipe.physX), recipe.physUnit);

        // Picks the texts for one side of the image data; the entries point into the recipe's
        // strings.
        auto makeTexts = [&](bool after) {
            std::vector<png_text> texts;
            for (const auto& t : recipe.texts) {
                if (t.afterImage != after) continue;
                png_text pt{};
                pt.compression = t.kind == Text::tEXt             ? PNG_TEXT_COMPRESSION_NONE
                                 : t.kind == Text::zTXt           ? PNG_TEXT_COMPRESSION_zTXt
                                 : t.kind == Text::iTXtCompressed ? PNG_ITXT_COMPRESSION_zTXt
                                                                  : PNG_ITXT_COMPRESSION_NONE;
                pt.key = const_cast<char*>(t.key.c_str());
                pt.text = const_cast<char*>(t.value.c_str());
                pt.text_length = t.value.size();
                pt.lang = nullptr;
                pt.lang_key = nullptr;
                texts.push_back(pt);
            }
            return texts;
        };
        auto before = makeTexts(false);
        if (!before.empty()) png_set_text(png, info, before.data(), int(before.size()));
        png_write_info(png, info);
        std::vector<png_bytep> pointers;
        // png_write_image runs the Adam7 passes itself.
        for (auto& r : rows) pointers.push_back(r.data());
        png_write_image(png, pointers.data());
        auto after = makeTexts(true);
        // Trailing texts sit in their own info struct, so png_write_end writes them after IDAT and
        // before IEND.
        png_infop endInfo = png_create_info_struct(png);
        if (!after.empty()) png_set_text(png, endInfo, after.data(), int(after.size()));
        png_write_end(png, endInfo);
        png_destroy_info_struct(png, &endInfo);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> EncodeStreamed(uint32_t width, uint32_t height, int bitDepth, int colorType, const RowFill& fill) {
    // Only RowBytes reads this recipe, so height stays unset.
    PngRecipe shape;
    shape.width = width;
    shape.colorType = colorType;
    shape.bitDepth = bitDepth;
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {uint8_t(bitDepth), uint8_t(colorType), 0, 0, 0});
    AppendChunk(out, "IHDR", ihdr.data(), ihdr.size());
    {
        TIdatWriter idat(out);
        std::vector<uint8_t> row(RowBytes(shape));
        const std::vector<uint8_t> filterNone = {0};
        for (uint32_t y = 0; y < height; ++y) {
            // A fill that writes only part of the row leaves zeros, not the previous row.
            std::fill(row.begin(), row.end(), 0);
            fill(y, row);
            // Filter byte 0 (None) goes before each row, in the same stream.
            idat.Write(filterNone);
            idat.Write(row);
        }
        idat.Finish();
    }
    AppendChunk(out, "IEND", nullptr, 0);
    return out;
}

std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
    std::vector<Chunk> chunks;
    // Starts after the 8-byte signature; a chunk needs 12 bytes of length, type and CRC to be
    // listed.
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t length = Be32(&png[pos]);
        chunks.push_back(Chunk{pos, length, std::string(reinterpret_cast<const char*>(&png[pos + 4]), 4)});
        // An overrunning chunk is listed but ends the walk: in a 100-byte file, length 50 at
        // offset 80 exceeds the 100 - 80 - 12 = 8 bytes left.
        if (length > png.size() - pos - 12) break;
        pos += 12 + size_t(length);
    }
    return chunks;
}

void FixCrc(std::vector<uint8_t>& png, size_t chunkOffset) {
    const uint32_t length = Be32(&png[chunkOffset]);
    // CRC of type and data, written big-endian after the data; the chunk must lie inside png.
    const uint32_t crc = uint32_t(crc32(0, &png[chunkOffset + 4], 4 + length));
    uint8_t* p = &png[chunkOffset + 8 + length];
    p[0] = uint8_t(crc >> 24);
    p[1] = uint8_t(crc >> 16);
    p[2] = uint8_t(crc >> 8);
    p[3] = uint8_t(crc);
}

namespace {
// All IDAT data in file order: the one zlib stream, which PNG may split at any byte.
std::vector<uint8_t> JoinedImageData(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> data;
    for (const Chunk& chunk : Chunks(png))
        if (chunk.type == "IDAT") data.insert(data.end(), png.begin() + long(chunk.offset + 8), png.begin() + long(chunk.offset + 8 + chunk.length));
    return data;
}

}  // namespace

// Other chunks are copied verbatim; the new run replaces the first IDAT and later IDATs are
// dropped. 10 bytes with bytes = 4 make chunks of 4, 4 and 2; empty data makes none.
std::vector<uint8_t> WithImageData(const std::vector<uint8_t>& png, const std::vector<uint8_t>& data, size_t bytes) {
    std::vector<uint8_t> out(png.begin(), png.begin() + 8);
    bool written = false;
    for (const Chunk& chunk : Chunks(png)) {
        if (chunk.type != "IDAT") {
            out.insert(out.end(), png.begin() + long(chunk.offset), png.begin() + long(chunk.offset + 12 + chunk.length));
        } else if (!written) {
            for (size_t at = 0; at < data.size(); at += bytes)
                AppendChunk(out, "IDAT", data.data() + at, std::min(bytes, data.size() - at));
            written = true;
        }
    }
    return out;
}

std::vector<uint8_t> Rechunk(const std::vector<uint8_t>& png, size_t bytes) {
    return WithImageData(png, JoinedImageData(png), bytes);
}

std::vector<uint8_t> Redeflate(const std::vector<uint8_t>& png, int windowBits, int declaredWindowBits) {
    const std::vector<uint8_t> data = JoinedImageData(png);
    std::vector<uint8_t> filtered;
    z_stream in{};
    if (inflateInit(&in) != Z_OK) throw std::runtime_error("fixture: inflateInit failed");
    uint8_t buffer[4096];
    in.next_in = const_cast<uint8_t*>(data.data());
    in.avail_in = uInt(data.size());
    int result = Z_OK;
    // Only Z_STREAM_END passes the check below, so a cut or corrupt stream throws.
    while (result == Z_OK) {
        in.next_out = buffer;
        in.avail_out = sizeof buffer;
        result = inflate(&in, Z_NO_FLUSH);
        filtered.insert(filtered.end(), buffer, buffer + (sizeof buffer - in.avail_out));
    }
    inflateEnd(&in);
    if (result != Z_STREAM_END) throw std::runtime_error("fixture: the image data does not inflate");

    z_stream out{};
    if (deflateInit2(&out, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("fixture: deflateInit2 failed");
    // deflateBound leaves room for a single Z_FINISH call.
    std::vector<uint8_t> deflated(deflateBound(&out, uLong(filtered.size())));
    out.next_in = filtered.data();
    out.avail_in = uInt(filtered.size());
    out.next_out = deflated.data();
    out.avail_out = uInt(deflated.size());
    result = deflate(&out, Z_FINISH);
    deflated.resize(deflated.size() - out.avail_out);
    deflateEnd(&out);
    if (result != Z_STREAM_END) throw std::runtime_error("fixture: deflate failed");
    if (declaredWindowBits != 0) {
        // The header's window field and its check bits, the level bits kept.
        deflated[0] = uint8_t((declaredWindowBits - 8) << 4 | 8);
        deflated[1] &= 0xE0;
        deflated[1] = uint8_t(deflated[1] + (31 - (deflated[0] * 256 + deflated[1]) % 31) % 31);
    }
    return WithImageData(png, deflated, deflated.size());
}

// Each byte's file offset is its chunk's offset plus 8 for length and type, so a test can damage
// byte i and then fix that chunk's CRC with FixCrc.
ImageData::ImageData(const std::vector<uint8_t>& png) {
    for (const Chunk& chunk : Chunks(png))
        if (chunk.type == "IDAT")
            for (uint32_t i = 0; i < chunk.length; ++i) FBytes.push_back({chunk.offset + 8 + i, chunk.offset});
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    // Names are UTF-8, also where the system's narrow file names are not (Windows).
    std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<PngRecipe> FormatCorpus() {
    struct TFormat {
        int colorType;
        std::vector<int> depths;
    };
    // Every allowed depth per colour type; with interlacing, six sizes and extras this makes 15 *
    // 2 * 6 * 2 = 360 recipes.
    const TFormat formats[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    // The last size is large enough for the fast engine's ISA-L path, the others take its zlib path.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {13, 7}, {33, 17}, {130, 9}, {301, 250}};
    std::vector<PngRecipe> corpus;
    for (const auto& f : formats)
        for (int depth : f.depths)
            for (bool interlaced : {false, true})
                for (const auto& [w, h] : sizes)
                    for (bool extras : {false, true}) {
                        PngRecipe r;
                        r.width = w;
                        r.height = h;
                        r.colorType = f.colorType;
                        r.bitDepth = depth;
                        r.interlaced = interlaced;
                        if (f.colorType == 3) {
                            // All 2^depth entries with extras, else half but at least 1: one entry
                            // at 1 bit, 128 at 8 bits. The casts wrap colours modulo 256.
                            const int entries = extras ? (1 << depth) : std::max(1, (1 << depth) / 2);
                            for (int i = 0; i < entries; ++i)
                                r.paletteRGB.insert(r.paletteRGB.end(), {uint8_t(i * 37), uint8_t(255 - i * 5), uint8_t(i * 11)});
                        }
                        if (extras) {
                            if (f.colorType == 3) {
                                r.trnsAlpha = {0, 128, 255, 7};
                                // Index 1 exists, since every extras palette has at least two
                                // entries.
                                r.bkgd = std::vector<uint16_t>{1};
                            } else if (f.colorType == 0) {
                                r.trnsColor = std::vector<uint16_t>{1};
                                r.bkgd = std::vector<uint16_t>{uint16_t(depth == 16 ? 0x1234 : 1)};
                            } else if (f.colorType == 2) {
                                r.trnsColor = std::vector<uint16_t>{1, 2, 3};
                                r.bkgd = std::vector<uint16_t>{10, 20, 30};
                            }
                            // Types 4 and 6 get only these texts and pHYs; three texts precede
                            // IDAT and one follows it.
                            r.texts = {{Text::tEXt, "Title", "fast"},
                                       {Text::zTXt, "Comment", "both engines"},
                                       {Text::iTXt, "Note", "left out"},
                                       {Text::tEXt, "After", "the image", true}};
                            r.physX = 3780;
                            r.physY = 2835;
                        }
                        corpus.push_back(r);
                    }
    return corpus;
}

PngRecipe DamageBase() {
    PngRecipe recipe;
    // 36 bits per row leaves half a byte of padding in 5 bytes. The 16 entries fill the 4-bit
    // palette, while tRNS covers only three.
    recipe.width = 9;
    recipe.height = 5;
    recipe.colorType = 3;
    recipe.bitDepth = 4;
    for (int i = 0; i < 16; ++i) recipe.paletteRGB.insert(recipe.paletteRGB.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
    recipe.trnsAlpha = {0, 1, 2};
    recipe.texts = {{Text::tEXt, "Key", "value"}, {Text::zTXt, "Packed", "words words words"}};
    return recipe;
}

}  // namespace fixture
