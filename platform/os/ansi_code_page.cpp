#include "platform/os/ansi_code_page.h"

namespace os {

// The narrow code page is UTF-8 here, so the round trip loses nothing.
std::string ThroughAnsiCodePage(const std::string& name) { return name; }

}  // namespace os
