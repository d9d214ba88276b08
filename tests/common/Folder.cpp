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

}  // namespace glint::testing
