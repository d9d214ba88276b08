// The reader woken by a change of its file: a rewrite by another process ends the sleep at
// once, the poll remains where no notification comes, a burst of rewrites is followed to
// its last pamphlet at one read per wake, and an idle reader reads as often as a polling one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/PamphletEncoder.h"
#include "discovery/Sandbox.h"
#include "platform/FileName.h"
#include "platform/FileStream.h"
#include "platform/Handles.h"
#include "platform/OSError.h"
#include "platform/ScopeExit.h"
#include "platform/TextConv.h"
#include "sentinel/SentinelChangeWatch.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {
namespace {

using testing::TSandbox;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The file as the reader holds it, counting the reads of the header: every Refresh starts
// at offset 0.
class TCountingFile : public TStream {
 public:
  explicit TCountingFile(const std::wstring& name)
      : FFile(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
              OPEN_EXISTING) {}
  size_t Read(void* buffer, size_t count) override {
    if (FFile.Position() == 0) ++FReads;
    return FFile.Read(buffer, count);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FFile.Seek(offset, origin); }
  int64_t Size() override { return FFile.Size(); }
  std::atomic<int> FReads{0};

 private:
  TFileStream FFile;
};

// A watch that counts the wakes it gives: all of them, and those that may concern the file.
class TCountingWatch : public TSentinelChangeWatch {
 public:
  explicit TCountingWatch(std::unique_ptr<TSentinelChangeWatch> watch) : FWatch(std::move(watch)) {}
  void* Event() const override { return FWatch->Event(); }
  bool TakeChanges() override {
    ++FWakes;
    const bool sentinel = FWatch->TakeChanges();
    if (sentinel) ++FSentinelWakes;
    return sentinel;
  }
  std::atomic<int> FWakes{0}, FSentinelWakes{0};

 private:
  std::unique_ptr<TSentinelChangeWatch> FWatch;
};

// A reader on a file that counts its reads and, when it watches the folder, its wakes.
struct TCountedReader {
  TCountedReader(const std::wstring& fileName, bool watched) {
    auto file = std::make_unique<TCountingFile>(fileName);
    File = file.get();
    std::unique_ptr<TSentinelChangeWatch> watch;
    if (watched) {
      auto counting = std::make_unique<TCountingWatch>(TSentinelChangeWatch::Open(fileName));
      Watch = counting.get();
      watch = std::move(counting);
    }
    Reader = std::make_unique<TDadeSentinelFile>(std::move(file), fileName, std::move(watch));
  }
  TCountingFile* File = nullptr;
  TCountingWatch* Watch = nullptr;
  std::unique_ptr<TDadeSentinelFile> Reader;
};

// The host stand-in in a sandbox of its own, rewriting its zbar.dat on order.
class SentinelWake : public ::testing::Test {
 protected:
  void SetUp() override { FHost = &FBox.Start(FBox.HostCopy(L"host")); }
  const std::wstring& Sentinel() const { return FHost->Info().Sentinel; }
  uint16_t Highlight(const std::string& path) { return FHost->OrderSequence("highlight " + path); }

  // One wait of the reader on a thread of its own, sleeping pollMs between reads; the host
  // highlights path once the wait's first read is done. The time from that rewrite until
  // the wait returned it, in ms.
  double RewriteFoundAfterMs(TCountedReader& counted, const std::string& path, uint32_t pollMs) {
    const int readsBefore = counted.File->FReads;
    bool changed = false;
    Clock::time_point found;
    std::thread waiter([&] {
      changed = counted.Reader->WaitForUpdate(60000, pollMs);
      found = Clock::now();
    });
    while (counted.File->FReads == readsBefore) Sleep(1);
    const Clock::time_point rewritten = Clock::now();
    Highlight(path);
    waiter.join();
    EXPECT_TRUE(changed);
    EXPECT_EQ(counted.Reader->ThisPath(), std::wstring(path.begin(), path.end()));
    return Ms(found - rewritten);
  }

