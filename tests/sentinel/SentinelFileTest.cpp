// The reader on a real file that another handle rewrites in place, as ZTreeWin does.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "common/PamphletEncoder.h"
#include "common/RewrittenWhileRead.h"
#include "platform/Exceptions.h"
#include "platform/Handles.h"
#include "platform/FileName.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/TextConv.h"
#include "sentinel/SentinelTiming.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {
namespace {

using testing::TRewrittenWhileRead;

using Bytes = std::vector<uint8_t>;

class SentinelFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t name[MAX_PATH];
    ASSERT_TRUE(GetTempFileNameW(GetTempDirectory().c_str(), L"zbt", 0, name));
    FPath = name;
  }
  void TearDown() override { DeleteFileW(FPath.c_str()); }

  // Rewrites the file in place through a handle of its own, like the host.
  void Write(const Bytes& bytes) {
    TFileHandle h(CreateFileW(FPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h.Valid()) << GetLastError();
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    ASSERT_TRUE(SetEndOfFile(h.Get()));
  }
  void Write(const TPamphletFields& f) { Write(EncodePamphlet(f)); }

  static TPamphletFields Fields(uint16_t seq, uint32_t hwnd, std::string thisPath) {
    TPamphletFields f;
    f.Sequence = seq, f.HWnd = hwnd, f.ThisPath = std::move(thisPath);
    f.OtherPath = "other", f.EntryLine = "entry";
    return f;
  }

  std::wstring FPath;
};

TEST_F(SentinelFile, ChangeIsToldFromARepeat) {
  Write(Fields(1, 0x100, "C:\\one.txt"));
  TDadeSentinelFile reader(FPath);
  EXPECT_EQ(reader.Filename(), FPath);
  ASSERT_TRUE(reader.Refresh());
  EXPECT_EQ(reader.ThisPath(), L"C:\\one.txt");
  EXPECT_FALSE(reader.HasProblem());

  // Same header, other text: no news, fields kept.
  Write(Fields(1, 0x100, "C:\\changed.txt"));
  EXPECT_FALSE(reader.Refresh());
  EXPECT_EQ(reader.ThisPath(), L"C:\\one.txt");
  EXPECT_EQ(reader.Problem(), L"");

  // Only Command changed: still no news, but the header shows it.
  TPamphletFields cmd = Fields(1, 0x100, "C:\\one.txt");
  cmd.Command = '^', cmd.CommandChar = 'F';
  Write(cmd);
  EXPECT_FALSE(reader.Refresh());
  EXPECT_EQ(reader.Pamphlet().Command, '^');
  EXPECT_EQ(reader.Pamphlet().CommandChar, 'F');

  // A new window handle under the same Sequence is news.
  Write(Fields(1, 0x200, "C:\\two.txt"));
  EXPECT_TRUE(reader.Refresh());
  EXPECT_EQ(reader.ThisPath(), L"C:\\two.txt");

  Write(Fields(2, 0x200, "C:\\three.txt"));
  EXPECT_TRUE(reader.Refresh());
  EXPECT_EQ(reader.ThisPath(), L"C:\\three.txt");
  EXPECT_FALSE(reader.Refresh());

  reader.Reset();
  EXPECT_TRUE(reader.Refresh());
  EXPECT_FALSE(reader.Refresh());
}

TEST_F(SentinelFile, ResetDoesNotReportSequence65535UnderTheSameWindow) {
  Write(Fields(65535, 0x300, "a"));
  TDadeSentinelFile reader(FPath);
  EXPECT_TRUE(reader.Refresh());  // a new reader remembers window 0
  reader.Reset();
  EXPECT_FALSE(reader.Refresh());
  Write(Fields(65535, 0x301, "b"));
  EXPECT_TRUE(reader.Refresh());
}

TEST_F(SentinelFile, ShortFileIsReportedUntilCompleted) {
  const Bytes full = EncodePamphlet(Fields(5, 0xABCDEF01, "C:\\x.png"));
  Write(Bytes(full.begin(), full.begin() + 10));
  TDadeSentinelFile reader(FPath);
  EXPECT_FALSE(reader.Refresh());
  EXPECT_EQ(reader.Problem(), L"Sentinel file is smaller than pamphlet header size.");
  EXPECT_EQ(reader.Pamphlet().Sequence, 5);
  EXPECT_EQ(reader.Pamphlet().HWnd, 0xABCDEF01u);
  EXPECT_EQ(reader.Pamphlet().Command, 0);

  Write(full);
  EXPECT_TRUE(reader.Refresh());
  EXPECT_EQ(reader.ThisPath(), L"C:\\x.png");
  EXPECT_EQ(reader.Problem(), L"");
}

