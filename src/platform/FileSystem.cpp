/*
 * Asks Win32 afresh on each call and keeps nothing between calls. GetDirectories lists a folder
 * whole and filters the names itself through UpperInvariant and WildcardMatch; GetTempDirectory
 * gets its folder from SystemTempPath, which turns to the environment when the system's answer is
 * no use. Texts of unknown length are mostly fetched in two calls, one for the size and one for
 * the text.
 */
#include "platform/FileSystem.h"

#include <windows.h>

#include "platform/FileName.h"
#include "platform/Handles.h"
#include "platform/OSError.h"

namespace glint {

bool FileExists(const std::wstring& fileName) {
  const DWORD attr = GetFileAttributesW(fileName.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // The attributes of a link are its own and say nothing about its target.
  if (!(attr & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  // A link counts only when its target exists.
  TFileHandle h(CreateFileW(fileName.c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.Valid();
}

bool DirectoryExists(const std::wstring& path) {
  const DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

std::wstring UpperInvariant(const std::wstring& s) {
  if (s.empty()) return s;
  std::wstring out(s.size(), L'\0');
  const int n =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.c_str(), static_cast<int>(s.size()),
                    out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
  // If the mapping fails, the text comes back as it was, and matching then depends on case.
  return n == static_cast<int>(s.size()) ? out : s;
}

// "*" matches any run of characters, "?" any one; both strings already upper-cased.
bool WildcardMatch(const std::wstring& name, const std::wstring& mask) {
  // Only the latest "*" is remembered: starM is its place in the mask, starN the end of the run it
  // covers in the name. On a mismatch that run grows by one character and the mask resumes after
  // the star. For "ABAC" and "A*C" the star starts with starN at 1, "C" fails against "B" and "A",
  // and with starN at 3 it matches.
  size_t n = 0, m = 0, starM = std::wstring::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == L'?' || mask[m] == name[n])) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == L'*') {
      starM = m++, starN = n;
    } else if (starM != std::wstring::npos) {
      m = starM + 1, n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == L'*') ++m;
  // The name is used up here, so a mask character still left has nothing to match.
  return m == mask.size();
}

std::wstring EnvironmentVariable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
  // A result of size or more means that the value grew between the two calls and did not fit; it
  // then counts as unset.
  if (n == 0 || n >= size) return {};
  value.resize(n);
  return value;
}

std::wstring FullPathName(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return path;
  full.resize(n);
  return full;
}

// GetTempPathW answers at most MAX_PATH characters (Wine fails beyond; Windows documents 261
// as its largest answer). A deeper folder is looked up as it looks: TMP, TEMP, USERPROFILE.
std::wstring SystemTempPath() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n != 0 && n <= MAX_PATH) return std::wstring(buffer, n);
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
    const std::wstring value = EnvironmentVariable(name);
    // The first variable with a value wins, and a relative value is resolved against the current
    // folder.
    if (!value.empty()) return IncludeTrailingPathDelimiter(FullPathName(value));
  }
  return {};
}

[[noreturn]] void RaisePathNotFound() {
  throw EDirectoryNotFoundException(L"The specified path was not found");
}

}  // namespace

std::vector<std::wstring> GetDirectories(const std::wstring& path, const std::wstring& mask) {
  if (path.empty() || !DirectoryExists(path)) RaisePathNotFound();
  const std::wstring folder = IncludeTrailingPathDelimiter(path);
  const std::wstring upperMask = UpperInvariant(mask);
  std::vector<std::wstring> result;
  // Everything is listed and matched here on the long name: a mask given to the system
  // would also match short 8.3 names.
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data,
                                    FindExSearchNameMatch, nullptr, 0));
  if (!find) {
    const DWORD error = GetLastError();
    // A folder without a single entry, not even ".", gives an empty list, not an error.
    if (error == ERROR_FILE_NOT_FOUND) return result;
    if (error == ERROR_PATH_NOT_FOUND) RaisePathNotFound();
    RaiseLastOSError(error);
  }
  do {
    const std::wstring name = data.cFileName;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..")
      continue;
    // Upper case serves the comparison only; the result keeps the name as the file system spells
    // it.
    if (WildcardMatch(UpperInvariant(name), upperMask)) result.push_back(folder + name);
  } while (FindNextFileW(find.Get(), &data));
  // FindNextFileW returns false both at the end and on failure, and only the error code tells them
  // apart. A listing that breaks off raises, so no partial result is returned.
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) RaiseLastOSError(error);
  return result;
}

std::wstring GetTempDirectory() {
  std::wstring path = SystemTempPath();
  if (path.empty()) return {};
  // Zero means that the long form cannot be had, for instance because the folder does not exist;
  // the path then stays as it is.
  const DWORD m = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (m != 0) {
    std::wstring longPath(m, L'\0');
    const DWORD got = GetLongPathNameW(path.c_str(), longPath.data(), m);
    if (got != 0 && got < m) {
      longPath.resize(got);
      path = longPath;
    }
  }
  return IncludeTrailingPathDelimiter(path);
}

std::wstring ApplicationExeName() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A name that does not fit is cut and n equals the buffer size, so only a smaller n proves it
    // whole. The buffer doubles from 260 to 520, 1040 and so on until it is.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace glint
