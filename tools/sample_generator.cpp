// Writes the bundled sample picture: sample_generator <output Btn.png>
#include <cstdio>

#include "button_sample.h"
#include "tests/support/png_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    fixture::WriteFile(argv[1], sample::ButtonPng());
    return 0;
}
