// Build step: turns a layout's text form into the binary stream and a C++ source file that
// compiles it into the program as a named resource.
//   layout_compiler <input.layout> <resource name> <output.cpp> [<output.bin>]
#include <cstdio>
#include <fstream>
#include <sstream>

#include "layout_model.h"

namespace {

bool WriteAll(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <input.layout> <resource name> <output.cpp> [<output.bin>]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const std::string name = std::string(argv[1]).substr(std::string(argv[1]).find_last_of('/') + 1);
        const std::vector<uint8_t> bytes = layout::WriteBinary(layout::ParseText(text.str(), argv[1]));
        const std::string source = layout::ResourceSource(argv[2], bytes, name);
        if (!WriteAll(argv[3], source.data(), source.size()) || (argc == 5 && !WriteAll(argv[4], bytes.data(), bytes.size()))) {
            std::fprintf(stderr, "cannot write the output\n");
            return 1;
        }
    } catch (const layout::LayoutError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
