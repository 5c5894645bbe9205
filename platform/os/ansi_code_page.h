// The system's narrow "ANSI" code page, which older file interfaces take names in.
#pragma once

#include <string>

namespace os {

// The name converted to the ANSI code page and back: on Windows characters the code page lacks
// come back as its replacement character ('?'); on Linux names are UTF-8 throughout and come
// back unchanged.
std::string ThroughAnsiCodePage(const std::string& name);

}  // namespace os
