/*
 * Ignores main's arguments and splits the process's UTF-16 command line with CommandLineToArgvW.
 * Each entry after the first becomes UTF-8. The unique_ptr frees the array with LocalFree, and a
 * failed split gives an empty list.
 */
#include "platform/os/program_arguments.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <memory>

#include "platform/os/wide_text.h"

namespace os {

namespace {

struct TLocalFree {
    void operator()(wchar_t** p) const { ::LocalFree(p); }
};

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    const std::unique_ptr<wchar_t*, TLocalFree> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!wide) return arguments;
    // The first entry is the program's own name.
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(wide.get()[i], std::wcslen(wide.get()[i])));
    return arguments;
}

}  // namespace os
