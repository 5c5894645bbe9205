/*
 * Gets the module path through GetModuleFileNameW, converts it to UTF-8, then strips the directory
 * and the last extension.
 */
#include "platform/os/window/program_name.h"

#include <windows.h>

#include <vector>

#include "platform/os/wide_text.h"

namespace os {

std::string ProgramName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = 0;
    // A length that reaches the buffer size means the path was truncated, so the buffer doubles
    // and the call repeats, up to a cap that gives up with an empty name.
    while ((length = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()))) >= buffer.size()) {
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
    std::string name = Utf8FromWide(buffer.data(), length);
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace os
