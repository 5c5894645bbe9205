// The running program's name, the default title of its application object.
#pragma once

#include <string>

namespace os {

// The executable's file name without directory and extension; "" when it cannot be found.
std::string ProgramName();

}  // namespace os
