#include <windows.h>

#include <string>

#include "platform/Exceptions.h"

namespace glint {

std::wstring ModuleFileNameOfAddress(const void* address) {
  HMODULE module = nullptr;
  if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(address), &module))
    return {};
  // A module may lie deeper than MAX_PATH: a name cut to fit fills the buffer, so grow it.
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, full.data(), static_cast<DWORD>(full.size()));
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    if (full.size() >= 32768) return {};
    full.resize(full.size() * 2);
  }
  size_t slash = full.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

}  // namespace glint
