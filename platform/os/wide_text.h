// UTF-8 inside, UTF-16 at the Windows system calls: the conversions the Windows files of this
// layer share. Windows only.
#pragma once

#include <string>

namespace os {

// Invalid UTF-8 sequences become U+FFFD; an embedded NUL is kept.
std::wstring WideFromUtf8(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(const wchar_t* text, size_t length);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace os
