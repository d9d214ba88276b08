#include "platform/gui/Clipboard.h"

#include <cstring>

#include "platform/OSError.h"
#include "platform/ScopeExit.h"

namespace glint {

namespace {

// Another program may hold the clipboard for a moment: a few tries before giving up.
bool OpenClipboardSoon(HWND owner) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(owner)) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

void SetClipboardText(HWND Owner, const std::wstring& Text) {
  const size_t bytes = (Text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) RaiseLastOSError();
  // Freed here unless the clipboard took it.
  TScopeExit freeUnlessTaken([&memory] {
    if (memory) GlobalFree(memory);
  });
  void* data = GlobalLock(memory);
  if (!data) RaiseLastOSError();
  std::memcpy(data, Text.c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboardSoon(Owner)) RaiseLastOSError();
  const TScopeExit close([] { CloseClipboard(); });
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, memory)) RaiseLastOSError();
  memory = nullptr;
}

}  // namespace glint
