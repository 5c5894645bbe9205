/*
 * Windows side of the test file-system helpers. It makes a temporary directory under a random name
 * and stands in for another holder with a handle opened that shares nothing. It maps errno-style
 * failures to the Windows error texts the viewer reports. FIFOs and permission bits have no
 * counterpart here, so those helpers answer false.
 */
#include "tests/support/test_files.h"

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/os/file_io.h"
#include "platform/os/wide_text.h"

namespace testfs {

std::string MakeTemporaryDirectory(const std::string& stem) {
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = std::filesystem::temp_directory_path() /
                          (stem + "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(random() % 1000000));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path.string();
    }
    return {};
}

std::shared_ptr<void> HoldForWriting(const std::string& path) {
    // Share mode 0 refuses every other open of the file while this handle lives.
    HANDLE file = ::CreateFileW(os::WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::shared_ptr<void>(file, [](void* held) { ::CloseHandle(held); });
}

bool HeldByAnother(const std::string& path) {
    HANDLE file = ::CreateFileW(os::WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // With read and write sharing asked for, the open fails with ERROR_SHARING_VIOLATION only when
    // another handle denies that sharing; any other failure, such as a missing file, answers
    // false.
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(file);
    return false;
}

bool MakeFifo(const std::string&) { return false; }

bool DenyReading(const std::string&) { return false; }

UnprivilegedRun RunUnprivileged(const std::string&, const std::function<bool()>& body) { return {true, body(), {}}; }

std::string OpenErrorText(int errnoValue) {
    switch (errnoValue) {
    case ENOENT: return os::ErrorText(ERROR_FILE_NOT_FOUND);
    // Opening a directory as a file fails with access denied on Windows, so EISDIR shares that
    // text.
    case EACCES: case EISDIR: return os::ErrorText(ERROR_ACCESS_DENIED);
    case EBUSY: return os::ErrorText(ERROR_SHARING_VIOLATION);
    default: return "errno " + std::to_string(errnoValue) + " has no Windows counterpart here";
    }
}

std::string InWorkingDirectory(const std::string& name) {
    return std::filesystem::current_path().string() + "\\" + name;
}

}  // namespace testfs
