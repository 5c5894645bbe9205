#include "platform/os/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/os/elf_version.h"
#include "platform/os/file_io.h"

namespace os {

namespace {

TDynamicLibrary Refused(std::string* failure, std::string reason) {
    if (failure != nullptr) *failure = std::move(reason);
    return {};
}

}  // namespace

TDynamicLibrary TDynamicLibrary::Open(const std::string& pathOrName, std::string* failure) {
    if (pathOrName.empty()) return Refused(failure, "no file name");
    const bool bareName = pathOrName.find('/') == std::string::npos;
    if (bareName && SearchPathReachesWorkingDirectory(std::getenv("LD_LIBRARY_PATH")))
        return Refused(failure, "not looked for: LD_LIBRARY_PATH holds an empty or relative entry");
    // A named file is outside input: one cut short or made for another machine is refused here
    // instead of being mapped past its end (SIGBUS inside dlopen).
    if (!bareName && !IsCompleteElfFile(pathOrName)) {
        struct stat status;
        if (::stat(pathOrName.c_str(), &status) != 0) return Refused(failure, ErrorText(errno));
        return Refused(failure, "not a complete ELF image of this machine");
    }
    void* handle = ::dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();  // also clears the pending error text
        return Refused(failure, text != nullptr ? text : "not loaded");
    }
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
