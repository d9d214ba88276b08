#pragma once
// Text conversion between UTF-8 and the program's UTF-16 strings. Portable: the native
// fuzz build runs the same code.
#include <string>
#include <string_view>

namespace glint {

// Each maximal ill-formed subsequence becomes one U+FFFD, as the system's converter does
// when it is not asked to fail on bad input. Zero bytes are kept.
std::wstring Utf8ToUtf16(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::wstring_view utf16);

}  // namespace glint
