// The file version of a Windows module: the fixed part of its version resource.
#include "platform/os/file_version.h"

#include <windows.h>

#include <vector>

#include "platform/os/wide_text.h"

namespace os {

namespace {

// Far above any real version resource; a file claiming more is not read.
constexpr DWORD kMaxVersionInfoSize = 1u << 20;

}  // namespace

std::string FileVersionText(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    const std::wstring wide = WideFromUtf8(path);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0 || size > kMaxVersionInfoSize) return {};
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(wide.c_str(), 0, size, data.data())) return {};
    void* block = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", &block, &length) || block == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        return {};
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    if (fixed->dwSignature != 0xFEEF04BD) return {};
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

}  // namespace os
