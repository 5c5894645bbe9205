/*
 * Generates deterministic PngRecipe rows from sine waves and xorshift noise; each generator seeds
 * its own TNoise identically, so equal arguments give equal bytes. Photo and Grey16 add per-column
 * and per-row wave tables, and Screenshot paints clipped rectangles of palette indexes. Grey8 and
 * Deepen turn an existing recipe's rows to another depth.
 */
#include "tests/support/realistic_pictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fixture {

namespace {

// Deterministic noise, so every run measures the same bytes.
struct TNoise {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // An xorshift step with shifts 13, 7 and 17, mapped to -amplitude..amplitude: amplitude 5
    // takes the state mod 11, minus 5.
    int Next(int amplitude) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return int(state % uint64_t(2 * amplitude + 1)) - amplitude;
    }
};

uint8_t Clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

PngRecipe Photo(uint32_t width, uint32_t height, bool alpha, bool interlaced) {
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colorType = alpha ? 6 : 2;
    recipe.interlaced = interlaced;
    const int channels = alpha ? 4 : 3;
    std::vector<double> wx(width), wy(height);
    // Waves are tabled per column and row, so each pixel only sums two lookups.
    for (uint32_t x = 0; x < width; ++x) wx[x] = std::sin(x / 310.0) * 50 + std::sin(x / 47.0) * 12;
    for (uint32_t y = 0; y < height; ++y) wy[y] = std::cos(y / 270.0) * 45 + std::sin(y / 61.0) * 10;
    TNoise noise;
    recipe.rows.assign(height, std::vector<uint8_t>(size_t(width) * channels));
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* p = recipe.rows[y].data();
        for (uint32_t x = 0; x < width; ++x, p += channels) {
            const double base = 120 + wx[x] + wy[y];
            p[0] = Clamp8(int(base + 30 * std::sin((x + y) / 400.0)) + noise.Next(5));
            p[1] = Clamp8(int(base * 0.8 + 20) + noise.Next(5));
            p[2] = Clamp8(int(220 - base * 0.6) + noise.Next(5));
            if (alpha) {
                // Alpha falls from the centre outward: 400 there clamps to 255, and at a corner dx
                // = dy = 0.5 gives 400 - 550 = -150, clamped to 0.
                const double dx = (double(x) - width / 2.0) / width, dy = (double(y) - height / 2.0) / height;
                p[3] = Clamp8(int(400 - 1100 * (dx * dx + dy * dy)) + noise.Next(2));
            }
        }
    }
    return recipe;
}

PngRecipe Screenshot(uint32_t width, uint32_t height) {
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colorType = 3;
    for (int i = 0; i < 64; ++i)
        recipe.paletteRGB.insert(recipe.paletteRGB.end(), {uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t((i * 37) & 0xFF)});
    TNoise noise;
    recipe.rows.assign(height, std::vector<uint8_t>(width, 1));
    for (int window = 0; window < 40; ++window) {
        // Next(1000) + 1000 spans 0..2000, scaled to 0..width. Windows are 200..500 wide and
        // 150..350 tall, and the loops clip them at the picture's edge.
        const uint32_t x0 = uint32_t(noise.Next(1000) + 1000) * width / 2000, y0 = uint32_t(noise.Next(1000) + 1000) * height / 2000;
        const uint32_t w = 200 + uint32_t(noise.Next(150) + 150), h = 150 + uint32_t(noise.Next(100) + 100);
        const auto body = uint8_t(2 + window % 30), bar = uint8_t(32 + window % 16);
        for (uint32_t y = y0; y < std::min(height, y0 + h); ++y)
            for (uint32_t x = x0; x < std::min(width, x0 + w); ++x) {
                // Index 1 is the backdrop; the top 24 rows are a bar in 32..47, the body is 2..31
                // and text is 63.
                uint8_t v = y < y0 + 24 ? bar : body;
                // Text lines: short dark runs on every other 12-pixel band.
                if (y > y0 + 30 && (y - y0) % 12 < 8 && ((x * 7 + y * 3) % 11 < 4) && ((x / 40 + y / 12) % 5 != 0))
                    v = 63;
                recipe.rows[y][x] = v;
            }
    }
    return recipe;
}

PngRecipe Grey16(uint32_t width, uint32_t height) {
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colorType = 0;
    recipe.bitDepth = 16;
    TNoise noise;
    recipe.rows.assign(height, std::vector<uint8_t>(size_t(width) * 2));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const int v = std::clamp(int(30000 + 12000 * std::sin(x / 500.0) * std::cos(y / 350.0)) + noise.Next(300), 0,
                                     65535);
            // Big-endian, high byte first, as PNG stores 16-bit samples.
            recipe.rows[y][2 * x] = uint8_t(v >> 8);
            recipe.rows[y][2 * x + 1] = uint8_t(v);
        }
    return recipe;
}

PngRecipe Grey8(uint32_t width, uint32_t height) {
    PngRecipe recipe = Grey16(width, height);
    recipe.bitDepth = 8;
    for (auto& row : recipe.rows) {
        // Works in place front to back because x <= 2x: each source byte is read before it is
        // overwritten.
        for (size_t x = 0; x < width; ++x) row[x] = row[2 * x];
        row.resize(width);
    }
    return recipe;
}

PngRecipe Deepen(PngRecipe recipe) {
    recipe.bitDepth = 16;
    TNoise noise;
    for (auto& row : recipe.rows) {
        std::vector<uint8_t> deep(row.size() * 2);
        for (size_t i = 0; i < row.size(); ++i) {
            // High byte v, low byte v plus noise in -3..3, wrapped to 8 bits.
            deep[2 * i] = row[i];
            deep[2 * i + 1] = uint8_t(row[i] + noise.Next(3));
        }
        row.swap(deep);
    }
    return recipe;
}

}  // namespace fixture