  TSandbox FBox;
  standin::THostStandIn* FHost = nullptr;
};

TEST_F(SentinelWake, ARewriteByAnotherProcessEndsTheSleepWhereTheFolderIsWatched) {
  // The folder cannot be watched: the reader says so and why, and only polls.
  TDadeSentinelFile::SetChangeWatchOpener(
      [](const std::wstring&) -> std::unique_ptr<TSentinelChangeWatch> {
        RaiseLastOSError(ERROR_INVALID_FUNCTION);
      });
  {
    const TScopeExit systemOpener([] { TDadeSentinelFile::SetChangeWatchOpener(nullptr); });
    const TDadeSentinelFile unwatched(Sentinel());
    EXPECT_FALSE(unwatched.WokenByChanges());
    EXPECT_EQ(unwatched.PollsOnlyReason(), SysErrorMessage(ERROR_INVALID_FUNCTION));
  }
  {
    const TDadeSentinelFile watched(Sentinel());
    EXPECT_TRUE(watched.WokenByChanges());
    EXPECT_EQ(watched.PollsOnlyReason(), L"");
  }

  // Each wait reads at once and then sleeps a whole second; the rewrite comes once the first
  // read is done. Woken, the reader finds it within milliseconds; polling, only at the poll.
  // Each wait runs on a thread of its own, which takes the watch's request with it when it
  // ends: the next wait makes it anew.
  struct TCase {
    const char* Name;
    bool Watched;
    int Rewrites;
  };
  for (const TCase c : {TCase{"watched", true, 10}, TCase{"polls only", false, 2}}) {
    SCOPED_TRACE(c.Name);
    TCountedReader counted(Sentinel(), c.Watched);
    ASSERT_TRUE(counted.Reader->Refresh());
    std::vector<double> ms;
    for (int i = 1; i <= c.Rewrites; ++i)
      ms.push_back(RewriteFoundAfterMs(counted, "C:\\wake\\" + std::to_string(i) + ".txt", 1000));
    std::sort(ms.begin(), ms.end());
    std::printf(
        "[ figure ] %s: rewrite to change found over %d rewrites: median %.1f ms, worst "
        "%.1f ms\n",
        c.Name, c.Rewrites, ms[ms.size() / 2], ms.back());
    if (c.Watched) {
      // Milliseconds here; a loaded machine gets slack, still far below the poll.
      EXPECT_LT(ms[ms.size() / 2], 100.0);
      EXPECT_LT(ms.back(), 700.0);
    } else {
      EXPECT_GE(ms.front(), 700.0) << "found before the poll";
    }
  }
}

// ZTreeWin rewrites the file at every step of a key held down. The reader reads what is
// there when it wakes, one read per wake, never a queue of stale pamphlets.
TEST_F(SentinelWake, ABurstIsFollowedToItsLastPamphletAtOneReadPerWake) {
  TCountedReader counted(Sentinel(), true);
  TDadeSentinelFile& reader = *counted.Reader;
  ASSERT_TRUE(reader.Refresh());
  const TKernelHandle stop(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  reader.SetWakeEvent(stop.Get());

  // The loop of the main window with the poll out of the way: every read is either the
  // first of a wait or the one after a wake.
  std::vector<std::wstring> shown;
  int waits = 0, readsBefore = counted.File->FReads;
  std::atomic<bool> stopping{false};
  std::thread follower([&] {
    while (!stopping) {
      ++waits;
      if (reader.WaitForUpdate(60000, 60000)) shown.push_back(reader.ThisPath());
    }
  });

  constexpr int kRewrites = 30;
  const Clock::time_point start = Clock::now();
  for (int i = 1; i <= kRewrites; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(33 * i));
    Highlight("C:\\burst\\" + std::to_string(100 + i) + ".txt");
  }
  Sleep(300);
  stopping = true;
  SetEvent(stop.Get());
  follower.join();

  const int reads = counted.File->FReads - readsBefore;
  const int wakes = counted.Watch->FSentinelWakes;
  std::printf("[ figure ] %d rewrites in %.0f ms: %zu shown, %d waits, %d wakes, %d reads\n",
              kRewrites, Ms(Clock::now() - start) - 300, shown.size(), waits, wakes, reads);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), L"C:\\burst\\130.txt");
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "never an older one after a newer";
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "each one once";
  EXPECT_EQ(reads, waits + wakes) << "one read as each wait begins and one for each wake";
  EXPECT_LE(wakes, kRewrites) << "no wake without a rewrite: no queue of stale reads";
}

