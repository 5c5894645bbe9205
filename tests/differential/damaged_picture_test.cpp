// Damaged pictures on both engines: whatever the damage, the fast engine keeps exactly the rows
// libpng's road keeps (the same count, the same pixels, the same outcome). The damage is what real
// files meet: bit rot in the image data (the chunk's CRC left wrong), a faulty writer (the CRC made
// right again), files cut short, and damage just after the last row, on realistic pictures large
// enough for the fast engine's ISA-L path, with their image data also cut into small chunks so that
// damage falls next to chunk and read boundaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine_comparison.h"
#include "platform/imaging/global_settings.h"
#include "png/png_format.h"
#include "tests/support/png_fixture.h"
#include "tests/support/realistic_pictures.h"

namespace {

struct TPicture {
    std::string name;
    std::vector<uint8_t> png;
};

std::vector<uint8_t> Flipped(const std::vector<uint8_t>& png, size_t at, uint8_t mask, bool fixCrc) {
    const fixture::ImageData data(png);
    auto bad = png;
    bad[data.FileOffset(at)] ^= mask;
    if (fixCrc) fixture::FixCrc(bad, data.ChunkOffset(at));
    return bad;
}

// A deflate stream written bit by bit.
struct TBits {
    std::vector<uint8_t> bytes;
    unsigned used = 0;
    void Put(uint32_t value, unsigned count) {  // least significant bit first
        for (unsigned i = 0; i < count; ++i, ++used) {
            if (used % 8 == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1u) << (used % 8));
        }
    }
    void PutCode(uint32_t code, unsigned count) {  // Huffman codes go most significant bit first
        for (unsigned i = count; i-- > 0;) Put((code >> i) & 1u, 1);
    }
    void PutBigEndian32(uint32_t value) {
        used = unsigned(bytes.size()) * 8;
        for (int shift = 24; shift >= 0; shift -= 8) Put((value >> shift) & 0xFF, 8);
    }
};

void ExpectSameRows(const std::vector<uint8_t>& png, const std::string& what) {
    const auto reference = differential::DecodeWith(kPngDecoderLibpng, png.data(), png.size(), false, false);
    const auto fast = differential::DecodeWith(kPngDecoderExternal, png.data(), png.size(), false, false);
    EXPECT_EQ(differential::Difference(reference, fast), "") << what;
}

// Over 64 KiB of filtered data each (the fast engine's ISA-L path), a few KB to tens of KB deflated.
const std::vector<TPicture>& Pictures() {
    static const std::vector<TPicture> pictures = [] {
        std::vector<TPicture> list;
        list.push_back({"photo RGB 240x160", fixture::Encode(fixture::Photo(240, 160, false, false))});
        list.push_back({"photo RGBA 200x120", fixture::Encode(fixture::Photo(200, 120, true, false))});
        list.push_back({"interlaced photo RGBA 160x120", fixture::Encode(fixture::Photo(160, 120, true, true))});
        list.push_back({"grey 480x200", fixture::Encode(fixture::Grey8(480, 200))});
        list.push_back({"grey 16-bit 256x160", fixture::Encode(fixture::Grey16(256, 160))});
        list.push_back({"screenshot 400x200", fixture::Encode(fixture::Screenshot(400, 200))});
        // The same photo with its image data in chunks of 1000 and of 7 bytes.
        list.push_back({"photo RGB in 1000-byte chunks", fixture::Rechunk(list[0].png, 1000)});
        list.push_back({"photo RGB in 7-byte chunks", fixture::Rechunk(list[0].png, 7)});
        return list;
    }();
    return pictures;
}

TEST(DamagedPictures, IntactOnesDecodeAlike) {
    for (const auto& picture : Pictures()) ExpectSameRows(picture.png, picture.name);
}

// Bit rot and a faulty writer: one bit flipped at places spread over the image data (the zlib
// header, block headers, Huffman data), with the chunk's CRC left wrong and made right again.
TEST(DamagedPictures, FlippedBitsInTheImageDataKeepLibpngsRows) {
    for (const auto& picture : Pictures()) {
        const size_t size = fixture::ImageData(picture.png).Size();
        std::vector<size_t> places = {0, 1, 2, 3, 5, 9, 17, 40, 100};
        for (size_t i = 1; i < 48; ++i) places.push_back(size * i / 48);
        for (size_t at : places) {
            if (at >= size) continue;
            for (bool fixCrc : {false, true}) {
                const uint8_t mask = uint8_t(1u << (at % 8));
                ExpectSameRows(Flipped(picture.png, at, mask, fixCrc),
                               picture.name + ": image data byte " + std::to_string(at) + (fixCrc ? ", CRC made right" : ", CRC wrong"));
            }
        }
    }
}

