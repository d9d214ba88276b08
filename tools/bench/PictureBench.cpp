// Benchmark: photo-sized pictures shown by Glintbox running as its user runs it, beside a
// host stand-in, watched from this process through screen captures only (prints figures,
// asserts nothing):
//  - for a 24-megapixel JPEG (baseline and progressive) and a 6000 x 4000 PNG: the time from
//    the host's rewrite of "zbar.dat" to the picture's pixels on the screen (the disc of one
//    colour in its centre appears in the middle of the picture box), beside what WIC alone
//    takes to decode the same file in this process (decoder, first frame, converter to
//    32-bit BGRA, all pixels copied out, at once and in bands), and, for the JPEGs, beside
//    libjpeg-turbo alone decoding it for Glintbox's picture box (one scaled decode);
//  - Glintbox's memory as Linux counts it (peak and current resident set) with each shown,
//    each in a Glintbox of its own;
//  - a walk through 20 such JPEGs highlighted as fast as the stand-in can: the time from
//    the last highlight to the last picture on the screen, as a ratio to one scaled decode;
//  - the next file's caption 150 ms into a decode, beside the caption of a text file after
//    a text file (the ordinary follow latency);
//  - the same photo again after another file: from the rewrite to the picture on screen,
//    beside the ordinary follow latency in the same session;
//  - an 800 MB file that no viewer shows (sparse, made here and removed after): the next
//    file's caption after it, and Glintbox's peak memory before and after;
//  - a camera-style JPEG (the photo with an EXIF thumbnail): the time to its first pixels
//    (the thumbnail, scaled) beside the time to the full decode and the follow latency;
//  - Glintbox's peak memory with the 24-megapixel JPEG shown in a maximised window, beside
//    its peak before the picture and the bytes of the picture's pixels at the drawn size.
//   PictureBench.exe [rounds]   (default 5; the walk is made 3 times)
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "bench/BenchSupport.h"
#include "picture/JpegDecoder.h"
#include "picture/RawPreview.h"
#include "picture/StbDecoder.h"
#include "picture/WebpDecoder.h"
#include "picture/PictureFit.h"
#include "platform/FileStream.h"
#include "hoststandin/StandInDriver.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

using bench::Clock;
using Microsoft::WRL::ComPtr;

struct TPicture {
  const wchar_t* Name;
  COLORREF Disc;
};

// Made by the build (tools/demo/make-photo.sh); the discs' colours come from there too.
constexpr TPicture kJpeg{L"photo.jpg", GLINTBOX_JPEG_DISC};
constexpr TPicture kLastJpeg{L"photo-last.jpg", GLINTBOX_LAST_JPEG_DISC};
constexpr TPicture kPng{L"photo.png", GLINTBOX_PNG_DISC};
constexpr TPicture kCamera{L"photo-camera.jpg", GLINTBOX_JPEG_DISC};
constexpr TPicture kProgressive{L"photo-progressive.jpg", GLINTBOX_JPEG_DISC};
constexpr TPicture kWebp{L"photo.webp", GLINTBOX_PNG_DISC};
constexpr TPicture kRaw{L"photo-raw.nef", GLINTBOX_JPEG_DISC};
constexpr TPicture kPsd{L"photo.psd", GLINTBOX_PNG_DISC};
constexpr int kWalkLength = 20;
constexpr int kWalkRounds = 3;

std::wstring PictureFile(const TPicture& picture) {
  return std::wstring(GLINTBOX_BENCH_PICTURES) + L"\\" + picture.Name;
}

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw std::runtime_error(std::string("WIC: ") + what + " failed");
}

