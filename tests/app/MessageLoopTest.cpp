// The message loops guard the dispatch to windows that are not ours: a window procedure
// that faults is reported once for its window, and the loop goes on.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "platform/FaultGuard.h"

namespace glint::testing {
namespace {

volatile int* volatile gNull = nullptr;
constexpr UINT kFault = WM_APP + 1;
int gPaints = 0;

// A foreign window: it faults on kFault and in every paint.
LRESULT CALLBACK FaultingProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kFault) *gNull = 1;
  if (msg == WM_PAINT) {
    ++gPaints;
    *gNull = 2;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

TEST(MessageLoop, AFaultingForeignWindowIsReportedOnceAndTheLoopGoesOn) {
  TApplication application;
  std::vector<std::wstring> reported;
  application.OnException = [&](TObject*, const Exception& e) {
    reported.push_back(e.ClassName() + L": " + e.Message());
  };
  WNDCLASSW wc{};
  wc.lpfnWndProc = FaultingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"GlintFaultingWindow";
  RegisterClassW(&wc);
  HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                             wc.hInstance, nullptr);
  ASSERT_TRUE(wnd);

  PostMessageW(wnd, kFault, 0, 0);
  application.ProcessMessages();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].rfind(L"EAccessViolation: Access violation at address ", 0), 0u);

  // The same window faults again, now while painting: not reported a second time, and
  // not asked to paint over and over.
  ShowWindow(wnd, SW_SHOWNOACTIVATE);
  InvalidateRect(wnd, nullptr, TRUE);
  PostMessageW(wnd, kFault, 0, 0);
  gPaints = 0;
  PumpFor(200);
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_LE(gPaints, 3);

  // The loop still dispatches to everyone else.
  bool timerRan = false;
  TTimer timer(nullptr);
  timer.SetInterval(10);
  timer.SetOnTimer([&](TObject*) {
    timerRan = true;
    timer.SetEnabled(false);
  });
  EXPECT_TRUE(PumpUntil([&] { return timerRan; }));
  DestroyWindow(wnd);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
}  // namespace glint::testing
