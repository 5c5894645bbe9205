/*
 * Round-trips a UTF-8 name through the Windows ANSI code page. Each conversion first asks for the
 * output size, then fills a buffer of that size.
 */
#include "platform/os/ansi_code_page.h"

#include <windows.h>

#include <climits>

#include "platform/os/wide_text.h"

namespace os {

std::string ThroughAnsiCodePage(const std::string& name) {
    const std::wstring wide = WideFromUtf8(name);
    // An empty name, one too long for the int lengths the conversions take, or any failed size
    // query returns the name unchanged.
    if (wide.empty() || wide.size() > size_t(INT_MAX)) return name;
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return name;
    std::string narrow(size_t(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), narrow.data(), bytes, nullptr, nullptr);
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), bytes, nullptr, 0);
    if (chars <= 0) return name;
    std::wstring back(size_t(chars), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), bytes, back.data(), chars);
    return Utf8FromWide(back);
}

}  // namespace os
