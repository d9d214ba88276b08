// Benchmark: the facts cards of Glintbox's own viewer, run as its user runs it beside a host
// stand-in and watched from this process (prints figures, asserts nothing):
//  - a program's card on screen after the highlight for a 50 MB program (Glintbox.exe with
//    its bytes followed by 50 MB, as a program with a large resource or payload is), and a
//    font's card with its sample drawn (Liberation Serif), beside the ordinary follow latency
//    (a caption after a caption) of the same run.
//   CardBench.exe [rounds]   (default 5)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "bench/BenchSupport.h"
#include "bench/GlintboxSession.h"
#include "hoststandin/StandInDriver.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

using bench::Clock;

// Dark pixels in a part of a window as the screen shows it: text drawn there.
int InkIn(HWND wnd, int leftPercent, int rightPercent, int height) {
  RECT r;
  GetWindowRect(wnd, &r);
  const int left = r.left + (r.right - r.left) * leftPercent / 100;
  const int w = (r.right - r.left) * (rightPercent - leftPercent) / 100;
  const int h = std::min<int>(height, r.bottom - r.top);
  if (w <= 0 || h <= 0) return 0;
  const TWindowDC screen(nullptr);
  TMemDC dc(CreateCompatibleDC(screen.Get()));
  TGdiObject bitmap(CreateCompatibleBitmap(screen.Get(), w, h));
  const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
  BitBlt(dc.Get(), 0, 0, w, h, screen.Get(), left, r.top, SRCCOPY);
  SelectObject(dc.Get(), old);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  GetDIBits(dc.Get(), static_cast<HBITMAP>(bitmap.Get()), 0, static_cast<UINT>(h), pixels.data(),
            &info, DIB_RGB_COLORS);
  int ink = 0;
  for (uint32_t p : pixels)
    ink += (p & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p >> 16 & 0xFF) < 0x60;
  return ink;
}

class TSession : public bench::TGlintboxSession {
 public:
  using TGlintboxSession::TGlintboxSession;

  // Milliseconds from the rewrite until the card shows: after a text file's text, ink where
  // the card draws (its title on the left, a font's sample on the right).
  double CardTime(const std::wstring& file, int leftPercent, int rightPercent) {
    Highlight(FBase + L"plain.txt");
    bench::WaitFor(10000, [&] { return bench::Caption(FMain) == L"plain.txt - Glintbox"; });
    Sleep(300);
    const int before = InkIn(Viewer(), leftPercent, rightPercent, 400);
    const auto start = Clock::now();
    Highlight(file);
    if (!bench::WaitFor(30000, [&] {
          return IsWindowVisible(Viewer()) &&
                 InkIn(Viewer(), leftPercent, rightPercent, 400) > before + 300;
        }))
      throw std::runtime_error("the card did not show");
    return bench::MsSince(start);
  }
};

// Glintbox.exe followed by zeros up to Size: a program of that size whose headers, imports and
// version lie where a real one's do.
void MakeLargeProgram(const std::wstring& path, uint64_t size) {
  const std::wstring exe = ExtractFilePath(ApplicationExeName()) + L"Glintbox.exe";
  if (!CopyFileW(exe.c_str(), path.c_str(), FALSE))
    throw std::runtime_error("cannot copy Glintbox.exe");
  TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN);
  SetEndOfFile(file.Get());
}

int Run(int rounds) {
  TSession session(L"glint-cards-" + std::to_wstring(GetCurrentProcessId()));
  const std::wstring program = session.Base() + L"large.dll";
  const std::wstring font =
      L"Z:\\usr\\share\\fonts\\truetype\\liberation\\LiberationSerif-Regular.ttf";
  MakeLargeProgram(program, 50ull << 20);
  {
    TFileHandle plain(CreateFileW((session.Base() + L"plain.txt").c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ::WriteFile(plain.Get(), "plain\r\n", 7, &written, nullptr);
  }
  std::vector<double> follow, programs, fonts;
  for (int i = 0; i < rounds; ++i) {
    const std::wstring a = session.Base() + L"a-" + std::to_wstring(i) + L".txt";
    const std::wstring b = session.Base() + L"b-" + std::to_wstring(i) + L".txt";
    session.Highlight(a);
    Sleep(300);
    const auto start = Clock::now();
    session.Highlight(b);
    follow.push_back(session.FollowTime(b, start));
    programs.push_back(session.CardTime(program, 0, 40));
    fonts.push_back(session.CardTime(font, 60, 100));
  }
  const bench::TSummary f = bench::Summarize(follow), p = bench::Summarize(programs),
                        t = bench::Summarize(fonts);
  std::printf(
      "follow latency (a caption after a caption): median %.0f ms (best %.0f, worst %.0f)\n",
      f.Median, f.Best, f.Worst);
  std::printf(
      "card on screen after the highlight, 50 MB program: median %.0f ms (best %.0f, worst %.0f), "
      "%+.0f ms beside the follow latency (target +30 ms)\n",
      p.Median, p.Best, p.Worst, p.Median - f.Median);
  std::printf(
      "card on screen with its sample drawn, a font: median %.0f ms (best %.0f, worst %.0f), "
      "%+.0f ms beside the follow latency (target +30 ms)\n",
      t.Median, t.Best, t.Worst, t.Median - f.Median);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "CardBench: %s\n", e.what());
    return 1;
  }
}
