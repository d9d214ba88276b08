// Benchmark: Glintbox's own viewer, run as its user runs it beside a host stand-in and watched
// from this process (prints figures, asserts nothing):
//  - text on screen after the highlight (the component's window shows and its first line's
//    pixels are drawn) for a 200 KB C++ file and for a 1 GB log (its first 8 MB text, the rest
//    sparse), beside the ordinary follow latency (a caption after a caption) of the same run;
//  - the next highlight's caption while the 1 GB log is being read;
//  - text on screen for a 6 MB minified script in one line, and the next highlight's caption
//    right after its first screen (while the rest of it is read and shown);
//  - Glintbox's peak memory with the 1 GB log shown;
//  - Ctrl+End in the hex view of a 4 GB file (sparse): from the key to the last line drawn.
//   TextBench.exe [rounds]   (default 5)
#include <windows.h>
#include <winioctl.h>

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

// The pixels of a window's top left corner on the screen (at most w x h), taken in one copy:
// asked pixel by pixel, the screen answers each through the display server, and a look at
// the corner would take longer than what it measures.
struct TCorner {
  int Width = 0;
  std::vector<uint32_t> Pixels;  // rows of Width, top down
};

TCorner CornerPixels(HWND wnd, int maxWidth, int maxHeight) {
  RECT r;
  GetWindowRect(wnd, &r);
  const int w = std::min<int>(maxWidth, r.right - r.left);
  const int h = std::min<int>(maxHeight, r.bottom - r.top);
  if (w <= 0 || h <= 0) return {};
  const TWindowDC screen(nullptr);
  TMemDC dc(CreateCompatibleDC(screen.Get()));
  TGdiObject bitmap(CreateCompatibleBitmap(screen.Get(), w, h));
  const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
  BitBlt(dc.Get(), 0, 0, w, h, screen.Get(), r.left, r.top, SRCCOPY);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  SelectObject(dc.Get(), old);
  GetDIBits(dc.Get(), static_cast<HBITMAP>(bitmap.Get()), 0, static_cast<UINT>(h), pixels.data(),
            &info, DIB_RGB_COLORS);
  return {w, std::move(pixels)};
}

// A sum of the pixels of a window's top left corner: it changes when what is drawn there
// changes.
uint64_t CornerPrint(HWND wnd) {
  const std::vector<uint32_t> pixels = CornerPixels(wnd, 400, 60).Pixels;
  uint64_t sum = 0;
  for (size_t i = 0; i < pixels.size(); ++i) sum += (pixels[i] & 0xFFFFFF) * (i % 97 + 1);
  return sum;
}

// Some pixel of the top left corner (300 x 30, inside a margin of 2 for an edge) is dark:
// text is drawn there.
bool TextDrawn(HWND wnd) {
  constexpr int kWidth = 300, kHeight = 30;
  constexpr size_t kMargin = 2;
  const TCorner corner = CornerPixels(wnd, kWidth, kHeight);
  const size_t w = static_cast<size_t>(corner.Width);
  for (size_t i = 0; i < corner.Pixels.size(); ++i) {
    if (i % w < kMargin || i / w < kMargin) continue;
    if (((corner.Pixels[i] >> 16) & 0xFF) < 128) return true;  // red, in a BGRA pixel
  }
  return false;
}

class TSession : public bench::TGlintboxSession {
 public:
  explicit TSession(const std::wstring& name) : TGlintboxSession(name) { BringToFront(); }

  HWND Editor() const {
    const HWND viewer = Viewer();
    return viewer ? FindWindowExW(viewer, nullptr, L"Scintilla", nullptr) : nullptr;
  }

  // Milliseconds from the rewrite until the text view shows the file's first line.
  double TextTime(const std::wstring& file) {
    Highlight(FBase + L"blank.empty");  // an empty file: a card, no text
    bench::WaitFor(10000, [&] { return !IsWindowVisible(Editor()); });
    Sleep(200);
    const auto start = Clock::now();
    Highlight(file);
    if (!bench::WaitFor(30000, [&] {
          const HWND editor = Editor();
          return editor && IsWindowVisible(editor) && TextDrawn(editor);
        }))
      throw std::runtime_error("the text did not show");
    return bench::MsSince(start);
  }
};

void WriteFile(const std::wstring& path, const std::string& text, uint64_t size) {
  TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) throw std::runtime_error("cannot write a file");
  DWORD bytes = 0;
  DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &bytes, nullptr);
  for (size_t at = 0; at < text.size(); at += 1 << 20)
    ::WriteFile(file.Get(), text.data() + at,
                static_cast<DWORD>(std::min<size_t>(1 << 20, text.size() - at)), &bytes, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN);
  SetEndOfFile(file.Get());
}

std::string Source(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i)
    text += "// Function " + std::to_string(i) + "\nstatic int f" + std::to_string(i) +
            "(int x) { return x * " + std::to_string(i) + " + \"text\"[0]; }\n";
  return text;
}

std::string OneLineScript(size_t bytes) {
  std::string text = "!function(e){";
  for (int i = 0; text.size() < bytes; ++i)
    text += "var a" + std::to_string(i) + "=e.call(this,\"k" + std::to_string(i) +
            "\",{x:" + std::to_string(i) + "});";
  return text + "}(window);";
}

std::string Log(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i)
    text += "2026-12-15 10:00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i) +
            " served in 12 ms\n";
  return text;
}

