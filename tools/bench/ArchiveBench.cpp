// Benchmark: archives and compressed files in Glintbox's own viewer, run as its user runs it
// beside a host stand-in and watched from this process (prints figures, asserts nothing):
//  - first rows on screen after the highlight for a zip of 10,000 entries and 1 GB and for a
//    tar.gz of 100,000 entries, beside the ordinary follow latency of the same run;
//  - the bytes that listing the 1 GB zip reads (the listing's own code, in this process);
//  - the next highlight's caption while the tar.gz is being listed;
//  - the text of a 50 MB .log.gz on screen;
//  - Glintbox's peak memory once the 100,000 rows are listed.
//   ArchiveBench.exe [rounds]   (default 5)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "archive/ArchiveReader.h"
#include "bench/BenchSupport.h"
#include "bench/GlintboxSession.h"
#include "hoststandin/StandInDriver.h"
#include "platform/FileName.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "views/ArchiveView.h"

namespace glint {
namespace {

using bench::Clock;

std::wstring BenchFile(const wchar_t* name) {
  return std::wstring(GLINTBOX_BENCH_ARCHIVES) + L"\\" + name;
}

// Some pixel near the top left is dark: text is drawn there.
bool TextDrawn(HWND wnd) {
  RECT r;
  GetWindowRect(wnd, &r);
  const TWindowDC screen(nullptr);
  for (int y = r.top + 2; y < std::min<LONG>(r.bottom, r.top + 30); y += 2)
    for (int x = r.left + 2; x < std::min<LONG>(r.right, r.left + 300); x += 2)
      if (GetRValue(GetPixel(screen.Get(), x, y)) < 128) return true;
  return false;
}

class TSession : public bench::TGlintboxSession {
 public:
  explicit TSession(const std::wstring& name) : TGlintboxSession(name) {
    const HANDLE blank = CreateFileW((FBase + L"blank.empty").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, 0, nullptr);
    CloseHandle(blank);
  }

  HWND List() const { return Viewer() ? GetDlgItem(Viewer(), kArchiveListId) : nullptr; }
  HWND Summary() const { return Viewer() ? GetDlgItem(Viewer(), kArchiveSummaryId) : nullptr; }
  HWND Editor() const {
    return Viewer() ? FindWindowExW(Viewer(), nullptr, L"Scintilla", nullptr) : nullptr;
  }

  // From a blank card to the file's first rows in the list.
  double FirstRowsTime(const std::wstring& file) {
    Reset();
    const auto start = Clock::now();
    Highlight(file);
    if (!bench::WaitFor(30000, [&] {
          const HWND list = List();
          return list && IsWindowVisible(list) && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0;
        }))
      throw std::runtime_error("no rows showed");
    return bench::MsSince(start);
  }

  // From a blank card to the text drawn.
  double TextTime(const std::wstring& file) {
    Reset();
    const auto start = Clock::now();
    Highlight(file);
    if (!bench::WaitFor(30000, [&] {
          const HWND editor = Editor();
          return editor && IsWindowVisible(editor) && TextDrawn(editor);
        }))
      throw std::runtime_error("the text did not show");
    return bench::MsSince(start);
  }

  std::wstring SummaryText() const {
    wchar_t text[512] = L"";
    if (Summary())
      SendMessageW(Summary(), WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
    return text;
  }

 private:
  void Reset() {
    Highlight(FBase + L"blank.empty");
    bench::WaitFor(10000, [&] { return !IsWindowVisible(List()) && !IsWindowVisible(Editor()); });
    Sleep(200);
  }
};

// What the listing reads of the file, run here as the view runs it.
uint64_t BytesToList(const std::wstring& file, uint64_t& rows) {
  TFileStream stream(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING);
  TArchiveReader reader(stream);
  rows = reader.List([](std::vector<TArchiveEntry>&, const TArchiveListing&) {}).Rows;
  return reader.BytesRead();
}

void Print(const char* what, const std::vector<double>& ms, double follow, const char* target) {
  const bench::TSummary s = bench::Summarize(ms);
  std::printf(
      "%s: median %.0f ms (best %.0f, worst %.0f), %+.0f ms beside the follow latency (%s)\n", what,
      s.Median, s.Best, s.Worst, s.Median - follow, target);
}

int Run(int rounds) {
  const std::wstring zip = BenchFile(L"big.zip"), tgz = BenchFile(L"many.tar.gz"),
                     log = BenchFile(L"server.log.gz");
  uint64_t zipRows = 0;
  const uint64_t zipBytes = BytesToList(zip, zipRows);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(zip.c_str(), GetFileExInfoStandard, &data);
  const double zipMb =
      ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) / 1048576.0;

  TSession session(L"glint-archive-" + std::to_wstring(GetCurrentProcessId()));
  const double peakBefore = session.PeakMiB();
  std::vector<double> follow, zipFirst, tgzFirst, during, logText;
  for (int i = 0; i < rounds; ++i) {
    const std::wstring a = session.Base() + L"a-" + std::to_wstring(i) + L".txt";
    const std::wstring b = session.Base() + L"b-" + std::to_wstring(i) + L".txt";
    session.Highlight(a);
    Sleep(300);
    auto start = Clock::now();
    session.Highlight(b);
    follow.push_back(session.FollowTime(b, start));
    zipFirst.push_back(session.FirstRowsTime(zip));
    tgzFirst.push_back(session.FirstRowsTime(tgz));
    // The next highlight while the tar.gz is listed: 20 ms after its first rows.
    Sleep(20);
    start = Clock::now();
    session.Highlight(a);
    during.push_back(session.FollowTime(a, start));
    logText.push_back(session.TextTime(log));
  }
  // The whole 100,000 rows, then the peak.
  session.FirstRowsTime(tgz);
  const auto start = Clock::now();
  bench::WaitFor(120000, [&] {
    const std::wstring text = session.SummaryText();
    return !text.empty() && text.find(L"listing...") == std::wstring::npos;
  });
  const double whole = bench::MsSince(start);
  Sleep(500);
  const double peak = session.PeakMiB();

  const double f = bench::Summarize(follow).Median;
  std::printf("follow latency (a caption after a caption): median %.0f ms\n", f);
  Print("first rows on screen, zip of 10,000 entries and 1 GB", zipFirst, f, "target +30 ms");
  Print("first rows on screen, tar.gz of 100,000 entries", tgzFirst, f, "target +100 ms");
  Print("next caption while the tar.gz is listed", during, f, "target within one poll, 100 ms");
  Print("text on screen, 50 MB .log.gz", logText, f, "target +50 ms");
  std::printf("bytes read to list the %.0f MB zip (%llu entries): %.1f KB (target under 2 MB)\n",
              zipMb, static_cast<unsigned long long>(zipRows), zipBytes / 1024.0);
  std::printf("the whole 100,000-entry tar.gz listed %.0f ms after its first rows; \"%s\"\n", whole,
              Utf16ToUtf8(session.SummaryText()).c_str());
  std::printf(
      "peak resident memory with its 100,000 rows listed: %.1f MiB, at start %.1f MiB (+%.1f "
      "MiB)\n",
      peak, peakBefore, peak - peakBefore);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ArchiveBench: %s\n", e.what());
    return 1;
  }
}