TEST(DamagedPictures, FilesCutShortKeepLibpngsRows) {
    for (const auto& picture : Pictures()) {
        const size_t size = picture.png.size();
        for (size_t i = 1; i < 40; ++i) ExpectSameRows({picture.png.begin(), picture.png.begin() + long(size * i / 40)}, picture.name + ": cut at " + std::to_string(i) + "/40");
        // Around the end of the image data: the last deflate bytes, the checksum, the chunk's CRC.
        for (size_t back = 1; back <= 40; ++back) {
            const size_t length = size - 12 - back;  // before IEND
            ExpectSameRows({picture.png.begin(), picture.png.begin() + long(length)}, picture.name + ": cut " + std::to_string(back) + " bytes before IEND");
        }
    }
}

// Damage just after the last row: in the checksum, in the bytes before it, junk after the stream,
// a missing checksum, and an extra IDAT chunk.
TEST(DamagedPictures, DamageAfterTheLastRowEndsAsOnLibpng) {
    for (const auto& picture : Pictures()) {
        const size_t size = fixture::ImageData(picture.png).Size();
        for (size_t back = 1; back <= 12 && back <= size; ++back)
            for (bool fixCrc : {false, true})
                for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80)})
                    ExpectSameRows(Flipped(picture.png, size - back, mask, fixCrc),
                                   picture.name + ": byte " + std::to_string(back) + " from the end of the image data ^ " +
                                       std::to_string(mask) + (fixCrc ? ", CRC made right" : ", CRC wrong"));

        const auto chunks = fixture::Chunks(picture.png);
        size_t lastIdat = 0;
        for (const auto& chunk : chunks)
            if (chunk.type == "IDAT") lastIdat = chunk.offset;
        auto lengthOf = [&](const std::vector<uint8_t>& png, size_t offset) {
            return uint32_t(png[offset]) << 24 | uint32_t(png[offset + 1]) << 16 | uint32_t(png[offset + 2]) << 8 | png[offset + 3];
        };
        auto setLength = [](std::vector<uint8_t>& png, size_t offset, uint32_t length) {
            for (int i = 0; i < 4; ++i) png[offset + i] = uint8_t(length >> (24 - 8 * i));
        };
        // Junk after the checksum inside the last IDAT, and the checksum (partly) missing.
        for (int change : {-4, -3, -1, 1, 5, 300}) {
            auto bad = picture.png;
            const uint32_t length = lengthOf(bad, lastIdat);
            const size_t dataEnd = lastIdat + 8 + length;
            if (change < 0) {
                bad.erase(bad.begin() + long(dataEnd) + change, bad.begin() + long(dataEnd));
            } else {
                std::vector<uint8_t> junk(static_cast<size_t>(change));
                for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 73 + 11);
                bad.insert(bad.begin() + long(dataEnd), junk.begin(), junk.end());
            }
            setLength(bad, lastIdat, uint32_t(int64_t(length) + change));
            fixture::FixCrc(bad, lastIdat);
            ExpectSameRows(bad, picture.name + ": last IDAT " + (change < 0 ? "without " : "with ") + std::to_string(std::abs(change)) + " bytes");
        }
        // An extra IDAT chunk after the last (junk, empty, with a wrong CRC).
        for (int kind = 0; kind < 3; ++kind) {
            auto bad = picture.png;
            const size_t at = lastIdat + 12 + lengthOf(bad, lastIdat);
            const std::vector<uint8_t> data = kind == 1 ? std::vector<uint8_t>{} : std::vector<uint8_t>{1, 2, 3, 4, 5};
            // Length, type, data and a CRC of zeros, sized at once.
            std::vector<uint8_t> chunk(12 + data.size(), 0);
            chunk[3] = uint8_t(data.size());
            for (size_t i = 0; i < 4; ++i) chunk[4 + i] = uint8_t("IDAT"[i]);
            for (size_t i = 0; i < data.size(); ++i) chunk[8 + i] = data[i];
            bad.insert(bad.begin() + long(at), chunk.begin(), chunk.end());
            if (kind != 2) fixture::FixCrc(bad, at);
            ExpectSameRows(bad, picture.name + ": extra IDAT chunk, kind " + std::to_string(kind));
        }
    }
}

