// Writes the seed corpora of the fuzz targets: pictures from the project's fixture generator, in
// every colour type, depth and layout, plus the headers of the other formats the content test knows.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_fixture.h"

namespace fs = std::filesystem;

// Needs exactly two directories, the PNG targets' corpus and the detection corpus, and returns 2
// for any other argument count; both directories are created if missing.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const fs::path pngDir = argv[1];
    const fs::path detectDir = argv[2];
    fs::create_directories(pngDir);
    fs::create_directories(detectDir);

    struct Format {
        int colorType;
        std::vector<int> depths;
    };
    // The PNG colour types, each with the bit depths the standard allows for it: 15 pairs, each
    // written plain and interlaced, make 30 pictures.
    const Format formats[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    int n = 0;
    for (const auto& f : formats) {
        for (int depth : f.depths) {
            for (bool interlaced : {false, true}) {
                fixture::PngRecipe recipe;
                recipe.width = 13;
                recipe.height = 7;
                recipe.colorType = f.colorType;
                recipe.bitDepth = depth;
                recipe.interlaced = interlaced;
                if (f.colorType == 3) {
                    // Gives one palette entry for each possible index, so a depth of 8 gives 256
                    // entries of three bytes; the byte casts wrap the larger products.
                    for (int i = 0; i < (1 << depth); ++i) recipe.paletteRGB.insert(recipe.paletteRGB.end(), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
                    recipe.trnsAlpha = {0, 128};
                    recipe.bkgd = std::vector<uint16_t>{1};
                } else if (f.colorType == 0) {
                    recipe.trnsColor = std::vector<uint16_t>{1};
                    recipe.bkgd = std::vector<uint16_t>{1};
                } else if (f.colorType == 2) {
                    recipe.trnsColor = std::vector<uint16_t>{1, 2, 3};
                    recipe.bkgd = std::vector<uint16_t>{200, 100, 50};
                }
                recipe.physX = 3780;
                recipe.texts = {{fixture::Text::tEXt, "Title", "seed", false},
                              {fixture::Text::zTXt, "Comment", "compressed", false},
                              {fixture::Text::iTXt, "Note", "international", true}};
                const auto png = fixture::Encode(recipe);
                // Each mode is the first byte fuzz_decode_png reads: bit 1 asks for the external
                // engine, bit 2 for parameters only and bit 4 for the native layout, so 5 is the
                // external engine in native layout. Thirty pictures times five modes make 150 seed
                // files.
                for (uint8_t mode : {0, 1, 2, 4, 5}) {
                    std::vector<uint8_t> input(png.size() + 1, mode);
                    std::copy(png.begin(), png.end(), input.begin() + 1);
                    fixture::WriteFile((pngDir / ("seed" + std::to_string(n++) + ".bin")).string(), input);
                }
                // The detection target reads the first byte as a start offset, and zero starts at
                // offset zero; the file name uses the seed count so far, which differs for each
                // picture.
                std::vector<uint8_t> detect(png.size() + 1, 0);
                std::copy(png.begin(), png.end(), detect.begin() + 1);
                fixture::WriteFile((detectDir / ("png" + std::to_string(n) + ".bin")).string(), detect);
            }
        }
    }
    // These are the headers of the other formats the content test knows, each padded with zeros to
    // 200 bytes so the detector has data past the header.
    const std::vector<std::string> headers = {"JFIF", "GIF89a", "PCX2", "PCX", "BM", "TIFF", "RIFF\0\0\0\0AVI ",
                                              "\x0A\x05", "\x89PNG", "\xFF\xD8\xFF"};
    int h = 0;
    for (const auto& header : headers) {
        std::vector<uint8_t> bytes(200, 0);  // the mode byte, then the header, then zeros
        std::copy(header.begin(), header.end(), bytes.begin() + 1);
        fixture::WriteFile((detectDir / ("header" + std::to_string(h++) + ".bin")).string(), bytes);
    }
    return 0;
}
