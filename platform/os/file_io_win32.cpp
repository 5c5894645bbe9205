// Files on Windows: CreateFileW with read access and share mode read, wrapped in a C runtime
// descriptor so that the streams keep one integer handle type on every system.
#include "platform/os/file_io.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <vector>

#include "platform/os/wide_text.h"

namespace os {

namespace {

HANDLE SystemHandle(int handle) { return reinterpret_cast<HANDLE>(::_get_osfhandle(handle)); }

// One ReadFile call moves at most this much, well inside its 32-bit count.
constexpr DWORD kLargestRead = 1u << 30;

}  // namespace

int OpenReadShared(const std::string& path, int& error) {
    error = 0;
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = ERROR_FILE_NOT_FOUND;
        return -1;
    }
    const std::wstring wide = WideFromUtf8(path);
    // Others may read but not write; the file must exist. A directory fails here with access
    // denied, since it is not opened with backup semantics.
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = int(::GetLastError());
        return -1;
    }
    // Pipes and devices named like pictures could block a read for ever: only disk files are read.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        error = ERROR_NOT_SUPPORTED;
        return -1;
    }
    const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (handle < 0) {
        ::CloseHandle(file);
        error = ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    return handle;
}

int64_t ReadFile(int handle, void* buffer, int64_t count, int& error) {
    error = 0;
    HANDLE file = SystemHandle(handle);
    if (file == INVALID_HANDLE_VALUE) {
        error = ERROR_INVALID_HANDLE;
        return -1;
    }
    int64_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const DWORD want = DWORD(std::min<int64_t>(count - done, kLargestRead));
        DWORD got = 0;
        if (!::ReadFile(file, out + done, want, &got, nullptr)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) break;
            error = int(code);
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

int64_t SeekFile(int handle, int64_t offset, int whence) {
    HANDLE file = SystemHandle(handle);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const DWORD method = whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(file, distance, &position, method)) return -1;
    return position.QuadPart;
}

void CloseFile(int handle) {
    if (handle >= 0) ::_close(handle);  // closes the system handle too
}

std::string ErrorText(int error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = length > 0 ? Utf8FromWide(text, length) : std::string();
    if (text) ::LocalFree(text);
    // The system's texts end with a line break.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    if (out.empty()) out = "System error code " + std::to_string(error);
    return out;
}

std::string FullPath(const std::string& name) {
    const std::wstring wide = WideFromUtf8(name);
    if (wide.empty()) return name;
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetFullPathNameW(wide.c_str(), DWORD(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return name;
        if (length < buffer.size()) return Utf8FromWide(buffer.data(), length);
        buffer.resize(length);
    }
}

bool IsRegularFile(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsDirectory(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ExecutableDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0) return ".";
        if (length < buffer.size()) {
            const std::string exe = Utf8FromWide(buffer.data(), length);
            const size_t slash = exe.find_last_of("\\/");
            return slash == std::string::npos ? "." : exe.substr(0, slash);
        }
        if (buffer.size() >= 32768) return ".";  // longer than any Windows path
        buffer.resize(buffer.size() * 2);
    }
}

bool IsAbsolutePath(const std::string& path) {
    const bool separator0 = !path.empty() && (path[0] == '\\' || path[0] == '/');
    const bool separator1 = path.size() > 1 && (path[1] == '\\' || path[1] == '/');
    if (separator0 && separator1) return true;  // \\server\share and \\?\ paths
    return path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

bool HasDirectoryPart(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

}  // namespace os