// Every byte of a picture's image data flipped in turn (and the file cut at every length of it),
// on pictures that deflate to a few hundred bytes to a few KB: a grey one on the ISA-L path, and
// small ones whose stream declares a window under 32 KiB (as encoders size it to small pictures).
// While the rows fit in that window the fast engine takes them through ISA-L; when they outgrow
// it, how far back zlib lets a distance reach depends on libpng's calls, so damage that makes a
// distance too far for the window must fail the same rows.
TEST(DamagedPictures, EveryByteOfASmallStreamKeepsLibpngsRows) {
    const auto greyPicture = [](uint32_t width, uint32_t height, uint8_t (*value)(uint32_t x, uint32_t y)) {
        fixture::PngRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.colorType = 0;
        recipe.rows.assign(height, std::vector<uint8_t>(width));
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) recipe.rows[y][x] = value(x, y);
        return recipe;
    };
    const auto grey = greyPicture(300, 240, [](uint32_t x, uint32_t y) { return uint8_t((x / 3 + y / 2) & 0xFF); });
    // 127 grey pixels and a filter byte a row, 64 rows: exactly 8 KiB of filtered data, noise that
    // repeats every 40 rows, so that the only matches reach 5 KiB back.
    const auto edge = fixture::Encode(greyPicture(
        127, 64, [](uint32_t x, uint32_t y) { return uint8_t(((y % 40) * 131 + x) * 2654435761u >> 24); }));
    const auto icon = fixture::Encode(fixture::Photo(40, 40, true, false));  // 6440 bytes filtered
    const struct {
        const char* name;
        std::vector<uint8_t> png;
    } cases[] = {
        {"grey 300x240", fixture::Encode(grey)},
        {"grey 300x240 in 13-byte chunks", fixture::Rechunk(fixture::Encode(grey), 13)},
        {"RGBA 40x40, 8 KiB window", fixture::Redeflate(icon, 13)},
        {"RGBA 40x40, 512-byte window", fixture::Redeflate(icon, 9)},
        {"grey 127x64, 8 KiB window (the rows fill it)", fixture::Redeflate(edge, 13)},
        {"grey 127x64, 32 KiB used, 8 KiB declared", fixture::Redeflate(edge, 15, 13)},
        // zlib refuses a 5 KiB match within 1 KiB of a call's start: libpng keeps the rows before.
        {"grey 127x64, 32 KiB used, 4 KiB declared", fixture::Redeflate(edge, 15, 12)},
    };
    for (const auto& picture : cases) {
        const auto& png = picture.png;
        const fixture::ImageData data(png);
        for (size_t at = 0; at < data.Size(); ++at)
            for (bool fixCrc : {false, true})
                ExpectSameRows(Flipped(png, at, uint8_t(at % 2 != 0 ? 0x80 : 0x01), fixCrc),
                               std::string(picture.name) + ": image data byte " + std::to_string(at) + (fixCrc ? ", CRC made right" : ", CRC wrong"));
        for (size_t cut = data.FileOffset(0); cut < png.size(); ++cut)
            ExpectSameRows({png.begin(), png.begin() + long(cut)}, std::string(picture.name) + ": cut at " + std::to_string(cut));
    }
}

