#pragma once
// File names taken apart and compared as the system compares them.
#include <string>

namespace glint {

// The full path of a name relative to the current folder; the name itself on failure.
std::wstring ExpandFileName(const std::wstring& fileName);
// Everything after the last "\" or ":" (all of it when there is neither).
std::wstring ExtractFileName(const std::wstring& fileName);
// Everything up to and including the last "\" or ":".
std::wstring ExtractFilePath(const std::wstring& fileName);
std::wstring IncludeTrailingPathDelimiter(const std::wstring& path);
// The extension with its dot: from the last "." after the last "\" or ":"; empty if none.
std::wstring ExtractFileExt(const std::wstring& fileName);
// The name with its extension (from the last "." after the last "\" or ":") replaced.
std::wstring ChangeFileExt(const std::wstring& fileName, const std::wstring& ext);
// Compares as file names: without regard to case, by the user's locale.
bool SameFileName(const std::wstring& a, const std::wstring& b);

}  // namespace glint
