/*
 * Converts GUIDs to and from braced text through COM, throwing for text it rejects.
 */
#include "platform/Guid.h"

#include <objbase.h>

#include "platform/OleError.h"

namespace glint {

GUID StringToGUID(const std::wstring& text) {
  GUID guid{};
  OleCheck(CLSIDFromString(text.c_str(), &guid));
  return guid;
}

std::wstring GUIDToString(const GUID& guid) {
  // 38 characters and the closing null.
  wchar_t text[39];
  StringFromGUID2(guid, text, 39);
  return text;
}

}  // namespace glint
