// The arguments the program was started with, as UTF-8 text like every other name inside.
#pragma once

#include <string>
#include <vector>

namespace os {

// The arguments after the program's own name, each taken as given. On Linux these are main's
// argv bytes; on Windows main's narrow argv is in the ANSI code page and loses what that cannot
// hold, so the system's UTF-16 command line is split instead (by the rules every Windows program
// follows for quotes and backslashes) and each argument turned into UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace os
