#include "png/row_conversion.h"

void SplitColorAndAlpha(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, size_t width, size_t first, size_t step) {
    for (size_t x = first; x < width; x += step) {
        const uint8_t* s = bgra + 4 * x;
        uint8_t* d = bgr + 3 * x;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        alpha[x] = s[3];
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

void FillColors(uint8_t* bgr, size_t width, TRGB color) {
    for (size_t x = 0; x < width; ++x, bgr += 3) {
        bgr[0] = color.b;
        bgr[1] = color.g;
        bgr[2] = color.r;
    }
}
