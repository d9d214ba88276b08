// The Win32 half of the reader: opening the file and timing the wait.
#include <windows.h>

#include "platform/FileStream.h"
#include "sentinel/SentinelTiming.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {

TDadeSentinelFile::TDadeSentinelFile(const std::wstring& fileName)
    : FStream(std::make_unique<TFileStream>(fileName, GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING)),
      FFilename(fileName) {}

bool TDadeSentinelFile::WaitForUpdate(uint32_t TimeoutMs, uint32_t PollIntervalMs) {
  TElapsedClock clock;
  for (;;) {
    if (Refresh()) return true;
    if (clock.ElapsedMs() >= TimeoutMs) return false;
    if (!FWakeEvent) {
      Sleep(PollIntervalMs);
    } else if (WaitForSingleObject(FWakeEvent, PollIntervalMs) == WAIT_OBJECT_0) {
      return false;
    }
  }
}

}  // namespace glint
