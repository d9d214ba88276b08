// Benchmark: the two ways Windows tells a program that a file in a folder changed, as the
// sentinel reader would use them (ReadDirectoryChangesW through the reader's own watch). A second
// process (this program again) rewrites a small file in place, stamping each rewrite with the
// performance counter; the waiter sleeps up to 100 ms at a time on the notification and, woken,
// reads the stamp. For each way it prints the latency from the rewrite to the wake (median, worst),
// the wakes and reads caused by rewrites of another file in the same folder, and the CPU time of
// waiting idle beside a plain 100 ms poll (with the Wine server's, given its Linux pid).
//   ChangeNotifyBench.exe [REWRITES] [IDLE_SECONDS] [WINESERVER_LINUX_PID]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "sentinel/SentinelChangeWatch.h"

namespace glint {
namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
constexpr DWORD kPollMs = 100;

int64_t Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

double CountsToMs(int64_t counts) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return 1000.0 * static_cast<double>(counts) / static_cast<double>(f.QuadPart);
}

// Rewrites the file in place as the host does: open, write, close.
void Stamp(const std::wstring& file, int64_t stamp, uint32_t sequence) {
  TFileHandle h(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, 0, nullptr));
  uint8_t bytes[64] = {};
  std::memcpy(bytes, &stamp, sizeof stamp);
  std::memcpy(bytes + 8, &sequence, sizeof sequence);
  DWORD put = 0;
  WriteFile(h.Get(), bytes, sizeof bytes, &put, nullptr);
}

// The writer process: COUNT rewrites of FILE at pseudo-random gaps of 20 to 120 ms.
int Writer(const std::wstring& file, int count) {
  uint32_t seed = 4711;
  for (int i = 1; i <= count; ++i) {
    seed = seed * 1103515245u + 12345u;
    Sleep(20 + (seed >> 16) % 100);
    Stamp(file, Now(), static_cast<uint32_t>(i));
  }
  return 0;
}

struct TStampRead {
  int64_t Stamp = 0;
  uint32_t Sequence = 0;
};

TStampRead ReadStamp(HANDLE file) {
  TStampRead r;
  uint8_t bytes[12] = {};
  DWORD got = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  ReadFile(file, bytes, sizeof bytes, &got, nullptr);
  std::memcpy(&r.Stamp, bytes, 8);
  std::memcpy(&r.Sequence, bytes + 8, 4);
  return r;
}

// One way of being told, opened on a folder: Wait sleeps up to ms and says whether the file
// of interest may have changed (and re-arms).
class TWatch {
 public:
  virtual ~TWatch() = default;
  virtual bool Wait(DWORD ms) = 0;
  int Wakes = 0;
};

class TFindFirst : public TWatch {
 public:
  explicit TFindFirst(const std::wstring& folder)
      : FHandle(FindFirstChangeNotificationW(folder.c_str(), FALSE, kFilter)) {}
  ~TFindFirst() override {
    if (FHandle != INVALID_HANDLE_VALUE) FindCloseChangeNotification(FHandle);
  }
  bool Wait(DWORD ms) override {
    if (WaitForSingleObject(FHandle, ms) != WAIT_OBJECT_0) return false;
    ++Wakes;
    FindNextChangeNotification(FHandle);
    return true;  // any file of the folder
  }

 private:
  HANDLE FHandle;
};

// ReadDirectoryChangesW, as the reader's own watch makes it: filtered to the file's name.
class TReadChanges : public TWatch {
 public:
  explicit TReadChanges(const std::wstring& file) : FWatch(TSentinelChangeWatch::Open(file)) {}
  bool Wait(DWORD ms) override {
    if (WaitForSingleObject(FWatch->Event(), ms) != WAIT_OBJECT_0) return false;
    ++Wakes;
    return FWatch->TakeChanges();
  }

 private:
  std::unique_ptr<TSentinelChangeWatch> FWatch;
};

// Starts this program as the writer of file.
TKernelHandle StartWriter(const std::wstring& file, int count) {
  std::wstring command =
      L"\"" + ApplicationExeName() + L"\" /writer \"" + file + L"\" " + std::to_wstring(count);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return TKernelHandle();
  CloseHandle(pi.hThread);
  return TKernelHandle(pi.hProcess);
}

// This process as Linux sees it, found while no writer runs: Wine names the Linux process
// after the program (15 characters of it); nothing outside Wine.
std::optional<unsigned> linuxSelf;