// A match reaching further back than the stream has output, near its start, up to the largest
// distance deflate has: zlib refuses it, while ISA-L may copy the match from before its buffer
// (the engine's guard) before it fails. Both keep the same rows. Fixed-code blocks, written bit by
// bit.
TEST(DamagedPictures, AMatchBeforeTheStreamsStartFailsAsOnLibpng) {
    const auto base = fixture::Encode(fixture::Grey8(256, 64));  // 16 KiB filtered: the ISA-L road
    for (uint32_t distance : {32768u, 24577u, 16385u, 3u}) {
        for (unsigned literals : {1u, 2u, 300u, 3000u}) {
            TBits bits;
            bits.Put(0x78, 8);
            bits.Put(0x01, 8);  // a 32 KiB window, check bits right
            bits.Put(1, 1);     // the final block
            bits.Put(1, 2);     // fixed codes
            for (unsigned i = 0; i < literals; ++i) bits.PutCode(0x30, 8);  // literal 0
            bits.PutCode(0xC5, 8);                                           // length 258
            unsigned code = 0, extra = 0;
            uint32_t first = 1;
            for (uint32_t start : {1u, 2u, 3u, 4u, 5u, 7u, 9u, 13u, 17u, 25u, 33u, 49u, 65u, 97u, 129u, 193u, 257u, 385u, 513u,
                                   769u, 1025u, 1537u, 2049u, 3073u, 4097u, 6145u, 8193u, 12289u, 16385u, 24577u}) {
                if (start > distance) break;
                first = start;
                extra = code < 4 ? 0 : code / 2 - 1;
                ++code;
            }
            bits.PutCode(code - 1, 5);
            bits.Put(distance - first, extra);
            // Input after the match, so that ISA-L's fast loop (which wants input ahead) takes it.
            for (int i = 0; i < 64; ++i) bits.PutCode(0x30, 8);
            bits.PutCode(0, 7);  // end of block
            for (int i = 0; i < 4; ++i) bits.Put(0, 8);
            const auto png = fixture::WithImageData(base, bits.bytes, bits.bytes.size());
            ExpectSameRows(png, "distance " + std::to_string(distance) + " after " + std::to_string(literals) + " literals");
        }
    }
}

