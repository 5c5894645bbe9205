// The file version of a library module, as the file itself records it: the ELF section
// ".fileversion" on Linux (elf_version.h), the version resource on Windows.
#pragma once

#include <string>

namespace os {

// "major.minor.release.build" of the file, or "" when it has no readable version.
std::string FileVersionText(const std::string& path);

}  // namespace os
