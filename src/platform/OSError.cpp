/*
 * Fetches the system's text for an error code and throws EOSError with code and text; the overload
 * without a code reads GetLastError and forwards it.
 */
#include "platform/OSError.h"

#include <windows.h>

namespace glint {

std::wstring SysErrorMessage(uint32_t errorCode) {
  wchar_t* buffer = nullptr;
  // Inserts stay unexpanded because no arguments are passed for placeholders such as %1.
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                     nullptr, errorCode, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text;
  if (n && buffer) text.assign(buffer, n);
  // The system allocated this buffer; the text has been copied by now.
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

}  // namespace glint
