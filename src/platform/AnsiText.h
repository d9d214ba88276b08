#pragma once
// Text in the system's ANSI code page, as 8-bit entry points of old plugins expect it.
#include <string>
#include <string_view>

namespace glint {

// Characters that the code page lacks are replaced as the system's converter replaces them
// when asked for nothing special: by a close match where it has one, else by its default
// character.
std::string Utf16ToAnsi(std::wstring_view text);
std::wstring AnsiToUtf16(std::string_view text);

}  // namespace glint
