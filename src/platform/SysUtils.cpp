/*
 * Gathers helpers over Win32 for error texts, file names, folder listing, program paths and
 * integer parsing. The name functions work on the text alone, while the existence checks and
 * GetDirectories ask the file system. GetDirectories lists a whole folder and filters it by
 * upper-casing names and mask alike before matching. Failures surface in different ways: some
 * functions throw, others return an empty string, false or their input, so callers must know which
 * they use.
 */
#include "platform/SysUtils.h"

#include <windows.h>

#include <cwctype>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Handles.h"

namespace glint {

std::wstring SysErrorMessage(uint32_t errorCode) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                     nullptr, errorCode, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text;
  // n is the length without the closing null.
  if (n && buffer) text.assign(buffer, n);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER leaves freeing the buffer to the caller.
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  return text;
}

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void RaiseLastOSError(uint32_t errorCode) {
  std::wstring message = errorCode != 0 ? L"System Error.  Code: " + std::to_wstring(errorCode) +
                                              L".\r\n" + SysErrorMessage(errorCode)
                                        : L"A call to an OS function failed";
  throw EOSError(std::move(message), errorCode);
}

std::wstring ExpandFileName(const std::wstring& fileName) {
  // With no buffer the call returns the size including the null, and with one the length without
  // it: 9, then 8 for "C:\a.txt".
  DWORD n = GetFullPathNameW(fileName.c_str(), 0, nullptr, nullptr);
  if (n == 0) return fileName;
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
  // The separator stays with the path: "C:\dir\a.txt" gives "C:\dir\", and "C:a.txt" gives "C:".
  const size_t i = fileName.find_last_of(L"\\:");
  return i == std::wstring::npos ? std::wstring() : fileName.substr(0, i + 1);
}

std::wstring IncludeTrailingPathDelimiter(const std::wstring& path) {
  if (!path.empty() && path.back() == L'\\') return path;
  return path + L'\\';
}

std::wstring ChangeFileExt(const std::wstring& fileName, const std::wstring& ext) {
  // Searching for separators as well keeps a dot in a folder name from being taken for an
  // extension: in "C:\a.b\c" the last hit is the backslash, so ext is appended.
  const size_t i = fileName.find_last_of(L".\\:");
  if (i == std::wstring::npos || fileName[i] != L'.') return fileName + ext;
  return fileName.substr(0, i) + ext;
}

bool FileExists(const std::wstring& fileName) {
  const DWORD attr = GetFileAttributesW(fileName.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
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

bool SameFileName(const std::wstring& a, const std::wstring& b) {
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()),
                        b.c_str(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

namespace {

std::wstring UpperInvariant(const std::wstring& s) {
  if (s.empty()) return s;
  std::wstring out(s.size(), L'\0');
  const int n =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, s.c_str(), static_cast<int>(s.size()),
                    out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
  // The matcher compares character by character; if the mapping fails, the text is used as it was.
  return n == static_cast<int>(s.size()) ? out : s;
}

// "*" matches any run of characters, "?" any one; both strings already upper-cased.
bool WildcardMatch(const std::wstring& name, const std::wstring& mask) {
  // starM is the last "*" seen in the mask and starN the place in the name where its run currently
  // ends. Only the last star is ever retried, so no recursion is needed.
  size_t n = 0, m = 0, starM = std::wstring::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == L'?' || mask[m] == name[n])) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == L'*') {
      starM = m++, starN = n;
    } else if (starM != std::wstring::npos) {
      // On a mismatch the star swallows one more character and matching resumes after it. For
      // "ABCB" with "*B", the B at index 1 matches too early, and retries from 2 and 3 find the
      // last one.
      m = starM + 1, n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == L'*') ++m;
  // The name is used up, so the mask must be too, apart from trailing stars.
  return m == mask.size();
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
    // Read at once, before another call can replace it.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return result;
    // The folder may have vanished since the check above.
    if (error == ERROR_PATH_NOT_FOUND) RaisePathNotFound();
    RaiseLastOSError(error);
  }
  do {
    const std::wstring name = data.cFileName;
    // In a do loop, continue still evaluates the condition, so skipped entries advance the search.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..")
      continue;
    if (WildcardMatch(UpperInvariant(name), upperMask)) result.push_back(folder + name);
  } while (FindNextFileW(find.Get(), &data));
  // FindNextFileW returns false both at the end and on failure; only the error code tells them
  // apart.
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) RaiseLastOSError(error);
  return result;
}

std::wstring GetTempDirectory() {
  wchar_t shortPath[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, shortPath);
  // A result above MAX_PATH is the size needed, not a length, and the buffer then holds no path.
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring path(shortPath, n);
  // Expands short 8.3 parts. If either call fails, the path stays as the system gave it.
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
    // A name cut to fit returns the full buffer size, so only a smaller n is complete. Failure
    // gives 0 and thus an empty string.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

[[noreturn]] void RaiseConvert(const std::wstring& text) {
  throw EConvertError(L"'" + text + L"' is not a valid integer value");
}

}  // namespace

// Accepts an optional sign, then decimal digits or hexadecimal ones after "$" or "0x"; blanks are
// refused.
int32_t StrToInt(const std::wstring& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  bool hex = false;
  if (i < text.size() && text[i] == L'$') {
    hex = true, ++i;
  } else if (i + 1 < text.size() && text[i] == L'0' &&
             (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    hex = true, i += 2;
  }
  // Catches empty text as well as a lone sign or prefix.
  if (i >= text.size()) RaiseConvert(text);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d =
        hex ? HexDigit(text[i]) : (text[i] >= L'0' && text[i] <= L'9' ? text[i] - L'0' : -1);
    if (d < 0) RaiseConvert(text);
    // The range check after each digit keeps value within 32 bits before the next multiplication,
    // so 64 bits cannot overflow however long the text is.
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    // Hexadecimal takes the full 32 bits; decimal must fit a signed 32-bit value.
    if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) RaiseConvert(text);
  }
  // 2147483648 passes the loop for the sake of -2147483648; without the minus it is refused here.
  if (!hex && !negative && value > 0x7FFFFFFF) RaiseConvert(text);
  // Negation wraps in unsigned arithmetic, which keeps the lowest value well defined. "$FFFFFFFF"
  // becomes -1 and "-$1" does too.
  const uint32_t bits = static_cast<uint32_t>(negative ? (0 - value) : value);
  return static_cast<int32_t>(bits);
}

}  // namespace glint
