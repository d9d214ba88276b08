/*
 * Runs the application's message loop while polling a condition, waiting at most about 10 ms
 * between looks.
 */
#include "common/Pump.h"

#include "platform/gui/Application.h"

namespace glint::testing {

bool PumpUntil(const std::function<bool()>& cond, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    Application->ProcessMessages();
    // Tested before the deadline, so even a timeout of 0 gives the condition one look.
    if (cond()) return true;
    if (GetTickCount64() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace glint::testing