// Streams that zlib refuses but a one-call inflater (libdeflate) takes, each with a right checksum:
// fixed-code symbols outside deflate's alphabet (lengths 286 and 287, distances 30 and 31),
// dynamic headers with more codes than deflate has or a run of lengths past their end, a distance
// read from a code with a single length-1 entry (zlib takes only its 0 bit) and from an empty
// code. libpng fails each picture on its first row; the fast engine must too. The last case is
// the same stream with a header zlib takes, which both engines show.
TEST(DamagedPictures, StreamsOnlyZlibRefusesFailAsOnLibpng) {
    // A grey picture of one row: filter 0, then `width` pixels of 'a' (one literal and matches of
    // 258 at distance 1, or one farther back).
    auto picture = [](uint32_t width, const std::vector<uint8_t>& stream) {
        fixture::PngRecipe recipe;
        recipe.width = width;
        recipe.colorType = 0;
        recipe.rows.assign(1, std::vector<uint8_t>(width, 'a'));
        return fixture::WithImageData(fixture::Encode(recipe), stream, stream.size());
    };
    auto adler = [](uint32_t width) {
        uint32_t a = 1, b = 0;
        for (uint32_t i = 0; i <= width; ++i) {
            a = (a + (i == 0 ? 0u : uint32_t{'a'})) % 65521;
            b = (b + a) % 65521;
        }
        return (b << 16) | a;
    };
    auto zlibHeader = [](TBits& bits) {
        bits.Put(0x78, 8);
        bits.Put(0x01, 8);
    };

    // Fixed codes: literal 0, literal 'a', `matches` lengths of 258 at distance 1, then one match
    // with `symbol` for its length and `distanceCode` for its distance.
    auto fixedStream = [&](unsigned matches, uint32_t symbol, unsigned distanceCode, uint32_t width) {
        TBits bits;
        zlibHeader(bits);
        bits.Put(1, 1);
        bits.Put(1, 2);
        bits.PutCode(0x30, 8);
        bits.PutCode(0x30 + 'a', 8);
        for (unsigned i = 0; i < matches; ++i) {
            bits.PutCode(0xC5, 8);
            bits.PutCode(0, 5);
        }
        bits.PutCode(0xC0 + (symbol - 280), 8);
        bits.PutCode(distanceCode, 5);
        if (distanceCode >= 4) bits.Put(0, distanceCode / 2 - 1);
        bits.PutCode(0, 7);
        bits.PutBigEndian32(adler(width));
        return picture(width, bits.bytes);
    };

    // Dynamic codes sent length by length through a code-length code in which every symbol has a
    // code; the last `zeros` lengths go as one run of `zeros + overrun`. The data: literal 0,
    // literal 'a', length 258 (symbol 285) with the distance code `distanceBits` long and
    // `distanceCode`, end of block.
    auto dynamicStream = [&](std::vector<uint8_t> literals, std::vector<uint8_t> distances, unsigned zeros,
                             unsigned overrun, uint32_t distanceCode, unsigned distanceBits) {
        auto canonical = [](const std::vector<uint8_t>& lengths) {
            unsigned count[16] = {}, next[16] = {};
            for (uint8_t length : lengths) ++count[length];
            count[0] = 0;
            for (unsigned length = 1, code = 0; length < 16; ++length) next[length] = code = (code + count[length - 1]) << 1;
            std::vector<uint32_t> codes(lengths.size());
            for (size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
            return codes;
        };
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::vector<uint8_t> codeLengths(19, 4);
        for (unsigned s : {13u, 14u, 15u, 16u, 17u, 18u}) codeLengths[s] = 5;  // 13 of 4 bits, 6 of 5: complete
        const auto lengthCodes = canonical(codeLengths);
        TBits bits;
        zlibHeader(bits);
        bits.Put(1, 1);
        bits.Put(2, 2);
        bits.Put(unsigned(literals.size() - 257), 5);
        bits.Put(unsigned(distances.size() - 1), 5);
        bits.Put(15, 4);
        for (uint8_t s : kOrder) bits.Put(codeLengths[s], 3);
        std::vector<uint8_t> all = literals;
        all.insert(all.end(), distances.begin(), distances.end());
        for (size_t i = 0; i + zeros < all.size(); ++i) bits.PutCode(lengthCodes[all[i]], codeLengths[all[i]]);
        if (zeros > 0) {
            bits.PutCode(lengthCodes[18], codeLengths[18]);
            bits.Put(zeros + overrun - 11, 7);
        }
        literals.resize(286);
        const auto literalCodes = canonical(literals);
        bits.PutCode(literalCodes[0], literals[0]);
        bits.PutCode(literalCodes['a'], literals['a']);
        bits.PutCode(literalCodes[285], literals[285]);
        bits.PutCode(distanceCode, distanceBits);
        bits.PutCode(literalCodes[256], literals[256]);
        bits.PutBigEndian32(adler(259));
        return picture(259, bits.bytes);
    };
    // Literal/length lengths with codes of 2 bits for 0, 'a', the end and length 258.
    auto literalLengths = [](size_t count) {
        std::vector<uint8_t> lengths(count);
        lengths[0] = lengths['a'] = lengths[256] = lengths[285] = 2;
        return lengths;
    };
    auto distanceLengths = [](size_t count, std::initializer_list<size_t> ones) {
        std::vector<uint8_t> lengths(count);
        for (size_t s : ones) lengths[s] = 1;
        return lengths;
    };

    const struct {
        const char* name;
        std::vector<uint8_t> png;
        bool libpngShows;
    } cases[] = {
        {"fixed codes, length symbol 286", fixedStream(0, 286, 0, 259), false},
        {"fixed codes, length symbol 287", fixedStream(0, 287, 0, 259), false},
        {"fixed codes, distance code 30 after 24770 bytes", fixedStream(96, 285, 30, 25027), false},
        {"fixed codes, distance code 31 after 24770 bytes", fixedStream(96, 285, 31, 25027), false},
        {"32 distance codes", dynamicStream(literalLengths(286), distanceLengths(32, {0, 31}), 0, 0, 0, 1), false},
        {"288 literal/length codes", dynamicStream(literalLengths(288), distanceLengths(30, {0, 29}), 0, 0, 0, 1), false},
        {"a run of lengths past the codes' end", dynamicStream(literalLengths(286), distanceLengths(30, {0, 1}), 28, 2, 0, 1), false},
        {"a distance's 1 bit in a single-code distance code", dynamicStream(literalLengths(286), distanceLengths(1, {0}), 0, 0, 1, 1), false},
        {"a distance from an empty distance code", dynamicStream(literalLengths(286), distanceLengths(1, {}), 0, 0, 0, 1), false},
        {"30 distance codes (zlib takes it)", dynamicStream(literalLengths(286), distanceLengths(30, {0, 29}), 0, 0, 0, 1), true},
    };
    for (const auto& c : cases) {
        const auto reference = differential::DecodeWith(kPngDecoderLibpng, c.png.data(), c.png.size(), false, false);
        EXPECT_EQ(reference.Aborted, !c.libpngShows) << c.name;
        ExpectSameRows(c.png, c.name);
    }
}

}  // namespace
