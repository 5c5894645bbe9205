// Library modules loaded at run time (dlopen; Windows: LoadLibraryExW): an owning handle that
// closes itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace os {

class TDynamicLibrary {
public:
    TDynamicLibrary() = default;
    ~TDynamicLibrary() { Close(); }
    TDynamicLibrary(const TDynamicLibrary&) = delete;
    TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;
    TDynamicLibrary(TDynamicLibrary&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
    TDynamicLibrary& operator=(TDynamicLibrary&& other) noexcept {
        if (this != &other) {
            Close();
            FHandle = std::exchange(other.FHandle, nullptr);
        }
        return *this;
    }

    // Loads with RTLD_NOW | RTLD_LOCAL. A name without '/' goes through the dynamic loader's own
    // search order, except that it is refused while that order would reach the working directory
    // (see SearchPathReachesWorkingDirectory). On Linux a path is loaded only when it holds a
    // complete ELF image of this process's kind (IsCompleteElfFile). On Windows a bare name is
    // looked for in the system's safe default directories only (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS),
    // never in the working directory, and no "file not found" box may appear. Returns an empty
    // object on failure, and the reason in *failure when failure is not null.
    static TDynamicLibrary Open(const std::string& pathOrName, std::string* failure = nullptr);

    bool Loaded() const { return FHandle != nullptr; }
    // The handle as a number, 0 when nothing is loaded (for logs).
    uintptr_t HandleValue() const { return reinterpret_cast<uintptr_t>(FHandle); }
    // The full path of the file the loader mapped ("" when unknown or nothing is loaded).
    std::string FilePath() const;
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    void Close();
    // Gives up ownership without closing: the module then stays loaded for the rest of the process.
    void Detach() { FHandle = nullptr; }

private:
    explicit TDynamicLibrary(void* handle) : FHandle(handle) {}
    void* FHandle = nullptr;
};

// The file name of the library module stem on this system: "lib<stem>.so", "<stem>.dll".
std::string LibraryFileName(const std::string& stem);

#ifndef _WIN32
// True when the loader's search list for bare names would look in the current working directory:
// an empty entry or one that does not begin with '/' in LD_LIBRARY_PATH (glibc resolves relative
// entries against the working directory at the time of each load; "$ORIGIN" entries are refused
// too rather than interpreted here). Bare names are then not loaded at all.
bool SearchPathReachesWorkingDirectory(const char* libraryPath);
#endif

}  // namespace os
