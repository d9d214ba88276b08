/*
 * Words sizes, counts, times and attribute bits for display, following the user's locale. The size
 * texts build on one another: SizeText adds the exact count to FormatBytes, which hands sizes
 * under 1024 to CountText, and the counts get their digits from GroupedNumber. When the locale
 * cannot be asked, plain separators or ungrouped digits stand in.
 */
#include "views/FileFacts.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace glint {

namespace {

std::wstring LocaleText(LCTYPE type, const wchar_t* fallback) {
  wchar_t text[16];
  return GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, static_cast<int>(std::size(text)))
             ? text
             : fallback;
}

}  // namespace

std::wstring GroupedNumber(uint64_t value) {
  // The format below points into these two strings, so they must live until the call is done.
  std::wstring thousands = LocaleText(LOCALE_STHOUSAND, L",");
  std::wstring decimal = LocaleText(LOCALE_SDECIMAL, L".");
  // With no leading zero, 0 itself would come out empty.
  NUMBERFMTW format{0, 1, 3, decimal.data(), thousands.data(), 1};
  wchar_t text[64];
  return GetNumberFormatEx(LOCALE_NAME_USER_DEFAULT, 0, std::to_wstring(value).c_str(), &format,
                           text, static_cast<int>(std::size(text)))
             ? text
             : std::to_wstring(value);
}

std::wstring FormatBytes(uint64_t bytes) {
  if (bytes < 1024) return CountText(bytes, L"byte", L"bytes");
  const wchar_t* units[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // 5,242,880 bytes start as 5120 KB and are divided once more to give "5.0 MB"; a decimal is
  // shown only below 10. The largest 64-bit size is about 16 EB, so the units suffice.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  wchar_t text[32];
  swprintf(text, 32, value < 10 ? L"%.1f %ls" : L"%.0f %ls", value, units[unit]);
  return text;
}

std::wstring SizeText(uint64_t bytes) {
  if (bytes < 1024) return FormatBytes(bytes);
  return FormatBytes(bytes) + L" (" + GroupedNumber(bytes) + L" bytes)";
}

std::wstring CountText(uint64_t count, const wchar_t* one, const wchar_t* many) {
  return GroupedNumber(count) + L" " + (count == 1 ? one : many);
}

std::wstring TimeText(const FILETIME& time) {
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) return L"";
  // This conversion applies daylight saving as it stands at the time converted, not as it stands
  // today.
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return L"";
  wchar_t date[64] = L"", clock[64] = L"";
  GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date,
                  static_cast<int>(std::size(date)), nullptr);
  GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &local, nullptr, clock,
                  static_cast<int>(std::size(clock)));
  return std::wstring(date) + L" " + clock;
}

std::wstring AttributesText(DWORD attributes) {
  static constexpr std::pair<DWORD, const wchar_t*> kNames[] = {
      {FILE_ATTRIBUTE_READONLY, L"Read-only"},
      {FILE_ATTRIBUTE_HIDDEN, L"Hidden"},
      {FILE_ATTRIBUTE_SYSTEM, L"System"},
      {FILE_ATTRIBUTE_DIRECTORY, L"Folder"},
      {FILE_ATTRIBUTE_ARCHIVE, L"Archive"},
      {FILE_ATTRIBUTE_TEMPORARY, L"Temporary"},
      {FILE_ATTRIBUTE_SPARSE_FILE, L"Sparse"},
      {FILE_ATTRIBUTE_REPARSE_POINT, L"Link"},
      {FILE_ATTRIBUTE_COMPRESSED, L"Compressed"},
      {FILE_ATTRIBUTE_OFFLINE, L"Offline"},
      {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, L"Not indexed"},
      {FILE_ATTRIBUTE_ENCRYPTED, L"Encrypted"},
  };
  std::wstring text;
  // Names come in the table's order, not by bit value: 0x21 reads "Read-only, Archive". Bits
  // outside the table are passed over, and if nothing else is set the text is "Normal".
  for (const auto& [flag, name] : kNames)
    if (attributes & flag) text += (text.empty() ? L"" : L", ") + std::wstring(name);
  return text.empty() ? L"Normal" : text;
}

}  // namespace glint