// More changes than the watch's buffer holds, all of other files: the system can no longer
// tell which files changed, so the reader reads once, and goes on being woken.
TEST_F(SentinelWake, AnOverflowCostsOneReadAndTheWatchGoesOn) {
  TCountedReader counted(Sentinel(), true);
  ASSERT_TRUE(counted.Reader->Refresh());
  const std::wstring folder = ExtractFilePath(Sentinel());
  for (int i = 0; i < 300; ++i) {
    TFileStream file(folder + L"a-file-name-long-enough-to-fill-the-buffer-" + std::to_wstring(i),
                     GENERIC_WRITE, 0, CREATE_ALWAYS);
    file.Write(&i, sizeof i);
  }
  const int readsBefore = counted.File->FReads;
  EXPECT_FALSE(counted.Reader->WaitForUpdate(300, 100));
  EXPECT_TRUE(counted.Reader->WokenByChanges()) << Utf16ToUtf8(counted.Reader->PollsOnlyReason());
  EXPECT_EQ(counted.Watch->FSentinelWakes, 1);
  EXPECT_LE(counted.File->FReads - readsBefore, 5) << "the first read, the poll's, and one more";
  EXPECT_LT(RewriteFoundAfterMs(counted, "C:\\after\\overflow.txt", 5000), 2500.0);
}

// While nothing changes, the watched reader reads as the polling one beside it does, even
// while other files of the folder change all the time.
TEST_F(SentinelWake, IdleTheWatchedReaderReadsAsOftenAsThePoll) {
  TCountedReader watched(Sentinel(), true), polling(Sentinel(), false);
  ASSERT_TRUE(watched.Reader->Refresh());
  ASSERT_TRUE(polling.Reader->Refresh());
  const int watchedBefore = watched.File->FReads, pollingBefore = polling.File->FReads;

  std::atomic<bool> stopping{false};
  int watchedWaits = 0, pollingWaits = 0, changes = 0;
  auto follow = [&](TDadeSentinelFile& reader, int& waits) {
    while (!stopping) {
      ++waits;
      if (reader.WaitForUpdate(100, 100)) ++changes;
    }
  };
  std::thread watchedThread(follow, std::ref(*watched.Reader), std::ref(watchedWaits));
  std::thread pollingThread(follow, std::ref(*polling.Reader), std::ref(pollingWaits));

  const std::wstring other = ExtractFilePath(Sentinel()) + L"other.dat";
  const TScopeExit removeOther([&] { DeleteFileW(other.c_str()); });
  const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
  for (int i = 0; Clock::now() < end; ++i) {
    TFileStream file(other, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    file.Write(&i, sizeof i);
    Sleep(50);
  }
  stopping = true;
  watchedThread.join();
  pollingThread.join();

  const int watchedReads = watched.File->FReads - watchedBefore;
  const int pollingReads = polling.File->FReads - pollingBefore;
  std::printf(
      "[ figure ] idle 20 s: watched %d reads in %d waits (%d wakes by other files), "
      "polling %d reads in %d waits\n",
      watchedReads, watchedWaits, watched.Watch->FWakes.load(), pollingReads, pollingWaits);
  EXPECT_EQ(changes, 0);
  EXPECT_GT(watched.Watch->FWakes, 0) << "the other file was seen, and cost no read";
  EXPECT_EQ(watched.Watch->FSentinelWakes, 0);
  // Two reads a wait, 100 ms apart, as ever, and never more reads than the polling reader
  // makes; a loaded machine may oversleep (each wake by the other file is one more chance),
  // never the other way round.
  EXPECT_EQ(watchedReads, 2 * watchedWaits);
  EXPECT_GE(watchedWaits, 100);
  EXPECT_LE(watchedWaits, 201);
  EXPECT_LE(watchedReads, pollingReads + 4);
}

// A watch that fails when it is taken (its folder went away) leaves the poll: the reader
// reads once more at once, says why it only polls, and sleeps its whole interval again.
class TFailingWatch : public TSentinelChangeWatch {
 public:
  TFailingWatch() : FEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
  void* Event() const override { return FEvent.Get(); }
  bool TakeChanges() override { RaiseLastOSError(ERROR_ACCESS_DENIED); }

 private:
  TKernelHandle FEvent;
};

TEST(SentinelWatchFails, TheReaderGoesOnPolling) {
  TPamphletFields f;
  f.Sequence = 1;
  auto stream = std::make_unique<TMemoryStream>(EncodePamphlet(f));
  TDadeSentinelFile reader(std::move(stream), L"mem", std::make_unique<TFailingWatch>());
  ASSERT_TRUE(reader.Refresh());
  ASSERT_TRUE(reader.WokenByChanges());

  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(reader.WaitForUpdate(300, 100));
  EXPECT_GE(Ms(Clock::now() - start), 290.0);
  EXPECT_FALSE(reader.WokenByChanges());
  EXPECT_EQ(reader.PollsOnlyReason(), SysErrorMessage(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace glint
