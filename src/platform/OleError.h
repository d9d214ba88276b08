#pragma once
// Errors of COM: EOleSysError for a failing HRESULT, with the system's text for it.
#include <windows.h>

#include <string>

#include "platform/Exceptions.h"

namespace glint {

// The system's text for the code; "OLE error %.8X" when the system has none.
std::wstring OleErrorMessage(HRESULT errorCode);
[[noreturn]] void OleError(HRESULT errorCode);
// Raises EOleSysError for a failure code; returns a success code as it came.
HRESULT OleCheck(HRESULT result);

}  // namespace glint
