#include "platform/gui/OpenDialog.h"

#include <windows.h>
#include <commdlg.h>

#include <vector>

#include "platform/OSError.h"

namespace glint {
namespace {

// "a|b|c|d" to "a\0b\0c\0d\0\0".
std::wstring FilterForDialog(const std::wstring& filter) {
  std::wstring out = filter;
  for (wchar_t& c : out)
    if (c == L'|') c = L'\0';
  out.append(2, L'\0');
  return out;
}

DWORD OptionFlags(const TOpenOptions& options) {
  DWORD flags = OFN_EXPLORER;
  if (options.contains(TOpenOption::ofHideReadOnly)) flags |= OFN_HIDEREADONLY;
  if (options.contains(TOpenOption::ofPathMustExist)) flags |= OFN_PATHMUSTEXIST;
  if (options.contains(TOpenOption::ofFileMustExist)) flags |= OFN_FILEMUSTEXIST;
  if (options.contains(TOpenOption::ofEnableSizing)) flags |= OFN_ENABLESIZING;
  return flags;
}

// The dialog's library pulls in the shell and the print spooler: loading it at start-up
// would cost a previewer that is started often about a third of its start-up time.
using TGetOpenFileNameW = BOOL(WINAPI*)(OPENFILENAMEW*);

TGetOpenFileNameW GetOpenFileNameEntry() {
  static TGetOpenFileNameW entry = [] {
    const HMODULE library = LoadLibraryW(L"comdlg32.dll");
    if (!library) RaiseLastOSError();
    return reinterpret_cast<TGetOpenFileNameW>(
        reinterpret_cast<void*>(GetProcAddress(library, "GetOpenFileNameW")));
  }();
  if (!entry) RaiseLastOSError(ERROR_PROC_NOT_FOUND);
  return entry;
}

}  // namespace

bool TOpenDialog::Execute(HWND owner) {
  const std::wstring filter = FilterForDialog(Filter);
  // The dialog wants the extension without its dot, or it would add two.
  const std::wstring defaultExt =
      !DefaultExt.empty() && DefaultExt[0] == L'.' ? DefaultExt.substr(1) : DefaultExt;
  std::vector<wchar_t> buffer(32768, L'\0');
  FileName.copy(buffer.data(), std::min(FileName.size(), buffer.size() - 1));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  ofn.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  ofn.Flags = OptionFlags(Options);
  if (!GetOpenFileNameEntry()(&ofn)) return false;
  FileName = buffer.data();
  return true;
}

}  // namespace glint
