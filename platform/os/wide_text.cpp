/*
 * Converts between UTF-8 and UTF-16 in two passes: a call with no buffer measures the result, and
 * a second call fills a string of exactly that length. Lengths are passed explicitly, so an
 * embedded NUL is converted rather than ending the text. Empty input, more than INT_MAX units, or
 * a failed measurement gives an empty string.
 */
#include "platform/os/wide_text.h"

#include <windows.h>

#include <climits>

namespace os {

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty() || text.size() > size_t(INT_MAX)) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length);
    return out;
}

std::string Utf8FromWide(const wchar_t* text, size_t length) {
    if (text == nullptr || length == 0 || length > size_t(INT_MAX)) return {};
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(size_t(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

}  // namespace os