std::optional<unsigned> LinuxSelf() {
  const std::wstring comm = ExtractFileName(ApplicationExeName()).substr(0, 15);
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileW(L"Z:\\proc\\*", &data));
  if (!find) return std::nullopt;
  do {
    const unsigned pid = static_cast<unsigned>(std::wcstoul(data.cFileName, nullptr, 10));
    if (pid == 0) continue;
    TFileHandle file(CreateFileW((L"Z:\\proc\\" + std::to_wstring(pid) + L"\\comm").c_str(),
                                 GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    char text[32] = {};
    DWORD got = 0;
    if (!file || !ReadFile(file.Get(), text, sizeof text - 1, &got, nullptr)) continue;
    const std::string name(text, got > 0 && text[got - 1] == '\n' ? got - 1 : got);
    if (std::wstring(name.begin(), name.end()) == comm) return pid;
  } while (FindNextFileW(find.Get(), &data));
  return std::nullopt;
}

// As Linux counts it under Wine; else as Windows does, in steps of a clock tick.
double ProcessCpuMs() {
  if (linuxSelf)
    if (const std::optional<double> ms = bench::LinuxCpuMs(*linuxSelf)) return *ms;
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](FILETIME t) {
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
           1e4;
  };
  return ms(kernel) + ms(user);
}

// Waits as the reader does while the writer rewrites target, and reads after each wake that
// may concern the sentinel.
void Follow(TWatch& watch, HANDLE sentinel, const std::wstring& target, int count,
            std::vector<double>* latency, int* reads) {
  const TKernelHandle writer = StartWriter(target, count);
  uint32_t last = ReadStamp(sentinel).Sequence;
  while (WaitForSingleObject(writer.Get(), 0) == WAIT_TIMEOUT) {
    const bool woken = watch.Wait(kPollMs);
    const int64_t at = Now();
    if (!woken) continue;  // the poll's own reads are the same for both ways
    const TStampRead r = ReadStamp(sentinel);
    ++*reads;
    if (latency && r.Sequence != last) latency->push_back(CountsToMs(at - r.Stamp));
    last = r.Sequence;
  }
}

// Waits and reads for seconds with nothing changing; prints this process's CPU time and,
// given its Linux pid, the Wine server's.
template <typename F>
void Idle(const char* name, int seconds, std::optional<unsigned> server, F waitAndRead) {
  const double cpu0 = ProcessCpuMs();
  const std::optional<double> server0 = server ? bench::LinuxCpuMs(*server) : std::nullopt;
  const ULONGLONG end = GetTickCount64() + 1000ull * seconds;
  int reads = 0;
  while (GetTickCount64() < end) {
    waitAndRead();
    ++reads;
  }
  std::printf("%s: idle %d s: %.1f ms CPU, %d reads", name, seconds, ProcessCpuMs() - cpu0, reads);
  if (server0)
    std::printf(", Wine server %.1f ms", bench::LinuxCpuMs(*server).value_or(0) - *server0);
  std::printf("\n");
}

int Run(int rewrites, int idleSeconds, std::optional<unsigned> server) {
  linuxSelf = LinuxSelf();
  const std::wstring folder =
      GetTempDirectory() + L"glint-notify-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring sentinel = folder + L"zbar.dat", other = folder + L"other.dat";
  Stamp(sentinel, 0, 0);
  Stamp(other, 0, 0);
  TFileHandle held(CreateFileW(sentinel.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));

  for (int way = 0; way < 2; ++way) {
    const char* name = way == 0 ? "FindFirstChangeNotification" : "ReadDirectoryChangesW";
    auto open = [&]() -> std::unique_ptr<TWatch> {
      if (way == 0) return std::make_unique<TFindFirst>(folder);
      return std::make_unique<TReadChanges>(sentinel);
    };

    std::vector<double> latency;
    int reads = 0;
    {
      auto watch = open();
      Follow(*watch, held.Get(), sentinel, rewrites, &latency, &reads);
    }
    const bench::TSummary s = bench::Summarize(latency);
    std::printf(
        "%s: rewrite to wake over %zu rewrites by another process: median %.2f ms, "
        "worst %.2f ms\n",
        name, latency.size(), s.Median, s.Worst);

    auto watch = open();
    int otherReads = 0;
    Follow(*watch, held.Get(), other, 50, nullptr, &otherReads);
    std::printf("%s: 50 rewrites of another file in the folder: %d wakes, %d reads\n", name,
                watch->Wakes, otherReads);

    watch->Wakes = 0;
    Idle(name, idleSeconds, server, [&] {
      watch->Wait(kPollMs);
      ReadStamp(held.Get());
    });
    std::printf("  (%d wakes while idle)\n", watch->Wakes);
  }
  Idle("plain Sleep(100) poll", idleSeconds, server, [&] {
    Sleep(kPollMs);
    ReadStamp(held.Get());
  });

  held.Reset();
  DeleteFileW(sentinel.c_str());
  DeleteFileW(other.c_str());
  RemoveDirectoryW(folder.c_str());
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && std::wstring(argv[1]) == L"/writer")
    return glint::Writer(argv[2], _wtoi(argv[3]));
  const int rewrites = argc > 1 ? std::max(1, _wtoi(argv[1])) : 100;
  const int idle = argc > 2 ? std::max(1, _wtoi(argv[2])) : 10;
  std::optional<unsigned> server;
  if (argc > 3) server = static_cast<unsigned>(_wtoi(argv[3]));
  return glint::Run(rewrites, idle, server);
}
