// Benchmark: an animated GIF of 30 ms frames played as the picture view plays it (prints
// figures, asserts nothing), in this process:
//  - the frames decoded and composed alone (WIC and the composition, no player, no drawing):
//    CPU per frame;
//  - the player drawing into a window of its size for some seconds: each frame's interval
//    beside the delay before it (the timing error: mean, 95th percentile, worst), the frames
//    shown beside those due, and the process's CPU meanwhile beside the CPU that decoding
//    the same frames alone takes (the target: at most a third).
//   AnimationBench.exe GIF [SECONDS]   (default 10)
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "picture/AnimationPlayer.h"
#include "picture/GifFrames.h"
#include "picture/PictureFile.h"
#include "picture/WICImage.h"
#include "platform/Exceptions.h"
#include "platform/TextConv.h"
#include "platform/gui/Application.h"

namespace glint {
namespace {

double FiletimeMs(const FILETIME& t) {
  return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
         1e4;
}

double ThreadCpuMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  return FiletimeMs(kernel) + FiletimeMs(user);
}

double ProcessCpuMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return FiletimeMs(kernel) + FiletimeMs(user);
}

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

TWICImage* gImage = nullptr;

LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(wnd, &ps);
    RECT r;
    GetClientRect(wnd, &r);
    if (gImage) gImage->Draw(dc, r);
    EndPaint(wnd, &ps);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

struct TPlayed {
  double WallMs = 0, CpuMs = 0, Mean = 0, P95 = 0, Worst = 0;
  int Shown = 0;
  // From the third second on, when one pass has been decoded and kept.
  double LaterWallMs = 0, LaterCpuMs = 0;
  int LaterShown = 0;
};

// The player for seconds, its frames drawn into a window of their size or, draw false,
// only taken.
TPlayed Play(const std::wstring& gif, const TAnimationFacts& facts, int seconds, bool draw) {
  static bool registered = false;
  WNDCLASSW wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"AnimationBench";
  if (!registered) registered = RegisterClassW(&wc) != 0;
  RECT frame{0, 0, facts.Width, facts.Height};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  const HWND wnd = CreateWindowW(L"AnimationBench", L"AnimationBench", WS_OVERLAPPEDWINDOW, 0, 0,
                                 frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                 nullptr, wc.hInstance, nullptr);
  ShowWindow(wnd, SW_SHOW);
  TWICImage image;
  TDecodedPicture first;
  first.Width = facts.Width;
  first.Height = facts.Height;
  first.Pixels.Width = first.Pixels.Height = 1;
  first.Pixels.Data = {0xFF000000u};
  image.Assign(std::move(first), false);
  gImage = &image;
  std::vector<double> errors;
  double last = 0;
  int lastDelay = 0;
  TPlayed result;
  {
    TAnimationPlayer player([gif] { return OpenGifFrames(gif, kPixelBudget); },
                            {facts.Width, facts.Height}, GifCodecName(), gif);
    player.OnFrame = [&](std::shared_ptr<const TAnimationFrame> f) {
      const double now = NowMs();
      if (result.Shown > 0) errors.push_back(std::abs(now - last - lastDelay));
      last = now;
      lastDelay = f->DelayMs;
      ++result.Shown;
      if (!draw) return;
      image.ShowFrame(std::move(f), facts.Width, facts.Height);
      InvalidateRect(wnd, nullptr, FALSE);
      UpdateWindow(wnd);
    };
    const double cpu = ProcessCpuMs();
    const double start = NowMs();
    double laterCpu = -1, laterStart = 0;
    int laterShown = 0;
    while (NowMs() - start < seconds * 1000.0) {
      if (laterCpu < 0 && NowMs() - start >= 3000) {
        laterCpu = ProcessCpuMs();
        laterStart = NowMs();
        laterShown = result.Shown;
      }
      MSG msg;
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      } else {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      }
    }
    result.WallMs = NowMs() - start;
    result.CpuMs = ProcessCpuMs() - cpu;
    if (laterCpu >= 0) {
      result.LaterWallMs = NowMs() - laterStart;
      result.LaterCpuMs = ProcessCpuMs() - laterCpu;
      result.LaterShown = result.Shown - laterShown;
    }
  }
  std::sort(errors.begin(), errors.end());
  for (double e : errors) result.Mean += e;
  result.Mean /= static_cast<double>(std::max<size_t>(errors.size(), 1));
  result.P95 = errors.empty() ? 0 : errors[errors.size() * 95 / 100];
  result.Worst = errors.empty() ? 0 : errors.back();
  gImage = nullptr;
  DestroyWindow(wnd);
  return result;
}

int Run(const std::wstring& gif, int seconds) {
  // The frames alone: every frame of one pass, decoded and composed.
  TAnimationFacts facts;
  double decodeMs = 0;
  {
    const double cpu = ThreadCpuMs();
    const std::unique_ptr<TFrameSource> frames = OpenGifFrames(gif, kPixelBudget);
    facts = frames->Facts();
    int delay = 0;
    for (int pass = 0; pass < 2; ++pass) {
      while (frames->Next(delay)) {
      }
      frames->Rewind();
    }
    decodeMs = (ThreadCpuMs() - cpu) / (2.0 * facts.FrameCount);
  }
  const double delayMs = static_cast<double>(facts.DurationMs) / facts.FrameCount;
  std::printf(
      "animated GIF %d x %d, %d frames of %.0f ms: decoded and composed alone %.2f ms CPU per "
      "frame\n",
      facts.Width, facts.Height, facts.FrameCount, delayMs, decodeMs);

  for (const bool draw : {true, false}) {
    const TPlayed p = Play(gif, facts, seconds, draw);
    const char* how = draw ? "drawn" : "taken only, not drawn";
    std::printf(
        "played for %.1f s (%s): %d frames shown of %.0f due; timing error mean %.1f ms, "
        "95th percentile %.1f ms, worst %.1f ms\n",
        p.WallMs / 1000, how, p.Shown, p.WallMs / delayMs, p.Mean, p.P95, p.Worst);
    const double alone = decodeMs * p.Shown;
    std::printf(
        "CPU while playing (%s) %.0f ms (%.1f%% of one core); decoding the same frames "
        "alone %.0f ms: %.2f of it (target at most 0.33)\n",
        how, p.CpuMs, 100 * p.CpuMs / p.WallMs, alone, alone > 0 ? p.CpuMs / alone : 0);
    const double laterAlone = decodeMs * p.LaterShown;
    std::printf(
        "  of which from the third second on (one pass kept): %.0f ms for %d frames "
        "(%.1f%% of one core), %.2f of decoding them alone\n",
        p.LaterCpuMs, p.LaterShown, 100 * p.LaterCpuMs / std::max(p.LaterWallMs, 1.0),
        laterAlone > 0 ? p.LaterCpuMs / laterAlone : 0);
  }
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "AnimationBench GIF [SECONDS]\n");
    return 2;
  }
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = 1;
  try {
    glint::TApplication application;
    glint::Application->Initialize();
    result = glint::Run(argv[1], argc > 2 ? _wtoi(argv[2]) : 10);
  } catch (const glint::Exception& e) {
    std::fprintf(stderr, "AnimationBench: %s\n", glint::Utf16ToUtf8(e.Message()).c_str());
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}