// What WIC alone takes for the whole picture: the least any viewer can take. Copied out
// whole, as the plainest viewer would, or in bands of about 4 MB, as Glintbox reads it (under
// Wine the converter then works in the cache: a whole copy costs about twice as much).
double DecodeWithWicAlone(IWICImagingFactory* factory, const std::wstring& file, bool inBands) {
  const auto start = Clock::now();
  ComPtr<IWICBitmapDecoder> decoder;
  Check(factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ,
                                           WICDecodeMetadataCacheOnDemand, &decoder),
        "opening the file");
  ComPtr<IWICBitmapFrameDecode> frame;
  Check(decoder->GetFrame(0, &frame), "GetFrame");
  ComPtr<IWICFormatConverter> converter;
  Check(factory->CreateFormatConverter(&converter), "CreateFormatConverter");
  Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0, WICBitmapPaletteTypeCustom),
        "converter");
  UINT width = 0, height = 0;
  Check(converter->GetSize(&width, &height), "GetSize");
  const UINT stride = width * 4;
  const UINT rows = inBands ? std::max(1u, (4u << 20) / stride) : height;
  std::vector<BYTE> pixels(static_cast<size_t>(stride) * rows);
  for (UINT y = 0; y < height; y += rows) {
    const UINT count = std::min(rows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(count)};
    Check(converter->CopyPixels(&rect, stride, stride * count, pixels.data()), "CopyPixels");
  }
  return bench::MsSince(start);
}

struct TFloor {
  bench::TSummary Whole, Bands;
};

// libjpeg-turbo alone decoding the file for a box, as Glintbox's decoding thread does: what
// one picture costs at the size it is drawn at.
bench::TSummary ScaledDecode(const TPicture& picture, SIZE box, int rounds) {
  std::vector<double> ms;
  for (int i = 0; i <= rounds; ++i) {
    const auto start = Clock::now();
    TFileStream file(PictureFile(picture), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    TJpegRequest request;
    request.BoxWidth = box.cx;
    request.BoxHeight = box.cy;
    if (DecodeJpeg(file, request).Status != TJpegStatus::jsDecoded)
      throw std::runtime_error("libjpeg-turbo did not decode the photo");
    if (i > 0) ms.push_back(bench::MsSince(start));  // the first warms the file cache
  }
  return bench::Summarize(ms);
}

TFloor WicFloor(const TPicture& picture, int rounds) {
  ComPtr<IWICImagingFactory> factory;
  Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_PPV_ARGS(&factory)),
        "the factory");
  const std::wstring file = PictureFile(picture);
  DecodeWithWicAlone(factory.Get(), file, true);  // the decoder's library loads
  std::vector<double> whole, bands;
  for (int i = 0; i < rounds; ++i) {
    whole.push_back(DecodeWithWicAlone(factory.Get(), file, false));
    bands.push_back(DecodeWithWicAlone(factory.Get(), file, true));
  }
  return {bench::Summarize(whole), bench::Summarize(bands)};
}

// A host stand-in and a Glintbox of their own in a temporary folder, Glintbox from a copy
// whose path tells its Linux process from any other.
class TSession {
 public:
  // name: the session's folder in the temporary folder, a name no other process has.
  explicit TSession(const std::wstring& name) : FBase(GetTempDirectory() + name + L"\\") {
    const std::wstring dir = ExtractFilePath(ApplicationExeName());
    const std::wstring base = FBase;
    const std::wstring temp = base + L"tmp\\", hostDir = base + L"host\\", app = base + L"app\\";
    for (const std::wstring& folder : {base, temp, hostDir, app})
      CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW((dir + L"HostStandIn.exe").c_str(), (hostDir + L"HostStandIn.exe").c_str(), FALSE);
    CopyFileW((dir + L"Glintbox.exe").c_str(), (app + L"Glintbox.exe").c_str(), FALSE);
    FHost = std::make_unique<standin::THostStandIn>(hostDir + L"HostStandIn.exe", L"", temp);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    FGlintbox = standin::StartInJob(app + L"Glintbox.exe", L"", standin::EnvironmentWithTemp(temp),
                                    si, false, 0, "Glintbox");
    // The first update names the stand-in's empty path.
    if (!bench::WaitFor(20000, [&] {
          FMain = bench::MainWindowOf(FGlintbox.Pid);
          return FMain && bench::Caption(FMain) == L" - Glintbox";
        }))
      throw std::runtime_error("Glintbox did not follow the host");
    // In front of the stand-in's window, which could cover the picture box; the foreground
    // arrives asynchronously under Wine.
    bench::WaitFor(5000, [&] {
      SetForegroundWindow(FMain);
      return GetForegroundWindow() == FMain;
    });
    const HWND box = GetDlgItem(GetDlgItem(FMain, idTbcPreview), idPbxPicture);
    if (!box) throw std::runtime_error("Glintbox's picture box is not there");
    MeasureBox();
    FLinuxPid = bench::LinuxPidOf(name + L"\\app\\Glintbox.exe");
  }

