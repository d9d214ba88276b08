/*
 * Reads string values through one open key at a time. A root is chosen, a key is opened below it,
 * and values are then read from that key; changing the root or opening another key closes the
 * current one first.
 */
#include "platform/Registry.h"

#include "platform/Exceptions.h"

namespace glint {
namespace {

[[noreturn]] void RaiseRegistryError(const wchar_t* format, const std::wstring& name) {
  throw ERegistryException(format + (L"'" + name + L"'"));
}

}  // namespace

void TRegistry::SetRootKey(HKEY value) {
  CloseKey();
  FRootKey = value;
}

bool TRegistry::OpenKeyReadOnly(const std::wstring& key) {
  CloseKey();
  const wchar_t* path = key.c_str();
  if (*path == L'\\') ++path;
  HKEY opened = nullptr;
  // On failure no key stays open, since the former one is already closed.
  if (RegOpenKeyExW(FRootKey, path, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  FCurrentKey.Reset(opened);
  return true;
}

std::wstring TRegistry::ReadString(const std::wstring& name) const {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(CurrentKey(), name.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0)
    return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) RaiseRegistryError(L"Invalid data type for ", name);
  // The value may grow between the two reads; the data need not end in a null.
  std::wstring text;
  LSTATUS status;
  do {
    // The extra character guarantees a closing null: 10 bytes of data give 5 + 1 characters, so 12
    // bytes are offered. After ERROR_MORE_DATA, size holds the larger need for the next pass.
    text.assign(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(CurrentKey(), name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &size);
  } while (status == ERROR_MORE_DATA);
  if (status != ERROR_SUCCESS) RaiseRegistryError(L"Failed to get data for ", name);
  // The type may have changed since the first query.
  if (type != REG_SZ && type != REG_EXPAND_SZ) RaiseRegistryError(L"Invalid data type for ", name);
  // Cuts at the first null, or at the stored length if there is none.
  text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
  return text;
}

std::optional<std::wstring> RegisteredClassName(const std::wstring& ClassId) {
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  if (ClassId.empty() || !registry.OpenKeyReadOnly(L"CLSID\\" + ClassId)) return std::nullopt;
  return registry.ReadString(L"");
}

}  // namespace glint
