/*
 * Converts between UTF-16 and the system's ANSI code page by calling the system converter twice,
 * first to measure and then to fill a string of that size.
 */
#include "platform/AnsiText.h"

#include <windows.h>

#include <climits>

#include "platform/Exceptions.h"

namespace glint {
namespace {

// The converter takes its length as an int, so a longer text raises ERangeError.
int CheckedLength(size_t length) {
  if (length > static_cast<size_t>(INT_MAX)) throw ERangeError(SRangeError);
  return static_cast<int>(length);
}

}  // namespace

std::string Utf16ToAnsi(std::wstring_view text) {
  // The converter treats a length of 0 as an error.
  if (text.empty()) return {};
  const int length = CheckedLength(text.size());
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), length, ansi.data(), size, nullptr, nullptr);
  return ansi;
}

std::wstring AnsiToUtf16(std::string_view text) {
  if (text.empty()) return {};
  const int length = CheckedLength(text.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), size);
  return wide;
}

}  // namespace glint
