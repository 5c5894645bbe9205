// The bundled sample picture is what its generator draws, and is a button with transparent
// rounded corners.
#include <gtest/gtest.h>

#include <png.h>

#include "tools/button_sample.h"
#include "tests/support/png_fixture.h"

namespace {

// Width and Height stay 0 and Rgba empty unless decoding succeeds, and ColorType stays -1 when
// even the header cannot be read, so size and colour-type checks fail on a bad file.
struct Decoded {
    uint32_t Width = 0, Height = 0;
    int ColorType = -1, BitDepth = 0;
    std::vector<uint8_t> Rgba;
};

// Decodes with libpng's simplified API into 8-bit RGBA.
Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
    // Rebuilds PNG's colour-type number from the simplified format's flags: colour adds 2 and
    // alpha adds 4, so an RGBA file gives 6 and a grey file without alpha gives 0.
    out.ColorType = (image.format & PNG_FORMAT_FLAG_COLOR ? 2 : 0) | (image.format & PNG_FORMAT_FLAG_ALPHA ? 4 : 0);
    // Set only after the original format is recorded, so that finish_read converts any stored
    // layout to 8-bit RGBA and PNG_IMAGE_SIZE gives width × height × 4 bytes.
    image.format = PNG_FORMAT_RGBA;
    out.Rgba.resize(PNG_IMAGE_SIZE(image));
    // On failure Rgba is cleared and Width and Height are never set.
    if (!png_image_finish_read(&image, nullptr, out.Rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        out.Rgba.clear();
        return out;
    }
    out.Width = image.width;
    out.Height = image.height;
    return out;
}

TEST(SampleTest, TheCommittedButtonIsWhatTheGeneratorDraws) {
    const std::vector<uint8_t> committed = fixture::ReadFile(PICVIEW_SAMPLE_BTN);
    // Decoded pixels are compared rather than file bytes, so two encodings of the same pixels
    // still match.
    const Decoded a = Decode(committed), b = Decode(sample::ButtonPng());
    ASSERT_EQ(a.Width, uint32_t(sample::kButtonWidth));
    ASSERT_EQ(a.Height, uint32_t(sample::kButtonHeight));
    EXPECT_EQ(a.ColorType, 6);
    EXPECT_EQ(b.Width, a.Width);
    EXPECT_EQ(b.Height, a.Height);
    EXPECT_TRUE(a.Rgba == b.Rgba) << "samples/Btn.png differs from the generator's picture; regenerate it";
}

TEST(SampleTest, TheButtonHasTransparentRoundedCornersAndAnOpaqueFace) {
    const Decoded d = Decode(sample::ButtonPng());
    ASSERT_FALSE(d.Rgba.empty());
    // Rows are stored one after another at 4 bytes a pixel, with alpha last; in a 10-pixel-wide
    // picture, (2, 1) is byte (1·10 + 2)·4 + 3 = 51.
    const auto alpha = [&](uint32_t x, uint32_t y) { return d.Rgba[(size_t(y) * d.Width + x) * 4 + 3]; };
    const uint32_t w = d.Width - 1, h = d.Height - 1;
    // The four corners, and the first pixel inward along two diagonals, must be fully transparent.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {w, 0u}, {0u, h}, {w, h}, {1u, 1u}, {w - 1, h - 1}})
        EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(alpha(d.Width / 2, d.Height / 2), 255);
    EXPECT_EQ(alpha(d.Width / 2, 0), 255);  // the straight edges are fully covered
    EXPECT_EQ(alpha(0, d.Height / 2), 255);
    // Somewhere along the curve the coverage is partial: the corners are anti-aliased.
    bool partial = false;
    // Scans the top-left corner's square, radius by radius pixels, where the curve lies.
    for (uint32_t y = 0; y < uint32_t(sample::kButtonRadius); ++y)
        for (uint32_t x = 0; x < uint32_t(sample::kButtonRadius); ++x) partial |= alpha(x, y) > 0 && alpha(x, y) < 255;
    EXPECT_TRUE(partial);
}

}  // namespace
