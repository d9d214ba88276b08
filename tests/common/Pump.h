#pragma once
// Handling this thread's messages through the application's loop while a test waits.
#include <windows.h>

#include <functional>

namespace glint::testing {

// Handles messages until cond holds or timeoutMs pass; true when it held.
bool PumpUntil(const std::function<bool()>& cond, DWORD timeoutMs = 3000);
// Handles messages for about ms milliseconds.
void PumpFor(DWORD ms);

}  // namespace glint::testing
