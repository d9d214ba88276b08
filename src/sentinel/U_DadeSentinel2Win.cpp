// The Win32 half of the reader: opening the file, watching its folder and timing the wait.
#include <windows.h>

#include "platform/FileStream.h"
#include "platform/OSError.h"
#include "sentinel/SentinelTiming.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {
namespace {

TDadeSentinelFile::TChangeWatchOpener changeWatchOpener = &TSentinelChangeWatch::Open;

std::wstring ReasonOf(const Exception& e) {
  if (const auto* os = dynamic_cast<const EOSError*>(&e)) return SysErrorMessage(os->ErrorCode());
  return e.Message();
}

}  // namespace

void TDadeSentinelFile::SetChangeWatchOpener(TChangeWatchOpener Opener) {
  changeWatchOpener = Opener ? Opener : &TSentinelChangeWatch::Open;
}

TDadeSentinelFile::TDadeSentinelFile(const std::wstring& fileName)
    : FStream(std::make_unique<TFileStream>(fileName, GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING)),
      FFilename(fileName) {
  // A folder without change notifications (a share, some file systems) leaves the poll.
  try {
    FChangeWatch = changeWatchOpener(fileName);
  } catch (const Exception& e) {
    FPollsOnlyReason = ReasonOf(e);
  }
}

bool TDadeSentinelFile::WaitForUpdate(uint32_t TimeoutMs, uint32_t PollIntervalMs) {
  TElapsedClock clock;
  for (;;) {
    if (Refresh()) return true;
    if (clock.ElapsedMs() >= TimeoutMs) return false;
    const TSleepEnd end = SleepBetweenReads(PollIntervalMs);
    if (end == TSleepEnd::seWakeEvent || end == TSleepEnd::seStopped) return false;
  }
}

TDadeSentinelFile::TSleepEnd TDadeSentinelFile::SleepBetweenReads(uint32_t PollIntervalMs) {
  HANDLE doors[2];
  DWORD count = 0;
  if (FChangeWatch) doors[count++] = FChangeWatch->Event();
  const DWORD wakeDoor = count;
  if (FWakeEvent) doors[count++] = FWakeEvent;
  const bool messages = static_cast<bool>(FMessagePump);
  if (count == 0 && !messages) {
    Sleep(PollIntervalMs);
    return TSleepEnd::seTime;
  }
  const TElapsedClock slept;
  for (;;) {
    const uint64_t elapsed = slept.ElapsedMs();
    const DWORD left = elapsed < PollIntervalMs ? static_cast<DWORD>(PollIntervalMs - elapsed) : 0;
    // Only messages that came since the thread last looked wake it: the caller has run all
    // the earlier ones, and a paint that some window leaves pending must not end every sleep.
    const DWORD door =
        messages ? MsgWaitForMultipleObjectsEx(count, doors, left, QS_ALLINPUT & ~QS_TIMER, 0)
                 : WaitForMultipleObjects(count, doors, FALSE, left);
    if (door == WAIT_FAILED) {
      Sleep(left);  // never a spin of reads
      return TSleepEnd::seTime;
    }
    if (door == WAIT_TIMEOUT) return TSleepEnd::seTime;
    if (door - WAIT_OBJECT_0 == count) {
      // The messages run here and the sleep goes on: the pass keeps its two reads.
      if (!FMessagePump()) return TSleepEnd::seStopped;
      continue;
    }
    if (door - WAIT_OBJECT_0 == wakeDoor) return TSleepEnd::seWakeEvent;
    // Only other files of the folder changed: the poll's sleep goes on.
    if (TakeChanges()) return TSleepEnd::seChange;
  }
}

bool TDadeSentinelFile::TakeChanges() {
  try {
    return FChangeWatch->TakeChanges();
  } catch (const Exception& e) {
    // The poll goes on alone; what changed last is unknown, so read.
    FChangeWatch.reset();
    FPollsOnlyReason = ReasonOf(e);
    return true;
  }
}

}  // namespace glint
