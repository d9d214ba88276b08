#pragma once
// Questions to the file system: what exists, the folders in a folder, the temporary folder
// and this program's own file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace glint {

// True for an existing file (links followed), false for a folder or nothing.
bool FileExists(const std::wstring& fileName);
bool DirectoryExists(const std::wstring& path);

GB_EXCEPTION_CLASS(EDirectoryNotFoundException, EInOutError)

// The folders directly inside path whose long names match mask ("*" and "?", without
// regard to case), as path joined with each name, in the order the file system lists
// them; files, "." and ".." are left out. Raises EDirectoryNotFoundException "The
// specified path was not found" when path is no folder, EOSError when listing fails.
std::vector<std::wstring> GetDirectories(const std::wstring& path, const std::wstring& mask);

// A file's size, index or time as one number, from the two halves that Win32 gives.
inline uint64_t JoinHalves(uint32_t High, uint32_t Low) {
  return static_cast<uint64_t>(High) << 32 | Low;
}

// The user's temporary folder in its long form, with a trailing separator.
std::wstring GetTempDirectory();
// Full path of this program's executable.
std::wstring ApplicationExeName();

}  // namespace glint
