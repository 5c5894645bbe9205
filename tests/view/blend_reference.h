// The renderer's pixel rules restated plainly, for the tests to hold every kernel against.
#pragma once

#include <cmath>
#include <cstdint>

// round((s * a + d * (255 - a)) / 255) per colour channel in floating point; the top byte is 0.
inline uint32_t ReferenceBlend(uint32_t s, uint32_t d, uint32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround((sc * a + dc * (255.0 - a)) / 255.0)) << shift;
    }
    return out;
}

// A stored blue-green-red pixel as a frame pixel.
inline uint32_t ReferencePixel24(const uint8_t* p) {
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// A small deterministic generator, so that a failing case can be rerun.
struct TTestRandom {
    uint32_t State = 12345;
    uint32_t Next() {
        State = State * 1103515245u + 12345u;
        return State >> 8;
    }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }
};
