#include "platform/os/dynamic_library.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/os/file_io.h"
#include "platform/os/wide_text.h"

namespace os {

TDynamicLibrary TDynamicLibrary::Open(const std::string& pathOrName, std::string* failure) {
    if (pathOrName.empty() || pathOrName.find('\0') != std::string::npos) {
        if (failure != nullptr) *failure = "no usable file name";
        return {};
    }
    const std::wstring wide = WideFromUtf8(pathOrName);
    // A full path is loaded from where it names, its own dependencies from its directory and the
    // system's; a bare name only from the application's and the system's directories.
    const DWORD flags = HasDirectoryPart(pathOrName) ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                                                     : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    // No "cannot find the file" box for a candidate that is not there.
    DWORD previousMode = 0;
    const bool modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    HMODULE module = ::LoadLibraryExW(wide.c_str(), nullptr, flags);
    const DWORD error = module == nullptr ? ::GetLastError() : 0;
    if (modeSet) ::SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr && failure != nullptr) *failure = ErrorText(int(error));
    return TDynamicLibrary(module);
}

std::string TDynamicLibrary::FilePath() const {
    if (FHandle == nullptr) return {};
    std::vector<wchar_t> buffer(MAX_PATH);
    while (buffer.size() <= 32768) {
        const DWORD length = ::GetModuleFileNameW(static_cast<HMODULE>(FHandle), buffer.data(), DWORD(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return Utf8FromWide(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

void* TDynamicLibrary::Symbol(const char* name) const {
    if (FHandle == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(FHandle), name));
}

void TDynamicLibrary::Close() {
    if (FHandle != nullptr) ::FreeLibrary(static_cast<HMODULE>(std::exchange(FHandle, nullptr)));
}

std::string LibraryFileName(const std::string& stem) { return stem + ".dll"; }

}  // namespace os
