// Handlers that fault inside our calls or in their own window: the fault becomes our
// exception naming the handler's module, the process goes on, and nothing grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include "preview/PreviewTestSupport.h"
#include "platform/FaultGuard.h"
#include "platform/TextConv.h"
#include "platform/gui/Timer.h"

namespace glint::testing {
namespace {

using TCalls = std::vector<std::wstring>;

std::string Narrow(const std::wstring& text) { return Utf16ToUtf8(text); }

// "Access violation at address <16 hex digits> in module 'PreviewFixture.dll'. Write of
// address 0000000000000000", as the guard words a write to address 0.
void ExpectFixtureFault(const std::wstring& message) {
  const std::wstring start = L"Access violation at address ";
  const std::wstring module = L" in module 'PreviewFixture.dll'. Write of address 0000000000000000";
  EXPECT_EQ(message.rfind(start, 0), 0u) << Narrow(message);
  EXPECT_EQ(message.size(), start.size() + 16 + module.size()) << Narrow(message);
  EXPECT_NE(message.find(module), std::wstring::npos) << Narrow(message);
}

size_t CountOf(const TCalls& calls, const std::wstring& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

using THostFaults = TPreviewTest;

// The handler is dropped: a handler that faulted while starting is not asked to preview.
TEST_F(THostFaults, AFaultWhileLoadingIsRaisedOutOfTheAssignment) {
  const std::wstring path = MakeFile(L"init.gbfaultinit", "init\n");
  THost host = NewHost();
  try {
    host->SetFileName(path);
    ADD_FAILURE() << "no error";
  } catch (const EAccessViolation& e) {
    ExpectFixtureFault(e.Message());
    EXPECT_NE(ExceptionDescription(e).find(L"in module PreviewFixture.dll at "), std::wstring::npos)
        << Narrow(ExceptionDescription(e));
  }
  host->Invalidate();
  PumpFor(30);
  host.reset();
  const TCalls expected = {L"Create",
                           L"QueryInterface IPreviewHandler",
                           L"QueryInterface IInitializeWithFile",
                           L"Initialize file " + path + L" 0",
                           L"Unload",
                           L"Release"};
  EXPECT_EQ(TFixtureLog::Calls(), expected);
  EXPECT_TRUE(FReported.empty());
  EXPECT_EQ(TFixtureLog::LiveObjects(), 0);
}

TEST_F(THostFaults, AFaultInDoPreviewIsRaisedOutOfThePaintOnce) {
  THost host = Show(MakeFile(L"preview.gbfaultpreview", "preview\n"));
  ASSERT_EQ(FReported.size(), 1u);
  EXPECT_EQ(FReported[0].rfind(L"EAccessViolation: ", 0), 0u);
  ExpectFixtureFault(FReported[0].substr(18));
  for (int i = 0; i < 5; ++i) {
    host->Invalidate();
    PumpFor(10);
  }
  EXPECT_EQ(FReported.size(), 1u);
  host.reset();
  const TCalls calls = TFixtureLog::Calls();
  EXPECT_EQ(CountOf(calls, L"DoPreview"), 1u);
  EXPECT_EQ(CountOf(calls, L"SetFocus"), 0u);
  EXPECT_EQ(calls.back(), L"Release (window gone)");
  EXPECT_EQ(TFixtureLog::LiveObjects(), 0);
}

// A destructor cannot raise: the fault goes to the application's report, and the handler
// is still released after the window.
TEST_F(THostFaults, AFaultInUnloadIsReportedAndTheHandlerStillReleased) {
  THost host = Show(MakeFile(L"unload.gbfaultunload", "unload\n"));
  EXPECT_TRUE(FReported.empty());
  host.reset();
  ASSERT_EQ(FReported.size(), 1u);
  ExpectFixtureFault(FReported[0].substr(18));
  const TCalls calls = TFixtureLog::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], L"Unload (window alive)");
  EXPECT_EQ(calls.back(), L"Release (window gone)");
  EXPECT_EQ(TFixtureLog::LiveObjects(), 0);
}

TEST_F(THostFaults, AWindowThatFaultsWhilePaintingIsReportedOnceAndTheLoopGoesOn) {
  THost host = Show(MakeFile(L"paint.gbfaultpaint", "paint\n"));
  ASSERT_TRUE(PumpUntil([&] { return !FReported.empty(); }));
  ExpectFixtureFault(FReported[0].substr(18));
  const std::vector<HWND> views = ChildWindows(host->Handle(), fixture::kViewClassName);
  ASSERT_EQ(views.size(), 1u);
  // Asked to paint again, it faults again: not reported again, and the loop returns.
  for (int i = 0; i < 5; ++i) {
    InvalidateRect(views[0], nullptr, TRUE);
    PumpFor(10);
  }
  // The loop still reaches everyone else.
  bool timerRan = false;
  TTimer timer(nullptr);
  timer.SetInterval(10);
  timer.SetOnTimer([&](TObject*) {
    timerRan = true;
    timer.SetEnabled(false);
  });
  EXPECT_TRUE(PumpUntil([&] { return timerRan; }));
  EXPECT_EQ(FReported.size(), 1u);
}

// A fault in SetRect comes from a resize, which has nobody to raise it to: one report, and
// the handler goes on getting the new sizes.
TEST_F(THostFaults, AFaultInSetRectIsReportedAndResizingGoesOn) {
  THost host = Show(MakeFile(L"size.gbfaultsetrect", "size\n"));
  ASSERT_TRUE(FReported.empty());
  ResizeForm(300, 200);
  ASSERT_EQ(FReported.size(), 1u);
  ExpectFixtureFault(FReported[0].substr(18));
  ResizeForm(320, 210);
  EXPECT_EQ(CountOf(TFixtureLog::Calls(), L"SetRect 0,0,320,210"), 1u)
      << "the handler still hears of the sizes";
}

// Unload faults when a second file replaces the first: the handler's view goes before the
// handler is released, so no window of its code is left in ours.
TEST_F(THostFaults, AFaultInUnloadStillTakesTheViewAwayBeforeTheRelease) {
  THost host = Show(MakeFile(L"first.gbfaultunload", "first\n"));
  ASSERT_EQ(ChildWindows(host->Handle(), fixture::kViewClassName).size(), 1u);
  EXPECT_THROW(host->SetFileName(MakeFile(L"second.gbfile", "second\n")), EAccessViolation);
  const TCalls calls = TFixtureLog::Calls();
  EXPECT_EQ(CountOf(calls, L"Release (window alive)"), 1u) << Narrow(calls.back());
  host->Invalidate();
  PumpFor(30);
  host.reset();
  EXPECT_EQ(TFixtureLog::LiveObjects(), 0);
}

// Handlers in the wild: one whose failed QueryInterface writes a pointer all the same, one
// whose Initialize runs a message loop (a paint reaches us before SetWindow), one that
// posts WM_QUIT. Each shows its file, or fails with the right words, and the loop goes on.
TEST_F(THostFaults, HandlersThatBendTheRulesAreReadTheWayComMeansThem) {
  {
    THost host = NewHost();
    try {
      host->SetFileName(MakeFile(L"x.gbjunkph", "x\n"));
      ADD_FAILURE() << "no error";
    } catch (const EIntfCastError& e) {
      EXPECT_EQ(e.Message(), L"Interface not supported");
    }
  }
  {
    THost host = Show(MakeFile(L"item.gbjunkinit", "item\n"));
    const TCalls calls = TFixtureLog::Calls();
    EXPECT_EQ(CountOf(calls, L"DoPreview"), 1u);
    EXPECT_EQ(ChildWindows(host->Handle(), fixture::kViewClassName).size(), 1u);
  }
  {
    THost host = NewHost();
    TFixtureLog::Reset();
    host->SetFileName(MakeFile(L"pump.gbpump", "pump\n"));
    ASSERT_TRUE(PumpUntil([&] { return TFixtureLog::FirstPaint() != 0; }));
    const TCalls calls = TFixtureLog::Calls();
    const auto window = std::find_if(calls.begin(), calls.end(), [](const std::wstring& c) {
      return c.rfind(L"SetWindow", 0) == 0;
    });
    const auto preview = std::find(calls.begin(), calls.end(), L"DoPreview");
    ASSERT_NE(preview, calls.end()) << "never previewed";
    EXPECT_LT(window, preview) << "DoPreview before SetWindow";
    EXPECT_EQ(CountOf(calls, L"DoPreview"), 1u);
  }
  {
    THost host = Show(MakeFile(L"quit.gbquit", "quit\n"));
    PumpFor(30);
    EXPECT_FALSE(FApplication->Terminated()) << "a handler's WM_QUIT ended the loop";
  }
  EXPECT_TRUE(FReported.empty());
}

HWND gFaultingView = nullptr;
int gModalTicks = 0;

// Runs inside the message box's own loop: asks the faulting window to paint a few times,
// then closes the box.
void CALLBACK ModalTick(HWND, UINT, UINT_PTR id, DWORD) {
  if (++gModalTicks < 5) {
    InvalidateRect(gFaultingView, nullptr, TRUE);
    return;
  }
  KillTimer(nullptr, id);
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND wnd, LPARAM) -> BOOL {
        wchar_t name[64];
        GetClassNameW(wnd, name, 64);
        if (std::wcscmp(name, L"#32770") == 0) PostMessageW(wnd, WM_COMMAND, IDOK, 0);
        return TRUE;
      },
      0);
}

// The report of the first fault is a message box, whose loop is the system's: the window
// must not end the process (or hang the box) from there either.
TEST_F(THostFaults, AWindowThatFaultsWhilePaintingSurvivesAMessageBox) {
  THost host = Show(MakeFile(L"modal.gbfaultpaint", "modal\n"));
  ASSERT_TRUE(PumpUntil([&] { return !FReported.empty(); }));
  const std::vector<HWND> views = ChildWindows(host->Handle(), fixture::kViewClassName);
  ASSERT_EQ(views.size(), 1u);
  gFaultingView = views[0];
  gModalTicks = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 30, ModalTick);
  ASSERT_NE(timer, 0u);
  EXPECT_EQ(MessageBoxW(FForm->Handle(), L"A report", L"Glintbox", MB_OK), IDOK);
  EXPECT_GE(gModalTicks, 5);
  EXPECT_EQ(FReported.size(), 1u) << "reported once per window";
}

}  // namespace
}  // namespace glint::testing
