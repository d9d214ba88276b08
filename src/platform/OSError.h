#pragma once
// Errors of the operating system: the system's text for a code, and EOSError raised for it.
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"

namespace glint {

// The system's text for an error code, without trailing blanks, line breaks or full stop.
std::wstring SysErrorMessage(uint32_t errorCode);
// Raises EOSError "System Error.  Code: %d.\r\n%s" for the code ("A call to an OS function
// failed" for 0); without a code, for GetLastError().
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t errorCode);

}  // namespace glint
