/*
 * Takes names apart as plain text; only ExpandFileName resolves one against the current folder.
 * ExtractFilePath and ExtractFileName cut at the same place, so their results joined give the
 * input back: "C:a.txt" splits into "C:" and "a.txt".
 */
#include "platform/FileName.h"

#include <windows.h>

namespace glint {

std::wstring ExpandFileName(const std::wstring& fileName) {
  DWORD n = GetFullPathNameW(fileName.c_str(), 0, nullptr, nullptr);
  if (n == 0) return fileName;
  // The size query counts the terminating null, the second call does not, so the resize below
  // drops it.
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(fileName.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

std::wstring ExtractFileName(const std::wstring& fileName) {
  const size_t i = fileName.find_last_of(L"\\:");
  return i == std::wstring::npos ? fileName : fileName.substr(i + 1);
}

std::wstring ExtractFilePath(const std::wstring& fileName) {
  const size_t i = fileName.find_last_of(L"\\:");
  return i == std::wstring::npos ? std::wstring() : fileName.substr(0, i + 1);
}

std::wstring IncludeTrailingPathDelimiter(const std::wstring& path) {
  if (!path.empty() && path.back() == L'\\') return path;
  return path + L'\\';
}

std::wstring ExtractFileExt(const std::wstring& fileName) {
  // Whichever of the three characters comes last decides: in "a.b\c" it is the backslash, so the
  // dot in the folder name starts no extension.
  const size_t i = fileName.find_last_of(L".\\:");
  if (i == std::wstring::npos || fileName[i] != L'.') return {};
  return fileName.substr(i);
}

std::wstring ChangeFileExt(const std::wstring& fileName, const std::wstring& ext) {
  const size_t i = fileName.find_last_of(L".\\:");
  if (i == std::wstring::npos || fileName[i] != L'.') return fileName + ext;
  return fileName.substr(0, i) + ext;
}

bool SameFileName(const std::wstring& a, const std::wstring& b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()),
                        b.c_str(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace glint
