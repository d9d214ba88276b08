// Benchmark: the audio and video card, run as its user runs it beside a host stand-in and
// watched from this process (prints figures, asserts nothing):
//  - the card on screen after the highlight (its text drawn) for a 4.5 GB film (sparse: its
//    header and first clusters, then zeros) and for an MP3 with a cover (the cover drawn),
//    beside the ordinary follow latency (a caption after a caption) of the same run, and for a
//    WAV without tags or cover;
//  - the bytes Glintbox read while the film's card was made (all its reads, as Linux counts
//    them), and those MediaInfoLib asked for over the same file in this process.
//   MediaBench.exe [rounds]   (default 5)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "bench/BenchSupport.h"
#include "bench/GlintboxSession.h"
#include "hoststandin/StandInDriver.h"
#include "media/MediaFacts.h"
#include "platform/FileName.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

using bench::Clock;

std::wstring MediaFile(const wchar_t* name) {
  return std::wstring(L"" GLINTBOX_BENCH_MEDIA) + L"\\" + name;
}

// The window's client area on the screen, one 0x00RRGGBB a pixel.
std::vector<uint32_t> ScreenOf(HWND wnd, SIZE& size) {
  RECT r;
  GetClientRect(wnd, &r);
  size = {r.right, r.bottom};
  if (size.cx <= 0 || size.cy <= 0) return {};
  POINT origin{0, 0};
  ClientToScreen(wnd, &origin);
  const TWindowDC screen(nullptr);
  TMemDC dc(CreateCompatibleDC(screen.Get()));
  TGdiObject bitmap(CreateCompatibleBitmap(screen.Get(), size.cx, size.cy));
  const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
  BitBlt(dc.Get(), 0, 0, size.cx, size.cy, screen.Get(), origin.x, origin.y, SRCCOPY);
  SelectObject(dc.Get(), old);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), size.cx, -size.cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> pixels(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
  GetDIBits(dc.Get(), static_cast<HBITMAP>(bitmap.Get()), 0, static_cast<UINT>(size.cy),
            pixels.data(), &info, DIB_RGB_COLORS);
  return pixels;
}

// Dark pixels (text) in the top left of the card, and red ones (the test cover's left half).
struct TSeen {
  bool Text = false;
  bool Cover = false;
};

TSeen SeenIn(HWND wnd) {
  SIZE size{};
  const std::vector<uint32_t> pixels = ScreenOf(wnd, size);
  TSeen seen;
  int red = 0;
  for (LONG y = 0; y < size.cy; y += 2)
    for (LONG x = 0; x < size.cx; x += 2) {
      const uint32_t p = pixels[static_cast<size_t>(y * size.cx + x)];
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      if (y < 40 && x < 300 && r < 100 && g < 100 && b < 100) seen.Text = true;
      if (r > 180 && g < 70 && b < 70) ++red;
    }
  seen.Cover = red > 1000;
  return seen;
}

// All that a Linux process read so far ("rchar" of /proc/PID/io), in bytes.
uint64_t LinuxBytesRead(unsigned pid) {
  const std::wstring path = L"Z:\\proc\\" + std::to_wstring(pid) + L"\\io";
  TFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  char text[1024] = {};
  DWORD got = 0;
  if (!file || !ReadFile(file.Get(), text, sizeof text - 1, &got, nullptr)) return 0;
  const char* at = std::strstr(text, "rchar:");
  return at ? std::strtoull(at + 6, nullptr, 10) : 0;
}

class TSession : public bench::TGlintboxSession {
 public:
  explicit TSession(const std::wstring& name) : TGlintboxSession(name) {
    TFileHandle empty(CreateFileW((FBase + L"blank.empty").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr));
  }

  // Milliseconds from the rewrite until the card shows its text (and its cover, when asked).
  double CardTime(const std::wstring& file, bool cover) {
    Highlight(FBase + L"blank.empty");
    Sleep(400);
    const auto start = Clock::now();
    Highlight(file);
    if (!bench::WaitFor(30000, [&] {
          const HWND viewer = Viewer();
          if (!viewer || !IsWindowVisible(viewer)) return false;
          const TSeen seen = SeenIn(viewer);
          return seen.Text && (!cover || seen.Cover);
        }))
      throw std::runtime_error("the card did not show");
    return bench::MsSince(start);
  }

  uint64_t BytesRead() const { return FLinuxPid ? LinuxBytesRead(*FLinuxPid) : 0; }
};

uint64_t LibraryBytes(const std::wstring& file) {
  TFileStream stream(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING);
  return ReadMediaFacts(static_cast<uint64_t>(stream.Size()),
                        [&](uint64_t at, void* buffer, size_t count) {
                          stream.SetPosition(static_cast<int64_t>(at));
                          return stream.Read(buffer, count);
                        })
      .BytesRead;
}

int Run(int rounds) {
  TSession session(L"glint-media-" + std::to_wstring(GetCurrentProcessId()));
  const std::wstring film = MediaFile(L"huge.mkv"), song = MediaFile(L"song.mp3"),
                     tone = MediaFile(L"tone.wav");
  std::vector<double> follow, films, songs, tones, filmBytes;
  for (int i = 0; i < rounds; ++i) {
    const std::wstring a = session.Base() + L"a-" + std::to_wstring(i) + L".txt";
    const std::wstring b = session.Base() + L"b-" + std::to_wstring(i) + L".txt";
    session.Highlight(a);
    Sleep(300);
    const auto start = Clock::now();
    session.Highlight(b);
    follow.push_back(session.FollowTime(b, start));
    const uint64_t before = session.BytesRead();
    films.push_back(session.CardTime(film, false));
    Sleep(300);
    filmBytes.push_back(static_cast<double>(session.BytesRead() - before));
    songs.push_back(session.CardTime(song, true));
    tones.push_back(session.CardTime(tone, false));
  }
  const bench::TSummary f = bench::Summarize(follow), v = bench::Summarize(films),
                        s = bench::Summarize(songs), t = bench::Summarize(tones),
                        r = bench::Summarize(filmBytes);
  std::printf(
      "follow latency (a caption after a caption): median %.0f ms (best %.0f, worst %.0f)\n",
      f.Median, f.Best, f.Worst);
  std::printf(
      "media card on screen after the highlight, 4.5 GB film: median %.0f ms (best %.0f, worst "
      "%.0f), %+.0f ms beside the follow latency (target +30 ms)\n",
      v.Median, v.Best, v.Worst, v.Median - f.Median);
  std::printf(
      "media card on screen after the highlight, MP3 with its cover drawn: median %.0f ms (best "
      "%.0f, worst %.0f), %+.0f ms beside the follow latency (target +30 ms)\n",
      s.Median, s.Best, s.Worst, s.Median - f.Median);
  std::printf(
      "media card on screen after the highlight, WAV without tags or cover: median %.0f ms (best "
      "%.0f, worst %.0f), %+.0f ms beside the follow latency\n",
      t.Median, t.Best, t.Worst, t.Median - f.Median);
  std::printf(
      "bytes read: Glintbox while the film's card was made (all its reads) median %.0f KiB; "
      "MediaInfoLib over the same 4.5 GB file %.0f KiB (target under 1 MiB)\n",
      r.Median / 1024, static_cast<double>(LibraryBytes(film)) / 1024);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "MediaBench: %s\n", e.what());
    return 1;
  }
}
