#include "png/row_conversion.h"

#include <cstring>

void SplitColorAndAlpha(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, size_t width, size_t first, size_t step) {
    if (step == 1 && first == 0 && width > 0) {
        // Whole 4-byte moves: each store's fourth byte is overwritten by the next pixel, so the
        // last pixel, whose fourth byte would lie past the row, is done byte by byte below.
        for (size_t x = 0; x + 1 < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, bgra + 4 * x, 4);
            std::memcpy(bgr + 3 * x, &pixel, 4);
            alpha[x] = bgra[4 * x + 3];
        }
        first = width - 1;
    }
    for (size_t x = first; x < width; x += step) {
        std::memcpy(bgr + 3 * x, bgra + 4 * x, 3);
        alpha[x] = bgra[4 * x + 3];
    }
}

void ExpandBitsToColors(const uint8_t* bits, uint8_t* bgr, size_t width, TRGB entry0, TRGB entry1, size_t first,
                        size_t step) {
    for (size_t x = first; x < width; x += step) {
        const bool set = (bits[x >> 3] & (0x80u >> (x & 7))) != 0;
        const TRGB& c = set ? entry1 : entry0;
        uint8_t* d = bgr + 3 * x;
        d[0] = c.b;
        d[1] = c.g;
        d[2] = c.r;
    }
}

void ExpandBitsToBytes(const uint8_t* bits, uint8_t* out, size_t width, uint8_t clear, uint8_t set, size_t first,
                       size_t step) {
    for (size_t x = first; x < width; x += step) out[x] = (bits[x >> 3] & (0x80u >> (x & 7))) != 0 ? set : clear;
}

void FillColors(uint8_t* bgr, size_t width, TRGB color) {
    for (size_t x = 0; x < width; ++x, bgr += 3) {
        bgr[0] = color.b;
        bgr[1] = color.g;
        bgr[2] = color.r;
    }
}
