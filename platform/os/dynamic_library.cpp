#include "dynamic_library.h"
#include "elf_version.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace os {

TDynamicLibrary TDynamicLibrary::Open(const std::string& pathOrName) {
    if (pathOrName.empty()) return {};
    const bool bareName = pathOrName.find('/') == std::string::npos;
    if (bareName && SearchPathReachesWorkingDirectory(std::getenv("LD_LIBRARY_PATH"))) return {};
    // A named file is outside input: one cut short or made for another machine is refused here
    // instead of being mapped past its end (SIGBUS inside dlopen).
    if (!bareName && !IsCompleteElfFile(pathOrName)) return {};
    void* handle = ::dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) ::dlerror();  // clear the pending error text
    return TDynamicLibrary(handle);
}

std::string TDynamicLibrary::FilePath() const {
    if (FHandle == nullptr) return {};
    link_map* map = nullptr;
    if (::dlinfo(FHandle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
    return map->l_name;
}

void* TDynamicLibrary::Symbol(const char* name) const {
    if (FHandle == nullptr || name == nullptr) return nullptr;
    ::dlerror();
    return ::dlsym(FHandle, name);
}

void TDynamicLibrary::Close() {
    if (FHandle != nullptr) ::dlclose(std::exchange(FHandle, nullptr));
}

std::string LibraryFileName(const std::string& stem) { return "lib" + stem + ".so"; }

bool SearchPathReachesWorkingDirectory(const char* libraryPath) {
    // An unset or empty variable adds nothing to the search list.
    if (libraryPath == nullptr || *libraryPath == '\0') return false;
    // glibc splits the list at ':' and ';'; every entry, including an empty one, is a directory.
    std::string_view rest(libraryPath);
    while (true) {
        const size_t end = rest.find_first_of(":;");
        const std::string_view entry = rest.substr(0, end);
        if (entry.empty() || entry.front() != '/') return true;
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + 1);
    }
}

}  // namespace os
