// A thousand hosts opened and freed, on well-behaved and on faulting handlers: memory,
// handles, open keys, modules and windows stay flat, and the process goes on working.
// Wine reports no GDI, USER or private-byte counts: handles are counted in the system's
// handle table (open keys among them by type), memory as the working set.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "preview/PreviewTestSupport.h"
#include "platform/FaultGuard.h"

namespace glint::testing {
namespace {

constexpr int kRounds = 1000;
constexpr int kWarmUp = 100;
// A leak of a kilobyte, one handle, key, module or window per round would be far beyond.
constexpr long long kMemorySlackKb = 512;
constexpr long long kHandleSlack = 8;

long long Growth(size_t from, size_t to) {
  return static_cast<long long>(to) - static_cast<long long>(from);
}

void ExpectFlat(const TProcessCounts& warm, const TProcessCounts& end) {
  std::printf(
      "  working set %zu -> %zu kB, handles %zu -> %zu, keys %zu -> %zu, modules %zu -> %zu, "
      "windows %zu -> %zu\n",
      warm.WorkingSetKb, end.WorkingSetKb, warm.Handles, end.Handles, warm.RegistryKeys,
      end.RegistryKeys, warm.Modules, end.Modules, warm.Windows, end.Windows);
  EXPECT_LE(Growth(warm.WorkingSetKb, end.WorkingSetKb), kMemorySlackKb);
  EXPECT_GT(warm.Handles, 0u) << "the handle table cannot be read here";
  EXPECT_LE(Growth(warm.Handles, end.Handles), kHandleSlack);
  EXPECT_LE(Growth(warm.RegistryKeys, end.RegistryKeys), 0);
  EXPECT_EQ(end.Modules, warm.Modules);
  EXPECT_EQ(end.Windows, warm.Windows);
}

using THostGrowth = TPreviewTest;

TEST_F(THostGrowth, AThousandHostsOpenedAndFreedLeaveNothingBehind) {
  const std::wstring files[] = {MakeFile(L"grow.gbfile", "file\n"),
                                MakeFile(L"grow.gbstream", "stream\n"),
                                MakeFile(L"grow.gbitem", "item\n")};
  TProcessCounts warm;
  for (int i = 0; i < kRounds; ++i) {
    TFixtureLog::Reset();  // the fixture's log would grow by itself
    THost host = Show(files[i % 3]);
    ASSERT_EQ(ChildWindows(host->Handle(), fixture::kViewClassName).size(), 1u) << "round " << i;
    host.reset();
    Application->ProcessMessages();
    if (i + 1 == kWarmUp) warm = CountProcess();
  }
  ExpectFlat(warm, CountProcess());
  EXPECT_EQ(TFixtureLog::LiveObjects(), 0);
  EXPECT_TRUE(FReported.empty());
}

TEST_F(THostGrowth, AThousandFaultingHandlersLeaveTheProcessWorking) {
  const std::wstring files[] = {MakeFile(L"fault.gbfaultinit", "init\n"),
                                MakeFile(L"fault.gbfaultpreview", "preview\n"),
                                MakeFile(L"fault.gbfaultunload", "unload\n")};
  int raised = 0;
  TProcessCounts warm;
  for (int i = 0; i < kRounds; ++i) {
    TFixtureLog::Reset();
    THost host = NewHost();
    try {
      host->SetFileName(files[i % 3]);
    } catch (const EAccessViolation&) {
      ++raised;
    }
    host->Invalidate();
    Application->ProcessMessages();
    host.reset();
    if (i + 1 == kWarmUp) warm = CountProcess();
  }
  ExpectFlat(warm, CountProcess());
  // Every fault arrived once: a third raised by the assignment, the rest reported from the
  // paint and the destruction.
  EXPECT_EQ(raised, (kRounds + 2) / 3);
  EXPECT_EQ(static_cast<int>(FReported.size()), kRounds - raised);
  EXPECT_EQ(TFixtureLog::LiveObjects(), 0);

  // And a handler that works still previews.
  THost host = Show(MakeFile(L"after.gbfile", "after the faults\n"));
  ASSERT_EQ(ChildWindows(host->Handle(), fixture::kViewClassName).size(), 1u);
  EXPECT_TRUE(PumpUntil(
      [&] { return TCapture::OfScreen(host->Handle()).Pixel(10, 10) == fixture::kViewColor; }));
}

}  // namespace
}  // namespace glint::testing
