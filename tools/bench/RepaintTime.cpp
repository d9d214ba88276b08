// Benchmark: what a repaint costs with a photo-sized picture shown. The main window runs
// in this process as the program makes it, reading its pamphlet from memory, and shows a
// 24-megapixel JPEG and then a 6000 x 4000 PNG. For each, the window is resized to a new
// size N times (50 by default) and the repaint that follows each resize is timed on its
// own (RedrawWindow with RDW_UPDATENOW) and with the resize; then the whole window's repaint
// at an unchanged size. Prints median and worst of each.
//   RepaintTime.exe [resizes]
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "bench/BenchSupport.h"
#include "common/PamphletEncoder.h"
#include "info/F_Sentinel.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "platform/gui/Application.h"

namespace glint {
namespace {

using bench::Clock;

struct TPicture {
  const char* Label;
  const wchar_t* Name;
  COLORREF Disc;
};

constexpr TPicture kPictures[] = {
    {"24-megapixel JPEG", L"photo.jpg", GLINTBOX_JPEG_DISC},
    {"6000 x 4000 PNG", L"photo.png", GLINTBOX_PNG_DISC},
};

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void Repaint() {
  RedrawWindow(frmMain->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// The highlight moves to file: a new pamphlet, read by the Refresh action as the polling
// loop would.
void Highlight(TMemoryStream& stream, uint16_t sequence, const std::wstring& file) {
  TPamphletFields f;
  f.Sequence = sequence;
  f.HWnd = 0x1A2B3;
  f.ThisPath = Utf16ToUtf8(file);
  stream.Bytes() = EncodePamphlet(f);
  frmMain->actRefresh.Execute();
  Repaint();
  Application->ProcessMessages();
}

// A new size each time, never one of the last few, all on a 1280 x 800 screen.
SIZE SizeFor(int i) { return {520 + (i * 131) % 700, 360 + (i * 73) % 400}; }

bool DiscInTheCentre(COLORREF disc) {
  const HWND box = frmMain->pbxPicture.Handle();
  RECT r;
  GetClientRect(box, &r);
  const TWindowDC dc(box);
  return bench::NearColor(GetPixel(dc.Get(), r.right / 2, r.bottom / 2), disc);
}

void Measure(const TPicture& picture, int resizes) {
  std::vector<double> repaint, withResize, unchanged;
  for (int i = 0; i < resizes + 5; ++i) {  // the first five warm up
    const SIZE size = SizeFor(i);
    const auto start = Clock::now();
    SetWindowPos(frmMain->Handle(), nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const auto resized = Clock::now();
    Repaint();
    const auto painted = Clock::now();
    Application->ProcessMessages();
    if (i < 5) continue;
    repaint.push_back(Ms(resized, painted));
    withResize.push_back(Ms(start, painted));
  }
  // The whole window again at the size it has: what the resize adds is the picture's new copy.
  for (int i = 0; i < resizes; ++i) {
    RedrawWindow(frmMain->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    const auto start = Clock::now();
    Repaint();
    unchanged.push_back(bench::MsSince(start));
    Application->ProcessMessages();
  }
  const bench::TSummary a = bench::Summarize(repaint), b = bench::Summarize(withResize),
                        c = bench::Summarize(unchanged);
  std::printf(
      "%s shown, over %d resizes: repaint after a resize, median %.2f ms, worst %.2f ms; "
      "resize with its repaint, median %.2f ms, worst %.2f ms; the whole window repainted at "
      "an unchanged size, median %.2f ms, worst %.2f ms\n",
      picture.Label, resizes, a.Median, a.Worst, b.Median, b.Worst, c.Median, c.Worst);
  if (!frmMain->pbxPicture.Visible() || !DiscInTheCentre(picture.Disc))
    std::printf("  (the picture was not on screen: these figures measure nothing)\n");
}

int Run(int resizes) {
  TComApartment com;
  TApplication application;
  Application->Initialize();
  Application->SetTitle(L"Glintbox");
  Application->CreateForm(frmMain);
  Application->CreateForm(frmInfoSentinel);
  frmInfoSentinel->SetViewAction(&frmMain->actViewSentinel);
  frmMain->Show();
  auto owned = std::make_unique<TMemoryStream>();
  TMemoryStream& stream = *owned;
  frmMain->FSentinel =
      std::make_unique<TDadeSentinelFile>(std::move(owned), L"C:\\ZTreeWin\\zbar.dat");
  uint16_t sequence = 1;
  Highlight(stream, sequence++, L"C:\\nothing\\first.txt");  // the first pamphlet since start
  for (const TPicture& picture : kPictures) {
    Highlight(stream, sequence++, std::wstring(GLINTBOX_BENCH_PICTURES) + L"\\" + picture.Name);
    Measure(picture, resizes);
  }
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 50);
  } catch (const glint::Exception& e) {
    std::fwprintf(stderr, L"RepaintTime: %ls\n", e.Message().c_str());
    return 1;
  }
}