  ~TSession() {
    PostMessageW(FMain, WM_CLOSE, 0, 0);
    WaitForSingleObject(FGlintbox.Process.Get(), 5000);
    FHost.reset();
    standin::RemoveTree(FBase);
  }

  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  void Highlight(const std::wstring& path) {
    FHost->OrderSequence("highlight " + Utf16ToUtf8(path));
  }

  // Shows a file that no viewer takes, and waits until the colour has left the centre.
  void Blank(COLORREF colour) {
    Highlight(FBase + L"nothing-here.txt");
    if (!bench::WaitFor(10000, [&] { return !bench::NearColor(CentrePixel(), colour); }))
      throw std::runtime_error("the picture box did not clear");
  }

  // Milliseconds until the disc's colour is in the centre of the picture box.
  double WaitForDisc(COLORREF colour, Clock::time_point since) {
    if (!bench::WaitFor(60000, [&] { return bench::NearColor(CentrePixel(), colour); }))
      throw std::runtime_error("the picture did not appear within 60 s");
    return bench::MsSince(since);
  }

  double ShowAndWait(const std::wstring& file, COLORREF colour) {
    Blank(colour);
    const auto start = Clock::now();
    Highlight(file);
    return WaitForDisc(colour, start);
  }

  // Milliseconds from the rewrite until the caption names the file.
  double FollowTime(const std::wstring& file, Clock::time_point since) {
    const std::wstring want = ExtractFileName(file) + L" - Glintbox";
    if (!bench::WaitFor(20000, [&] { return bench::Caption(FMain) == want; }))
      throw std::runtime_error("the caption did not follow");
    return bench::MsSince(since);
  }

  std::optional<uint64_t> PeakKb() const {
    return FLinuxPid ? bench::LinuxStatusKb(*FLinuxPid, "VmHWM") : std::nullopt;
  }

  std::string Memory() const {
    if (!FLinuxPid) return "memory: not readable here (no /proc)";
    const auto peak = bench::LinuxStatusKb(*FLinuxPid, "VmHWM");
    const auto now = bench::LinuxStatusKb(*FLinuxPid, "VmRSS");
    char text[160];
    std::snprintf(text, sizeof text, "peak resident %.1f MiB, resident now %.1f MiB",
                  peak ? *peak / 1024.0 : -1.0, now ? *now / 1024.0 : -1.0);
    return text;
  }

  // Maximises Glintbox's window and waits until its picture box has grown.
  void Maximise() {
    const SIZE before = FBox;
    ShowWindow(FMain, SW_MAXIMIZE);
    bench::WaitFor(5000, [&] {
      MeasureBox();
      return FBox.cx > before.cx || FBox.cy > before.cy;
    });
  }

  const std::wstring& Base() const { return FBase; }
  // The picture box's client size: what Glintbox decodes for.
  SIZE Box() const { return FBox; }

  // The ordinary follow latency: a text file's caption after a text file's, median.
  double FollowLatency(int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
      const std::wstring plain = FBase + L"follow-" + std::to_wstring(FFollows++) + L".txt";
      const auto start = Clock::now();
      Highlight(plain);
      ms.push_back(FollowTime(plain, start));
    }
    return bench::Summarize(ms).Median;
  }

 private:
  COLORREF CentrePixel() const { return bench::ScreenPixel(FCentre); }
  void MeasureBox() {
    const HWND box = GetDlgItem(GetDlgItem(FMain, idTbcPreview), idPbxPicture);
    RECT r;
    GetWindowRect(box, &r);
    FCentre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    GetClientRect(box, &r);
    FBox = {r.right, r.bottom};
  }

  std::wstring FBase;
  std::unique_ptr<standin::THostStandIn> FHost;
  standin::TJobProcess FGlintbox;
  HWND FMain = nullptr;
  POINT FCentre{};
  SIZE FBox{};
  int FFollows = 0;
  std::optional<unsigned> FLinuxPid;
};

