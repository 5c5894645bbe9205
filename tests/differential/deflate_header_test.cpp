// The deflate header judge against zlib itself: on real headers (dynamic, fixed and stored blocks
// as zlib writes them) with every single bit flipped, and on random ones, it accepts exactly the
// headers zlib accepts, refuses exactly those zlib refuses, and measures them as zlib reads them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fastpng/deflate_header.h"

namespace {

struct TZlibVerdict {
    fastpng::THeaderVerdict Verdict;
    uint32_t Bits = 0;  // the header's length, when valid
};

// zlib's raw inflate, asked to stop at the end of the first block header.
TZlibVerdict ZlibVerdict(const std::vector<uint8_t>& bytes) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    uint8_t out[1];
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out;
    z.avail_out = 0;
    const int result = inflate(&z, Z_TREES);
    TZlibVerdict verdict{fastpng::THeaderVerdict::Incomplete};
    if (result == Z_DATA_ERROR) {
        verdict.Verdict = fastpng::THeaderVerdict::Invalid;
    } else if ((z.data_type & 256) != 0) {
        verdict.Verdict = fastpng::THeaderVerdict::Valid;
        verdict.Bits = static_cast<uint32_t>(z.total_in * 8 - (z.data_type & 7));
    }
    inflateEnd(&z);
    return verdict;
}

void ExpectSameVerdict(const std::vector<uint8_t>& bytes, const std::string& what) {
    fastpng::TDeflateBlockHeader header;
    const auto judged = fastpng::JudgeDeflateHeader(bytes.data(), bytes.size(), 0, header);
    const auto zlib = ZlibVerdict(bytes);
    ASSERT_EQ(int(judged), int(zlib.Verdict)) << what;
    if (judged == fastpng::THeaderVerdict::Valid) {
        EXPECT_EQ(header.Bits, zlib.Bits) << what;
    }
}

// A raw deflate stream of `data` as zlib writes it with the given strategy.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(DeflateHeader, AcceptsAndRefusesAsZlibDoes) {
    std::mt19937 random(11);
    std::vector<uint8_t> text(20000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("deflate header judge "[i % 21] + (random() % 4 == 0 ? random() % 7 : 0));
    struct TCase {
        const char* name;
        int level, strategy;
    };
    const TCase cases[] = {{"dynamic", 6, Z_DEFAULT_STRATEGY}, {"dynamic, Huffman only", 9, Z_HUFFMAN_ONLY},
                           {"dynamic, runs", 6, Z_RLE}, {"fixed", 6, Z_FIXED}, {"stored", 0, Z_DEFAULT_STRATEGY}};
    for (const auto& c : cases) {
        const auto stream = Deflate(text, c.level, c.strategy);
        const std::vector<uint8_t> head(stream.begin(), stream.begin() + std::min<size_t>(stream.size(), 400));
        ExpectSameVerdict(head, c.name);
        // Every bit of the header's bytes flipped in turn, and the header cut short at every byte.
        fastpng::TDeflateBlockHeader header;
        ASSERT_EQ(int(fastpng::JudgeDeflateHeader(head.data(), head.size(), 0, header)), int(fastpng::THeaderVerdict::Valid));
        const size_t headerBytes = (header.Bits + 7) / 8;
        for (size_t bit = 0; bit < headerBytes * 8; ++bit) {
            auto bad = head;
            bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            ExpectSameVerdict(bad, std::string(c.name) + ", bit " + std::to_string(bit) + " flipped");
        }
        for (size_t bytes = 0; bytes < headerBytes; ++bytes)
            ExpectSameVerdict({head.begin(), head.begin() + long(bytes)}, std::string(c.name) + ", cut at " + std::to_string(bytes));
    }
}

// Random dynamic headers: zlib refuses most for one reason or another (too many symbols,
// over-subscribed or incomplete codes, a repeat with nothing before it or past the end, no end
// code). Half of them get a code-length code zlib can build, so the lengths after it are judged too.
TEST(DeflateHeader, RandomDynamicHeadersAsZlib) {
    // Complete code-length codes, as lengths per code-length symbol (0-15 lengths, 16-18 repeats).
    static const uint8_t kCodeLengthCodes[][19] = {
        {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0},
        {2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 3, 3},
        {3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3},
        {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 3, 3, 2}};
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> bytes(1 + random() % 320);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        bytes[0] = static_cast<uint8_t>((bytes[0] & ~6u) | 4u);  // a dynamic block
        if (i % 2 == 0 && bytes.size() > 10) {
            // After the 3-bit block header and 10 random bits of symbol counts: all 19 code-length
            // code lengths from a complete code.
            size_t bit = 13;
            auto put = [&](unsigned value, unsigned count) {
                for (unsigned k = 0; k < count; ++k, ++bit) {
                    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
                    bytes[bit / 8] = static_cast<uint8_t>(((value >> k) & 1u) != 0 ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
                }
            };
            put(15, 4);
            const auto& lengths = kCodeLengthCodes[random() % 4];
            for (unsigned k = 0; k < 19; ++k) put(lengths[kOrder[k]], 3);
        }
        ExpectSameVerdict(bytes, "random header " + std::to_string(i));
    }
}

}  // namespace
