#pragma once
// Reader of ZTreeWin's sentinel file "zbar.dat": holds the file open, reads the pamphlet
// in it on request, tells a new pamphlet from a repeat, decodes it and lists the rules it
// breaks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "sentinel/SentinelChangeWatch.h"

namespace glint {

#pragma pack(push, 1)
struct TDadePamphletHeader_2 {
  uint16_t Sequence;
  uint32_t HWnd;
  char Handshake;
  char ScreenStatus;
  char Command;
  char CommandChar;
  char Page;
  uint8_t BlockSize;
  uint8_t Revision;
  char Stats;

  // The same 14 bytes as an array; the checksum reads the header through it.
  std::span<uint8_t, 14> Bytes() {
    return std::span<uint8_t, 14>(reinterpret_cast<uint8_t*>(this), 14);
  }
  std::span<const uint8_t, 14> Bytes() const {
    return std::span<const uint8_t, 14>(reinterpret_cast<const uint8_t*>(this), 14);
  }
};
#pragma pack(pop)

static_assert(sizeof(TDadePamphletHeader_2) == 14);
static_assert(offsetof(TDadePamphletHeader_2, Sequence) == 0);
static_assert(offsetof(TDadePamphletHeader_2, HWnd) == 2);
static_assert(offsetof(TDadePamphletHeader_2, Handshake) == 6);
static_assert(offsetof(TDadePamphletHeader_2, ScreenStatus) == 7);
static_assert(offsetof(TDadePamphletHeader_2, Command) == 8);
static_assert(offsetof(TDadePamphletHeader_2, CommandChar) == 9);
static_assert(offsetof(TDadePamphletHeader_2, Page) == 10);
static_assert(offsetof(TDadePamphletHeader_2, BlockSize) == 11);
static_assert(offsetof(TDadePamphletHeader_2, Revision) == 12);
static_assert(offsetof(TDadePamphletHeader_2, Stats) == 13);

inline constexpr wchar_t SSentinelTooSmall[] =
    L"Sentinel file is smaller than pamphlet header size.";
inline constexpr wchar_t SInvalidChecksum[] = L"Invalid checksum!";
inline constexpr wchar_t SSequenceMismatch[] =
    L"Sequence at start and end of pamphlet do not match!";
inline constexpr wchar_t SPamphletIncomplete[] = L"Pamphlet incomplete!";

class TDadeSentinelFile {
 public:
  enum class THandshakeResponse { hrOk, hrTag, hrUntag, hrOperationError, hrSyntaxError };

  // Opens the existing file for reading and writing, sharing read and write but not
  // deletion; reads nothing. Raises EFOpenError when it cannot be opened so. Watches the
  // file's folder for changes where the folder tells of them; elsewhere it only polls.
  explicit TDadeSentinelFile(const std::wstring& fileName);
  // Reads through any stream: memory in the fuzzer and in tests; a change watch, when
  // given, ends WaitForUpdate's sleep as the file's own would.
  TDadeSentinelFile(std::unique_ptr<TStream> stream, std::wstring fileName,
                    std::unique_ptr<TSentinelChangeWatch> changeWatch = nullptr);
  virtual ~TDadeSentinelFile();
  TDadeSentinelFile(const TDadeSentinelFile&) = delete;
  TDadeSentinelFile& operator=(const TDadeSentinelFile&) = delete;