TEST_F(SentinelFile, HalfWrittenPamphletIsNotReadAgainUnderItsHeader) {
  Write(Fields(1, 0x10, "old"));
  TDadeSentinelFile reader(FPath);
  ASSERT_TRUE(reader.Refresh());

  TPamphletFields next = Fields(2, 0x10, "new");
  next.OtherPath = "new other", next.EntryLine = "new entry";
  const Bytes full = EncodePamphlet(next);
  // Ends one byte after the zero byte that ends OtherPath.
  const size_t cut = 14 + 4 + 10 + 1;
  ASSERT_EQ(full[cut - 2], 0);
  Write(Bytes(full.begin(), full.begin() + cut));
  EXPECT_TRUE(reader.Refresh());
  EXPECT_EQ(reader.ThisPath(), L"new");
  EXPECT_EQ(reader.OtherPath(), L"new other");
  EXPECT_EQ(reader.EntryLine(), L"entry");
  EXPECT_EQ(reader.Problem(), L"Pamphlet incomplete!");

  Write(full);
  EXPECT_FALSE(reader.Refresh());
  EXPECT_EQ(reader.EntryLine(), L"entry");
}

// ZTreeWin writes the new pamphlet over the old one and then cuts the file to its length.
TEST_F(SentinelFile, PamphletCutShortWhileItsTailIsReadIsNewsOnceWhole) {
  Write(Fields(1, 0x10, "C:\a rather long folder name\first.txt"));
  auto owned = std::make_unique<TRewrittenWhileRead>(FPath);
  TRewrittenWhileRead& file = *owned;
  TDadeSentinelFile reader(std::move(owned), FPath);
  ASSERT_TRUE(reader.Refresh());

  const Bytes next = EncodePamphlet(Fields(2, 0x10, "C:\b.txt"));
  {
    TFileHandle h(CreateFileW(FPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h.Get(), next.data(), static_cast<DWORD>(next.size()), &put, nullptr));
  }
  file.FRewrite = [&] { Write(next); };
  EXPECT_FALSE(reader.Refresh()) << "torn: no news yet";
  EXPECT_EQ(reader.Problem(), L"Pamphlet incomplete!");
  EXPECT_EQ(reader.Pamphlet().Sequence, 2);
  EXPECT_EQ(reader.ThisPath(), L"C:\a rather long folder name\first.txt");

  EXPECT_TRUE(reader.Refresh()) << "the whole pamphlet under the same header";
  EXPECT_EQ(reader.ThisPath(), L"C:\b.txt");
  EXPECT_EQ(reader.Problem(), L"");
  EXPECT_FALSE(reader.Refresh()) << "and only once";
}

TEST_F(SentinelFile, NonAsciiTextInAllThreeStrings) {
  TPamphletFields f;
  f.Sequence = 9;
  f.ThisPath = Utf16ToUtf8(L"C:\\Bilder\\\u00C6r\u00F8 \u2013 \u6771\u4EAC.png");
  f.OtherPath = Utf16ToUtf8(L"D:\\\U0001F600\\\u00FC");
  f.EntryLine = Utf16ToUtf8(L"\u00C6r\u00F8 \u2013 \u6771\u4EAC.png  12.345  2026-12-15");
  Write(f);
  TDadeSentinelFile reader(FPath);
  ASSERT_TRUE(reader.Refresh());
  EXPECT_EQ(reader.ThisPath(), L"C:\\Bilder\\\u00C6r\u00F8 \u2013 \u6771\u4EAC.png");
  EXPECT_EQ(reader.OtherPath(), L"D:\\\U0001F600\\\u00FC");
  EXPECT_EQ(reader.EntryLine(), L"\u00C6r\u00F8 \u2013 \u6771\u4EAC.png  12.345  2026-12-15");
  EXPECT_EQ(reader.Problem(), L"");
}