std::wstring SessionName(const wchar_t* what) {
  return L"glint-picture-" + std::wstring(what) + L"-" + std::to_wstring(GetCurrentProcessId());
}

// target: at most this many times WIC's whole decode (0: none set).
void ShowOne(const char* label, const TPicture& picture, int rounds, double target, bool jpeg) {
  const TFloor floor = WicFloor(picture, rounds);
  TSession session(SessionName(L"show"));
  const std::string before = session.Memory();
  std::vector<double> ms;
  // A copy under a new name each round: a picture shown before would come from the kept ones.
  for (int i = 0; i < rounds; ++i) {
    const std::wstring copy = session.Base() + L"show-" + std::to_wstring(i) + L"-" + picture.Name;
    CopyFileW(PictureFile(picture).c_str(), copy.c_str(), FALSE);
    ms.push_back(session.ShowAndWait(copy, picture.Disc));
  }
  const bench::TSummary shown = bench::Summarize(ms);
  std::printf(
      "%s: rewrite to the picture on screen, median %.0f ms (best %.0f, worst %.0f) over %d\n",
      label, shown.Median, shown.Best, shown.Worst, rounds);
  std::printf(
      "%s: WIC alone in this process (decoder, first frame, converter to 32bpp PBGRA), all "
      "pixels copied at once: median %.0f ms (best %.0f, worst %.0f), Glintbox/this %.2f; "
      "copied in 4 MB bands: median %.0f ms (best %.0f, worst %.0f), Glintbox/this %.2f\n",
      label, floor.Whole.Median, floor.Whole.Best, floor.Whole.Worst,
      shown.Median / floor.Whole.Median, floor.Bands.Median, floor.Bands.Best, floor.Bands.Worst,
      shown.Median / floor.Bands.Median);
  if (target > 0)
    std::printf("%s: on screen / WIC's whole decode: %.2f (target at most %.2f)\n", label,
                shown.Median / floor.Whole.Median, target);
  if (jpeg) {
    const bench::TSummary scaled = ScaledDecode(picture, session.Box(), rounds);
    std::printf(
        "%s: libjpeg-turbo alone in this process, for Glintbox's %ld x %ld box: median %.0f ms "
        "(best %.0f, worst %.0f), %.2f of WIC's whole decode\n",
        label, session.Box().cx, session.Box().cy, scaled.Median, scaled.Best, scaled.Worst,
        scaled.Median / floor.Whole.Median);
  }
  std::printf("%s: Glintbox's memory before the first picture: %s\n", label, before.c_str());
  std::printf("%s: Glintbox's memory with it shown: %s\n", label, session.Memory().c_str());
  std::fflush(stdout);
}

