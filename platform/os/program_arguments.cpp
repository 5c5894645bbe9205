/*
 * Copies the argv entries after the program's name, stopping at argc or at the first null entry.
 */
#include "platform/os/program_arguments.h"

namespace os {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

}  // namespace os
