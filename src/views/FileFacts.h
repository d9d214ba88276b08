#pragma once
// How a file's facts read wherever we show them (the card, Image Info): sizes, counts, dates
// and attributes, in one wording, with the user's locale where Windows has one.
#include <windows.h>

#include <cstdint>
#include <string>

namespace glint {

// Digits grouped by thousands as the user's locale groups them: "1,234,567".
std::wstring GroupedNumber(uint64_t Value);
// A size at a glance: "17 bytes", "1 byte", "4.2 KB", "812 MB".
std::wstring FormatBytes(uint64_t Bytes);
// A size with its exact count where the glance rounds: "1.2 MB (1,234,567 bytes)", but
// "111 bytes" alone.
std::wstring SizeText(uint64_t Bytes);
// A count of things, with the singular for one: "1 folder", "2,001 files".
std::wstring CountText(uint64_t Count, const wchar_t* One, const wchar_t* Many);
// Local time in the user's short date and time; empty for a time the file system did not keep.
std::wstring TimeText(const FILETIME& Time);
// "Read-only, Hidden", "Folder", "Normal" for none.
std::wstring AttributesText(DWORD Attributes);

}  // namespace glint
