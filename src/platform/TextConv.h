#pragma once
// Text conversion: UTF-8 and the program's UTF-16 strings, and integers from text. Portable:
// the native fuzz build runs the same code.
#include <cstdint>
#include <string>
#include <string_view>

namespace glint {

// Each maximal ill-formed subsequence becomes one U+FFFD, as the system's converter does
// when it is not asked to fail on bad input. Zero bytes are kept.
std::wstring Utf8ToUtf16(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::wstring_view utf16);

// Integer conversion: decimal, or hexadecimal after "$" (or "0x"/"0X"); 32-bit.
// Raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const std::wstring& text);

// An address as the error texts show it: 16 upper-case hexadecimal digits.
std::wstring AddressText(uint64_t address);

}  // namespace glint