int Run(int rounds) {
  TSession session(L"glint-text-" + std::to_wstring(GetCurrentProcessId()));
  const std::wstring source = session.Base() + L"source.cpp", log = session.Base() + L"server.log",
                     disk = session.Base() + L"disk.img",
                     script = session.Base() + L"bundle.min.js";
  WriteFile(session.Base() + L"blank.empty", "", 0);
  WriteFile(source, Source(200u << 10), 200u << 10);
  WriteFile(log, Log(8u << 20), 1ull << 30);
  WriteFile(disk,
            "\x7F"
            "ELF",
            4ull << 30);
  const std::string scriptText = OneLineScript(6u << 20);
  WriteFile(script, scriptText, scriptText.size());
  const double peakBefore = session.PeakMiB();

  std::vector<double> follow, small, big, during, oneLine, afterOneLine;
  for (int i = 0; i < rounds; ++i) {
    const std::wstring a = session.Base() + L"a-" + std::to_wstring(i) + L".txt";
    const std::wstring b = session.Base() + L"b-" + std::to_wstring(i) + L".txt";
    session.Highlight(a);
    Sleep(300);
    auto start = Clock::now();
    session.Highlight(b);
    follow.push_back(session.FollowTime(b, start));
    small.push_back(session.TextTime(source));
    big.push_back(session.TextTime(log));
    // The next highlight while the log is read: 20 ms after it arrived.
    session.Highlight(session.Base() + L"blank.empty");
    Sleep(300);
    session.Highlight(log);
    Sleep(20);
    start = Clock::now();
    session.Highlight(a);
    during.push_back(session.FollowTime(a, start));
    Sleep(300);
  }
  session.TextTime(log);
  Sleep(1000);
  const double peak = session.PeakMiB();
  // The one-line script after the peak is taken: its first screen, then at once the next
  // highlight.
  for (int i = 0; i < rounds; ++i) {
    const std::wstring b = session.Base() + L"c-" + std::to_wstring(i) + L".txt";
    oneLine.push_back(session.TextTime(script));
    const auto start = Clock::now();
    session.Highlight(b);
    afterOneLine.push_back(session.FollowTime(b, start));
    Sleep(300);
  }
  const bench::TSummary f = bench::Summarize(follow), s = bench::Summarize(small),
                        l = bench::Summarize(big), d = bench::Summarize(during),
                        o = bench::Summarize(oneLine), n = bench::Summarize(afterOneLine);
  std::printf(
      "follow latency (a caption after a caption): median %.0f ms (best %.0f, worst %.0f)\n",
      f.Median, f.Best, f.Worst);
  std::printf(
      "text on screen after the highlight, 200 KB C++: median %.0f ms (best %.0f, worst %.0f), "
      "%+.0f ms beside the follow latency (target +20 ms)\n",
      s.Median, s.Best, s.Worst, s.Median - f.Median);
  std::printf(
      "text on screen after the highlight, 1 GB log: median %.0f ms (best %.0f, worst %.0f), "
      "%+.0f ms beside the follow latency (target +20 ms)\n",
      l.Median, l.Best, l.Worst, l.Median - f.Median);
  std::printf(
      "next caption while the 1 GB log is read: median %.0f ms (worst %.0f), %+.0f ms beside "
      "the follow latency (target within one poll, 100 ms)\n",
      d.Median, d.Worst, d.Median - f.Median);
  std::printf(
      "text on screen after the highlight, 6 MB script in one line: median %.0f ms (best %.0f, "
      "worst %.0f), %+.0f ms beside the follow latency (target +50 ms)\n",
      o.Median, o.Best, o.Worst, o.Median - f.Median);
  std::printf(
      "next caption right after the one-line script's first screen: median %.0f ms (worst %.0f), "
      "%+.0f ms beside the follow latency (target within one poll, 100 ms)\n",
      n.Median, n.Worst, n.Median - f.Median);
  std::printf(
      "peak resident memory with the 1 GB log shown: %.1f MiB, before any text %.1f MiB "
      "(+%.1f MiB; cap 8 MB of text, target cap + 16 MB)\n",
      peak, peakBefore, peak - peakBefore);

  // Hex: Ctrl+End on a 4 GB file, from the key to the last lines drawn.
  std::vector<double> hex;
  for (int i = 0; i < rounds; ++i) {
    session.Highlight(session.Base() + L"blank.empty");
    Sleep(300);
    session.Highlight(disk);
    bench::WaitFor(10000, [&] {
      return IsWindowVisible(session.Viewer()) && !IsWindowVisible(session.Editor());
    });
    Sleep(300);
    const uint64_t before = CornerPrint(session.Viewer());
    const auto start = Clock::now();
    PostMessageW(session.Viewer(), WM_KEYDOWN, VK_END, 0);
    if (!bench::WaitFor(5000, [&] { return CornerPrint(session.Viewer()) != before; }))
      throw std::runtime_error("the hex view did not move to the end");
    hex.push_back(bench::MsSince(start));
  }
  const bench::TSummary h = bench::Summarize(hex);
  std::printf(
      "hex view Ctrl+End on a 4 GB file: median %.0f ms (best %.0f, worst %.0f) (target 50 ms)\n",
      h.Median, h.Best, h.Worst);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "TextBench: %s\n", e.what());
    return 1;
  }
}