  // True when the pamphlet's header differs from the one last taken as new. A pamphlet
  // that the host cuts short while it is read is no news yet: false, with the problem
  // "Pamphlet incomplete!", and the next Refresh reads it again.
  bool Refresh();
  // Refresh until it reports a change or TimeoutMs have passed, sleeping between reads.
  // A change of the file ends the sleep at once, and the Refresh after it reads whatever
  // the file holds by then. A set wake event (SetWakeEvent) ends the sleep and the wait at
  // once, with false. With a message pump (SetMessagePump) the thread's messages are run as
  // they come, inside the sleep, which then goes on for the rest of its interval: a key
  // costs no extra read.
  bool WaitForUpdate(uint32_t TimeoutMs, uint32_t PollIntervalMs);
  // An auto-reset event (a HANDLE) that the caller's other work sets when it needs the
  // thread that waits here, or null; the reader does not own it.
  void SetWakeEvent(void* Event) { FWakeEvent = Event; }
  // For a thread that runs its windows' messages: input, a posted or sent message or a paint
  // that arrives while WaitForUpdate sleeps is handed at once to Pump, which runs the
  // thread's messages, so that a key, a click or another thread's answer is served without
  // waiting for the rest of the poll's interval. Pump returns false when the waiting should
  // end (the loop was switched off): WaitForUpdate then returns false at once. Timers do not
  // wake the sleep. An empty Pump leaves the messages to the caller.
  using TMessagePump = std::function<bool()>;
  void SetMessagePump(TMessagePump Pump) { FMessagePump = std::move(Pump); }
  // No response format exists; kept for the interface and has no effect.
  void WriteResponse(THandshakeResponse Response, const std::wstring& Text);
  // Forget the last Sequence, so that the next Refresh reports the pamphlet as new.
  void Reset();

  // Paths of the sentinel files of all running ZTreeWin instances.
  static std::vector<std::wstring> FindAllSentinels();

  // Whether a change of the file ends WaitForUpdate's sleep, or only the poll finds it.
  bool WokenByChanges() const { return FChangeWatch != nullptr; }
  // Why the reader only polls, in the system's words; empty while it is woken by changes.
  const std::wstring& PollsOnlyReason() const { return FPollsOnlyReason; }
  using TChangeWatchOpener = std::unique_ptr<TSentinelChangeWatch> (*)(const std::wstring&);
  // How readers opened on a file from now on watch its folder: TSentinelChangeWatch::Open,
  // unless a test or a benchmark puts another opener here (null puts that one back).
  static void SetChangeWatchOpener(TChangeWatchOpener Opener);

  const std::wstring& Filename() const { return FFilename; }
  bool HasProblem() const { return FHasProblem; }
  const std::wstring& Problem() const { return FProblem; }
  const TDadePamphletHeader_2& Pamphlet() const { return FHeader; }
  void SetPamphlet(const TDadePamphletHeader_2& value) { FHeader = value; }
  const std::wstring& ThisPath() const { return FThisPath; }
  const std::wstring& OtherPath() const { return FOtherPath; }
  const std::wstring& EntryLine() const { return FEntryLine; }
  uint16_t Checksum() const { return FChecksum; }
  uint16_t CheckSeq() const { return FCheckSeq; }

 private:
  // The checksum step: rotate left by one bit within 16 bits, then add the byte.
  static void UpdateChecksum(uint16_t& sum, uint8_t byte) {
    sum = static_cast<uint16_t>(((sum << 1) | (sum >> 15)) + byte);
  }
  static void UpdateChecksumBytes(uint16_t& sum, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) UpdateChecksum(sum, b);
  }

  void ClearProblem();
  void AddProblem(std::wstring Msg);

  enum class TSleepEnd { seTime, seChange, seWakeEvent, seStopped };
  // The poll's sleep, with the change watch and the wake event as doors out of it, and the
  // thread's messages, when there is a pump, run inside it.
  TSleepEnd SleepBetweenReads(uint32_t PollIntervalMs);
  // Whether the sentinel may have changed; a watch that fails is dropped for good.
  bool TakeChanges();

  std::unique_ptr<TStream> FStream;
  TDadePamphletHeader_2 FHeader{};
  uint16_t FSequence = 65535;
  uint32_t FWindowHandle = 0;
  std::wstring FThisPath;
  std::wstring FOtherPath;
  std::wstring FEntryLine;
  uint16_t FChecksum = 0;
  uint16_t FCheckSeq = 0;
  bool FHasProblem = false;
  std::wstring FProblem;
  std::wstring FFilename;
  void* FWakeEvent = nullptr;
  TMessagePump FMessagePump;
  std::unique_ptr<TSentinelChangeWatch> FChangeWatch;
  std::wstring FPollsOnlyReason;

  friend struct TDadeSentinelFileTestAccess;
};

}  // namespace glint
