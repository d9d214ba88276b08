#pragma once
// File-name, error-text and conversion helpers of the platform.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace glint {

// The system's text for an error code, without trailing blanks, line breaks or full stop.
std::wstring SysErrorMessage(uint32_t errorCode);
// Raises EOSError for GetLastError() ("System Error.  Code: %d.\r\n%s").
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t errorCode);

std::wstring ExpandFileName(const std::wstring& fileName);
// Everything after the last "\" or ":" (all of it when there is neither).
std::wstring ExtractFileName(const std::wstring& fileName);
// Everything up to and including the last "\" or ":".
std::wstring ExtractFilePath(const std::wstring& fileName);
std::wstring IncludeTrailingPathDelimiter(const std::wstring& path);
std::wstring ChangeFileExt(const std::wstring& fileName, const std::wstring& ext);

// True for an existing file (links followed), false for a folder or nothing.
bool FileExists(const std::wstring& fileName);
bool DirectoryExists(const std::wstring& path);
// Compares as file names: without regard to case, by the user's locale.
bool SameFileName(const std::wstring& a, const std::wstring& b);

GB_EXCEPTION_CLASS(EDirectoryNotFoundException, EInOutError)

// The folders directly inside path whose long names match mask ("*" and "?", without
// regard to case), as path joined with each name, in the order the file system lists
// them; files, "." and ".." are left out. Raises EDirectoryNotFoundException "The
// specified path was not found" when path is no folder, EOSError when listing fails.
std::vector<std::wstring> GetDirectories(const std::wstring& path, const std::wstring& mask);

// The user's temporary folder in its long form, with a trailing separator.
std::wstring GetTempDirectory();
// Full path of this program's executable.
std::wstring ApplicationExeName();

// Integer conversion: decimal, or hexadecimal after "$" (or "0x"/"0X"); 32-bit.
// Raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const std::wstring& text);

}  // namespace glint
