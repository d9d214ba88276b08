/*
 * Shows the system's file-open dialog and reports its outcome through an action's events. The
 * dialog's properties are turned into the structure that the system call takes, and the chosen
 * path comes back in FileName. The action runs the dialog over the calling thread's active window,
 * then fires OnAccept or OnCancel.
 */
#include "platform/gui/StdActns.h"

#include <windows.h>
#include <commdlg.h>

#include <vector>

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

}  // namespace

bool TOpenDialog::Execute(HWND owner) {
  const std::wstring filter = FilterForDialog(Filter);
  // The dialog wants the extension without its dot, or it would add two.
  const std::wstring defaultExt =
      !DefaultExt.empty() && DefaultExt[0] == L'.' ? DefaultExt.substr(1) : DefaultExt;
  std::vector<wchar_t> buffer(32768, L'\0');
  // FileName is the name first offered. Copying at most 32767 characters leaves the last zero of
  // the buffer in place as the terminator.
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
  // ofn points into the local strings and the buffer, so they must live until this returns. A
  // cancel and an error both give false and leave FileName as it was.
  if (!GetOpenFileNameW(&ofn)) return false;
  FileName = buffer.data();
  return true;
}

void TFileOpen::ExecuteTarget() {
  if (FDialog.Execute(GetActiveWindow())) {
    if (OnAccept) OnAccept(this);
  } else if (OnCancel) {
    OnCancel(this);
  }
}

}  // namespace glint
