// The tolerance for "Extra compressed data" in ReadRows, through a library that reports libpng's
// benign errors as errors. libpng 1.6 words this one "IDAT: Extra compressed data": only a library
// that reports plain texts (EXTLIB_PLAIN_MESSAGES) hands the callback the exact tolerated message.
#include <gtest/gtest.h>

#include "decoder_harness.h"
#include "platform/framework/exceptions.h"
#include "platform/imaging/global_settings.h"
#include "png/external_library.h"
#include "tests/support/png_fixture.h"
#include "tests/support/external_library_environment.h"

namespace {

using Picture = fixture::PngRecipe;

const auto* const kEnvironment = test_support::AddExternalLibraryEnvironment();

uint32_t Be32(const std::vector<uint8_t>& p, size_t at) {
    return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}

// A picture whose single IDAT carries bytes after the end of its deflate stream.
std::vector<uint8_t> WithDataAfterTheDeflateStream(const Picture& picture) {
    auto png = fixture::Encode(picture);
    for (const auto& c : fixture::Chunks(png)) {
        if (c.type != "IDAT") continue;
        const uint8_t extra[] = {0x11, 0x22, 0x33};
        png.insert(png.begin() + long(c.offset + 8 + c.length), std::begin(extra), std::end(extra));
        const uint32_t length = Be32(png, c.offset) + 3;
        for (int i = 0; i < 4; ++i) png[c.offset + i] = uint8_t(length >> (24 - 8 * i));
        fixture::FixCrc(png, c.offset);
        break;
    }
    return png;
}

Picture Grey(uint32_t width, uint32_t height) {
    Picture picture;
    picture.colorType = 0;
    picture.width = width;
    picture.height = height;
    return picture;
}

// Reads rows one by one; returns the number of ReadRows calls that raised.
int ReadEveryRow(harness::Session& s, std::vector<std::vector<uint8_t>>& rows) {
    int raised = 0;
    for (auto& row : rows) {
        uint8_t* p = row.data();
        try {
            s.Decoder->ReadRows(&p, nullptr, 1, &s.Context);
        } catch (const Exception&) {
            ++raised;
            break;
        }
    }
    return raised;
}

TEST(StrictLibrary, DataAfterTheDeflateStreamInTheLastRow) {
    const auto picture = Grey(6, 5);
    harness::Session s(kPngDecoderExternal, WithDataAfterTheDeflateStream(picture));
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    s.Decoder->ReadUpdateInfo();
    std::vector<std::vector<uint8_t>> rows(picture.height, std::vector<uint8_t>(picture.width, 0));
    const int raised = ReadEveryRow(s, rows);
    const auto stored = fixture::Pattern(picture);
    for (uint32_t y = 0; y + 1 < picture.height; ++y) EXPECT_EQ(rows[y], stored[y]) << "row " << y;
#ifdef EXTLIB_PLAIN
    EXPECT_EQ(raised, 0) << "ReadRows swallows the tolerated error";
    EXPECT_TRUE(s.Context.ExtraCompressedData);
    EXPECT_FALSE(s.Aborted) << "the tolerated error leaves the abort flag alone";
    EXPECT_NO_THROW(s.Decoder->ReadEnd()) << "the decoder is not failed after a swallowed error";
#else
    EXPECT_EQ(raised, 1) << "\"IDAT: Extra compressed data\" is not the tolerated text";
    EXPECT_FALSE(s.Context.ExtraCompressedData);
    EXPECT_TRUE(s.Aborted);
#endif
}

TEST(StrictLibrary, OtherErrorsInReadRowsStillFail) {
    const auto picture = Grey(4, 4);
    auto png = fixture::Encode(picture);
    for (const auto& c : fixture::Chunks(png))
        if (c.type == "IDAT") png[c.offset + 8 + c.length] ^= 0xFF;  // checksum only
    harness::Session s(kPngDecoderExternal, png);
    s.Context.ExtraCompressedData = true;  // the callback must clear it for this error
    ASSERT_TRUE(s.Open());
    s.Decoder->ReadInfo();
    s.Decoder->ReadUpdateInfo();
    std::vector<std::vector<uint8_t>> rows(picture.height, std::vector<uint8_t>(picture.width, 0));
    EXPECT_EQ(ReadEveryRow(s, rows), 1);
    EXPECT_FALSE(s.Context.ExtraCompressedData);
    EXPECT_TRUE(s.Aborted);
}

// A negative result code from the library reaches the reader as EComError, not as a crash or a
// silently wrong picture.
TEST(StrictLibrary, FailuresArriveAsComErrors) {
    auto png = fixture::Encode(Grey(2, 2));
    png[3] = 'X';  // signature
    harness::Session s(kPngDecoderExternal, png);
    ASSERT_TRUE(s.Open());
    try {
        s.Decoder->ReadInfo();
        FAIL() << "no exception";
    } catch (const EComError& e) {
        EXPECT_LT(e.ErrorCode(), 0);
    }
    EXPECT_TRUE(s.Aborted);
}

}  // namespace