TEST_F(SentinelFile, HeldOpenButNeverLockedAgainstTheHost) {
  Write(Fields(1, 1, "a"));
  {
    TDadeSentinelFile reader(FPath);
    TFileHandle other(CreateFileW(FPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    EXPECT_TRUE(other.Valid()) << "another process must be able to read and write";
    EXPECT_FALSE(DeleteFileW(FPath.c_str()));
    EXPECT_FALSE(MoveFileW(FPath.c_str(), (FPath + L".moved").c_str()));
    EXPECT_TRUE(reader.Refresh());
  }
  EXPECT_TRUE(DeleteFileW(FPath.c_str())) << "closed when the reader is destroyed";
}

TEST_F(SentinelFile, MissingFileRaisesTheOpenErrorWithTheFullPath) {
  DeleteFileW(FPath.c_str());
  const std::wstring relative = L"no-such-folder\\zbar.dat";
  try {
    TDadeSentinelFile reader(relative);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.ClassName(), L"EFOpenError");
    EXPECT_EQ(e.Message(), L"Cannot open file \"" + ExpandFileName(relative) + L"\". " +
                               SysErrorMessage(ERROR_PATH_NOT_FOUND));
    EXPECT_NE(e.Message().find(L":\\"), std::wstring::npos) << "full path";
  }
}

// Counts header reads: every Refresh starts by reading from offset 0.
class CountingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  size_t Read(void* buffer, size_t count) override {
    if (Position() == 0) ++FReads;
    return TMemoryStream::Read(buffer, count);
  }
  int FReads = 0;
};

struct WaitResult {
  bool changed;
  int reads;
  double ms;
};

WaitResult Wait(TDadeSentinelFile& reader, CountingStream& s, uint32_t timeout, uint32_t poll) {
  s.FReads = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const bool changed = reader.WaitForUpdate(timeout, poll);
  const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
  return {changed, s.FReads, ms.count()};
}

// A reader over a pamphlet in memory whose header reads are counted.
struct TCountedMemoryReader {
  TCountedMemoryReader() {
    TPamphletFields f;
    f.Sequence = 1;
    auto owned = std::make_unique<CountingStream>(EncodePamphlet(f));
    Stream = owned.get();
    Reader = std::make_unique<TDadeSentinelFile>(std::move(owned), L"mem");
  }
  CountingStream* Stream;
  std::unique_ptr<TDadeSentinelFile> Reader;
};

TEST(WaitForUpdate, ReadsAtOnceSleepsBetweenAndGivesUp) {
  TCountedMemoryReader counted;
  TDadeSentinelFile& reader = *counted.Reader;
  CountingStream& s = *counted.Stream;

  // A change found by the first read returns without sleeping, whatever the interval.
  WaitResult r = Wait(reader, s, 60000, 60000);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.reads, 1);
  EXPECT_LT(r.ms, 5000);

  // Time-out 0: one single read and no sleep.
  r = Wait(reader, s, 0, 60000);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.reads, 1);
  EXPECT_LT(r.ms, 5000);

  // Unchanged: reads at 0, 100, 200 and 300 ms, then gives up. A loaded machine may
  // oversleep, so fewer reads are fine; more are not.
  r = Wait(reader, s, 300, 100);
  EXPECT_FALSE(r.changed);
  EXPECT_GE(r.reads, 2);
  EXPECT_LE(r.reads, 4);
  EXPECT_GE(r.ms, 290);
  EXPECT_LT(r.ms, 5000);
}

// Other work of the waiting thread (a picture decoded beside it) ends the sleep at once, and
// the wait with no change; the event is taken, so the next wait sleeps as before.
TEST(WaitForUpdate, AWakeEventEndsTheSleep) {
  TCountedMemoryReader counted;
  TDadeSentinelFile& reader = *counted.Reader;
  CountingStream& s = *counted.Stream;
  ASSERT_TRUE(Wait(reader, s, 0, 0).changed);
  const TKernelHandle wake(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  reader.SetWakeEvent(wake.Get());

  SetEvent(wake.Get());
  WaitResult r = Wait(reader, s, 60000, 60000);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.reads, 1);
  EXPECT_LT(r.ms, 5000);

  r = Wait(reader, s, 300, 100);
  EXPECT_FALSE(r.changed);
  EXPECT_GE(r.reads, 2);
  EXPECT_GE(r.ms, 290);
}

