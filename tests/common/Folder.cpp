#include "common/Folder.h"

#include <windows.h>

#include "platform/Handles.h"

namespace glint::testing {

void RemoveFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileW((folder + L"*").c_str(), &data));
  if (find) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveFolder(folder + name + L"\\");
      else
        DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(find.Get(), &data));
  }
  // The search holds the folder open: it must end before the folder can go.
  find.Reset();
  RemoveDirectoryW(folder.c_str());
}

std::wstring MakeDeepFolder(const std::wstring& base, size_t minLength) {
  // Each name stays well under the 255 characters that one name may have.
  const std::wstring level = L"a folder deep in a tree of a user who keeps many levels";
  std::wstring path = base;
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
  for (int n = 1; path.size() <= minLength; ++n) {
    path += level + L" " + std::to_wstring(n) + L"\\";
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return {};
  }
  return path;
}

}  // namespace glint::testing
