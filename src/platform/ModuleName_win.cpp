#include <windows.h>

#include "platform/Exceptions.h"

namespace glint {

std::wstring ModuleFileNameOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(address), &module))
    return {};
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring full(path, n);
  size_t slash = full.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

}  // namespace glint
