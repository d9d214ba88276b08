#pragma once
// The registry, read only: a root key, one key open at a time, and string values read
// with the platform's error texts. Nothing is ever created or written.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/Handles.h"

namespace glint {

class TRegistry {
 public:
  // Closes the open key first.
  void SetRootKey(HKEY value);
  HKEY CurrentKey() const { return FCurrentKey.Get(); }

  // Opens key below the root key for reading, closing the key open before; a leading "\"
  // names the root itself. False when the key does not exist or cannot be read.
  bool OpenKeyReadOnly(const std::wstring& key);
  void CloseKey() { FCurrentKey.Reset(); }

  // A value of the open key as a string ("" names the default value). Empty when the value
  // is missing or holds no data; ERegistryException "Invalid data type for '%s'" when it
  // is neither REG_SZ nor REG_EXPAND_SZ, "Failed to get data for '%s'" when it cannot be
  // read.
  std::wstring ReadString(const std::wstring& name) const;

 private:
  HKEY FRootKey = HKEY_CURRENT_USER;
  TRegKey FCurrentKey;
};

// The name registered for a COM class, ClassId in braces: the default value of
// HKEY_CLASSES_ROOT\CLSID\<ClassId>, empty when it has none; nothing when the class is not
// registered. Raises as ReadString does.
std::optional<std::wstring> RegisteredClassName(const std::wstring& ClassId);

}  // namespace glint