// The polling loop hands its window's messages to a pump inside the sleep: each message for
// the thread is run at once, the sleep goes on and the pass keeps its two reads, never a read
// more for a wake; a pump that says stop ends the wait at once; a timer wakes nothing; and
// without a pump a message waits for the poll.
TEST(WaitForUpdate, MessagesAreRunInsideTheSleepWithoutAnExtraRead) {
  using Clock = std::chrono::steady_clock;
  TCountedMemoryReader counted;
  TDadeSentinelFile& reader = *counted.Reader;
  CountingStream& s = *counted.Stream;
  ASSERT_TRUE(Wait(reader, s, 0, 0).changed);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
  auto drain = [&msg] {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  };
  const DWORD self = GetCurrentThreadId();

  ASSERT_TRUE(PostThreadMessageW(self, WM_APP, 0, 0));
  WaitResult r = Wait(reader, s, 300, 100);
  EXPECT_GE(r.ms, 290) << "no pump: the message waits for the poll";
  drain();

  // Messages posted by another thread while the wait sleeps a whole second between its reads.
  struct TRun {
    int Reads;
    Clock::time_point At;
  };
  std::vector<TRun> runs;
  bool goOn = true;
  reader.SetMessagePump([&] {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message == WM_APP) runs.push_back({s.FReads, Clock::now()});
    return goOn;
  });
  auto postLater = [self](int count) {
    return std::thread([self, count] {
      for (int i = 0; i < count; ++i) {
        Sleep(50);
        PostThreadMessageW(self, WM_APP, 0, 0);
      }
    });
  };
  std::thread poster = postLater(3);
  const Clock::time_point start = Clock::now();
  r = Wait(reader, s, 1000, 1000);
  poster.join();
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.reads, 2) << "a read, the sleep, a read: the messages cost none";
  EXPECT_GE(r.ms, 990) << "the sleep goes on after each message";
  ASSERT_EQ(runs.size(), 3u);
  for (const TRun& run : runs) EXPECT_EQ(run.Reads, 1) << "run inside the sleep, not after it";
  const double lastRunMs =
      std::chrono::duration<double, std::milli>(runs.back().At - start).count();
  EXPECT_LT(lastRunMs, 900) << "each run as it came, not at the poll";

  // The pump says stop: the wait ends at once, without its second read.
  goOn = false;
  runs.clear();
  poster = postLater(1);
  r = Wait(reader, s, 60000, 60000);
  poster.join();
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.reads, 1);
  EXPECT_LT(r.ms, 5000);
  EXPECT_EQ(runs.size(), 1u);

  // A timer is no message to run early.
  goOn = true;
  runs.clear();
  int pumped = 0;
  reader.SetMessagePump([&] {
    ++pumped;
    drain();
    return true;
  });
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
  r = Wait(reader, s, 300, 100);
  KillTimer(nullptr, timer);
  drain();
  EXPECT_FALSE(r.changed);
  EXPECT_GE(r.ms, 290) << "a timer is no reason to read early";
  EXPECT_LE(r.reads, 4);
  EXPECT_EQ(pumped, 0);
}

TEST(WaitForUpdate, ElapsedTimeSurvivesTickWrapAndCoarseCounters) {
  EXPECT_EQ(TickElapsedMs(0xFFFFFF00u, 0x10u), 0x110u);
  EXPECT_EQ(TickElapsedMs(5, 5), 0u);
  EXPECT_EQ(CountsPerMs(999), 0);
  EXPECT_EQ(CountsPerMs(1000), 1);
  EXPECT_EQ(CountsPerMs(10'000'000), 10'000);

  // A counter slower than 1000 per second, or none at all, gives 0 counts per millisecond:
  // the clock then times with GetTickCount instead of dividing by zero. GetTickCount may
  // step in 16 ms on Windows, hence the slack.
  for (const int64_t frequency : {TElapsedClock::CounterFrequency(), int64_t{999}, int64_t{0}}) {
    TElapsedClock clock(frequency);
    EXPECT_EQ(clock.UsesCounter(), CountsPerMs(frequency) > 0) << frequency;
    Sleep(40);
    const uint64_t ms = clock.ElapsedMs();
    EXPECT_GE(ms, 20u) << frequency;
    EXPECT_LT(ms, 5000u) << frequency;
  }
}

TEST(WriteResponse, HasNoEffect) {
  TPamphletFields f;
  const Bytes before = EncodePamphlet(f);
  auto owned = std::make_unique<TMemoryStream>(before);
  TMemoryStream& s = *owned;
  TDadeSentinelFile reader(std::move(owned), L"mem");
  reader.WriteResponse(TDadeSentinelFile::THandshakeResponse::hrTag, L"text");
  EXPECT_EQ(s.Bytes(), before);
}

}  // namespace
}  // namespace glint