// Our own decoder alone in this process, for the box, as Glintbox's decoding thread calls it.
double OwnDecodeAlone(const TPicture& picture, SIZE box) {
  const auto start = Clock::now();
  TFileStream file(PictureFile(picture), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  bool decoded = false;
  if (picture.Name == kWebp.Name) {
    TWebpRequest request;
    request.BoxWidth = box.cx;
    request.BoxHeight = box.cy;
    decoded = DecodeWebp(file, request).Status == TWebpStatus::wsDecoded;
  } else if (picture.Name == kPsd.Name) {
    TMemoryStream memory(std::vector<uint8_t>(static_cast<size_t>(file.Size())));
    file.ReadBuffer(memory.Bytes().data(), memory.Bytes().size());
    TStbRequest request;
    request.BoxWidth = box.cx;
    request.BoxHeight = box.cy;
    decoded = DecodeWithStb(memory, TOwnFormat::ofPsd, request).Status == TStbStatus::ssDecoded;
  } else {
    const TRawReadAt readAt = [&file](uint64_t at, void* buffer, size_t count) {
      file.SetPosition(static_cast<int64_t>(at));
      return file.Read(buffer, count);
    };
    const std::optional<TRawPreview> preview =
        FindRawPreview(readAt, static_cast<uint64_t>(file.Size()));
    if (preview) {
      std::vector<uint8_t> bytes(static_cast<size_t>(preview->Length));
      file.SetPosition(static_cast<int64_t>(preview->Offset));
      file.ReadBuffer(bytes.data(), bytes.size());
      TMemoryStream memory(std::move(bytes));
      TJpegRequest request;
      request.BoxWidth = box.cx;
      request.BoxHeight = box.cy;
      decoded = DecodeJpeg(memory, request).Status == TJpegStatus::jsDecoded;
    }
  }
  if (!decoded) throw std::runtime_error("our decoder did not decode the photo");
  return bench::MsSince(start);
}

// A format of our own decoders on screen, beside that decoder alone in this process.
void ShowOwn(const char* label, const TPicture& picture, int rounds, double target) {
  TSession session(SessionName(L"own"));
  std::vector<double> ms, alone;
  OwnDecodeAlone(picture, session.Box());  // warms the file cache
  for (int i = 0; i < rounds; ++i) {
    const std::wstring copy = session.Base() + L"own-" + std::to_wstring(i) + L"-" + picture.Name;
    CopyFileW(PictureFile(picture).c_str(), copy.c_str(), FALSE);
    ms.push_back(session.ShowAndWait(copy, picture.Disc));
    alone.push_back(OwnDecodeAlone(picture, session.Box()));
  }
  const bench::TSummary shown = bench::Summarize(ms), floor = bench::Summarize(alone);
  std::printf(
      "%s: rewrite to the picture on screen, median %.0f ms (best %.0f, worst %.0f) over %d; "
      "its decoder alone in this process for Glintbox's %ld x %ld box: median %.0f ms; "
      "on screen / alone %.2f, on screen - alone %.0f ms",
      label, shown.Median, shown.Best, shown.Worst, rounds, session.Box().cx, session.Box().cy,
      floor.Median, shown.Median / floor.Median, shown.Median - floor.Median);
  if (target > 0) std::printf(" (target at most %.2f)", target);
  std::printf("\n");
  std::fflush(stdout);
}

// Copies of the JPEG, the last one with a disc of another colour, so that only the last
// picture is told apart on the screen; removed with the session's folder.
std::vector<std::wstring> WalkFiles(const std::wstring& folder, int round) {
  std::vector<std::wstring> files;
  for (int i = 1; i <= kWalkLength; ++i) {
    wchar_t name[32];
    std::swprintf(name, 32, L"walk-%d-%02d.jpg", round, i);
    files.push_back(folder + name);
    const TPicture& source = i == kWalkLength ? kLastJpeg : kJpeg;
    if (!CopyFileW(PictureFile(source).c_str(), files.back().c_str(), FALSE))
      throw std::runtime_error("cannot copy the photos for the walk");
  }
  return files;
}

void Walk(double decodeMs, int rounds) {
  TSession session(SessionName(L"walk"));
  const double scaledMs = ScaledDecode(kJpeg, session.Box(), rounds).Median;
  std::vector<double> highlighting, lastToShown;
  for (int round = 0; round < kWalkRounds; ++round) {
    // New names each round: none of them is among the kept pictures.
    const std::vector<std::wstring> files = WalkFiles(session.Base(), round);
    session.Blank(kLastJpeg.Disc);
    const auto first = Clock::now();
    Clock::time_point last;
    for (const std::wstring& file : files) {
      last = Clock::now();
      session.Highlight(file);
    }
    highlighting.push_back(std::chrono::duration<double, std::milli>(last - first).count());
    lastToShown.push_back(session.WaitForDisc(kLastJpeg.Disc, last));
  }
  const bench::TSummary walk = bench::Summarize(lastToShown);
  const bench::TSummary orders = bench::Summarize(highlighting);
  std::printf(
      "walk through %d 24-megapixel JPEGs, %d times: the stand-in highlighted them all in "
      "median %.0f ms; last highlight to the last picture on screen, median %.0f ms "
      "(best %.0f, worst %.0f)\n",
      kWalkLength, kWalkRounds, orders.Median, walk.Median, walk.Best, walk.Worst);
  std::printf(
      "walk: last highlight to the last picture on screen / one scaled decode (%.0f ms): "
      "%.2f (target at most 1.1); / one WIC decode in bands: %.2f\n",
      scaledMs, walk.Median / scaledMs, walk.Median / decodeMs);
  std::printf("walk: Glintbox's memory after it: %s\n", session.Memory().c_str());
}

// The next file's caption while a photo decodes, beside a text file after a text file.
void CaptionDuringDecode(int rounds) {
  TSession session(SessionName(L"caption"));
  std::vector<double> ordinary, during;
  for (int i = 0; i < rounds; ++i) {
    session.Highlight(session.Base() + L"before-" + std::to_wstring(i) + L".txt");
    Sleep(300);
    const std::wstring plain = session.Base() + L"plain-" + std::to_wstring(i) + L".txt";
    auto start = Clock::now();
    session.Highlight(plain);
    ordinary.push_back(session.FollowTime(plain, start));
    session.Highlight(PictureFile(kJpeg));
    Sleep(150);
    const std::wstring next = session.Base() + L"next-" + std::to_wstring(i) + L".txt";
    start = Clock::now();
    session.Highlight(next);
    during.push_back(session.FollowTime(next, start));
    Sleep(1500);  // the cancelled decode's thread has ended
  }
  const bench::TSummary a = bench::Summarize(ordinary), b = bench::Summarize(during);
  std::printf(
      "caption of the next file 150 ms into a 24-megapixel decode: median %.0f ms "
      "(best %.0f, worst %.0f); a text file after a text file: median %.0f ms; "
      "difference %.0f ms (target within one poll, 100 ms)\n",
      b.Median, b.Best, b.Worst, a.Median, b.Median - a.Median);
  std::fflush(stdout);
}

// A photo shown again after another file comes from the kept pictures.
void ShownAgain(int rounds) {
  TSession session(SessionName(L"again"));
  const double first = session.ShowAndWait(PictureFile(kJpeg), kJpeg.Disc);
  std::vector<double> again;
  for (int i = 0; i < rounds; ++i)
    again.push_back(session.ShowAndWait(PictureFile(kJpeg), kJpeg.Disc));
  const bench::TSummary a = bench::Summarize(again);
  const double follow = session.FollowLatency(rounds * 2);
  std::printf(
      "the same 24-megapixel JPEG again after another file: median %.0f ms (best %.0f, "
      "worst %.0f); first showing %.0f ms; follow latency %.0f ms, difference %.0f ms "
      "(target at most 20)\n",
      a.Median, a.Best, a.Worst, first, follow, a.Median - follow);
  std::fflush(stdout);
}

// 800 MB that no viewer shows, then a text file: following and memory.
void LargeUnshownFile(int rounds) {
  TSession session(SessionName(L"large"));
  const std::wstring big = session.Base() + L"disk-image.iso";
  {
    TFileHandle h(CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    LARGE_INTEGER size{};
    size.QuadPart = 800ll << 20;
    if (!h || !SetFilePointerEx(h.Get(), size, nullptr, FILE_BEGIN) || !SetEndOfFile(h.Get()))
      throw std::runtime_error("cannot make the 800 MB file");
  }
  const auto peakBefore = session.PeakKb();
  std::vector<double> follow, plainFollow;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    session.Highlight(big);
    session.FollowTime(big, start);
    const std::wstring next = session.Base() + L"after-" + std::to_wstring(i) + L".txt";
    start = Clock::now();
    session.Highlight(next);
    follow.push_back(session.FollowTime(next, start));
    const std::wstring plain = session.Base() + L"plain-" + std::to_wstring(i) + L".txt";
    start = Clock::now();
    session.Highlight(plain);
    plainFollow.push_back(session.FollowTime(plain, start));
  }
  const auto peakAfter = session.PeakKb();
  const bench::TSummary f = bench::Summarize(follow), p = bench::Summarize(plainFollow);
  std::printf(
      "an 800 MB file that no viewer shows: the next caption after it median %.0f ms "
      "(a text file after a text file %.0f ms); peak resident before %.1f MiB, after "
      "%.1f MiB\n",
      f.Median, p.Median, peakBefore ? *peakBefore / 1024.0 : -1.0,
      peakAfter ? *peakAfter / 1024.0 : -1.0);
  std::fflush(stdout);
}

// First pixels of a camera-style JPEG (its EXIF thumbnail, scaled), beside the full decode:
// the picture's centre first turns the disc's colour when either is drawn, so the full
// decode is timed on the copy without the thumbnail.
void FirstPixels(int rounds) {
  TSession session(SessionName(L"first"));
  std::vector<double> first, full;
  for (int i = 0; i < rounds; ++i) {
    // Copies under new names each round, so that no kept picture answers.
    const std::wstring camera = session.Base() + L"camera-" + std::to_wstring(i) + L".jpg";
    const std::wstring plain = session.Base() + L"plain-" + std::to_wstring(i) + L".jpg";
    CopyFileW(PictureFile(kCamera).c_str(), camera.c_str(), FALSE);
    CopyFileW(PictureFile(kJpeg).c_str(), plain.c_str(), FALSE);
    first.push_back(session.ShowAndWait(camera, kCamera.Disc));
    full.push_back(session.ShowAndWait(plain, kJpeg.Disc));
  }
  const bench::TSummary a = bench::Summarize(first), b = bench::Summarize(full);
  const double follow = session.FollowLatency(rounds * 2);
  std::printf(
      "first pixels of a camera-style 24-megapixel JPEG (EXIF thumbnail): median %.0f ms "
      "(best %.0f, worst %.0f); the same photo without a thumbnail: median %.0f ms; follow "
      "latency %.0f ms, first pixels minus it %.0f ms (target at most 30)\n",
      a.Median, a.Best, a.Worst, b.Median, follow, a.Median - follow);
  std::fflush(stdout);
}

// The peak of a Glintbox that shows one 24-megapixel photo in a maximised window.
void MaximisedPeak() {
  TSession session(SessionName(L"peak"));
  session.Maximise();
  const auto before = session.PeakKb();
  session.ShowAndWait(PictureFile(kJpeg), kJpeg.Disc);
  Sleep(500);  // the decoding thread has ended
  const auto peak = session.PeakKb();
  const SIZE box = session.Box();
  const RECT drawn = FitPictureRect(box.cx, box.cy, 6000, 4000);
  const double pixels =
      (drawn.right - drawn.left) * static_cast<double>(drawn.bottom - drawn.top) * 4 / 1048576;
  std::printf(
      "a 24-megapixel JPEG in a maximised window (%ld x %ld box): Glintbox's peak resident "
      "%.1f MiB, before the picture %.1f MiB, difference %.1f MiB; the picture's pixels at the "
      "drawn size %.1f MiB; %s\n",
      box.cx, box.cy, peak ? *peak / 1024.0 : -1.0, before ? *before / 1024.0 : -1.0,
      peak && before ? (static_cast<double>(*peak) - *before) / 1024.0 : -1.0, pixels,
      session.Memory().c_str());
  std::fflush(stdout);
}

int Run(int rounds) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    throw std::runtime_error("COM did not start");
  const TFloor floor = WicFloor(kJpeg, rounds);
  ShowOne("24-megapixel JPEG (6000 x 4000)", kJpeg, rounds, 0.15, true);
  ShowOne("24-megapixel progressive JPEG", kProgressive, rounds, 0.8, true);
  ShowOne("6000 x 4000 PNG", kPng, rounds, 0, false);
  ShowOwn("24-megapixel lossy WebP", kWebp, rounds, 1.2);
  ShowOwn("24-megapixel camera RAW's preview", kRaw, rounds, 0);
  ShowOwn("6000 x 4000 PSD's composite", kPsd, rounds, 0);
  Walk(floor.Bands.Median, rounds);
  CaptionDuringDecode(rounds);
  ShownAgain(rounds);
  LargeUnshownFile(rounds);
  FirstPixels(rounds);
  MaximisedPeak();
  CoUninitialize();
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PictureBench: %s\n", e.what());
    return 1;
  }
}
