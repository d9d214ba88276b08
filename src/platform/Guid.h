#pragma once
// GUIDs to and from their text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#include <windows.h>

#include <string>

namespace glint {

// The system's CLSID conversion; EOleSysError with the system's text for its failure code
// when the text is no CLSID.
GUID StringToGUID(const std::wstring& text);
// Upper-case hexadecimal digits in braces.
std::wstring GUIDToString(const GUID& guid);

}  // namespace glint
