// Benchmark: what the open info window adds to following the highlight. The main window
// and the info window run in this process as the program makes them, reading pamphlets
// from memory; each update is a new pamphlet (a new Sequence and path). Prints, over the
// given number of updates (1000 by default), as median, mean and worst: one Populate and
// the repaint it causes, and the whole update by the Refresh action with its repaint, with
// the info window closed and open.
//   PopulateTime.exe [updates]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "common/PamphletEncoder.h"
#include "info/F_ImageInfo.h"
#include "info/F_Sentinel.h"
#include "platform/gui/Application.h"

namespace glint {
namespace {

using Clock = std::chrono::steady_clock;

class TPamphlets {
 public:
  explicit TPamphlets(TMemoryStream& stream) : FStream(stream) {}
  // The next highlight: a new Sequence and a path of varying length.
  void Next() {
    ++FSequence;
    if (FSequence == 65535) FSequence = 1;
    TPamphletFields f;
    f.Sequence = FSequence;
    f.HWnd = 0x1A2B3;
    f.ThisPath = "C:\\Users\\someone\\Pictures\\" + std::string(FSequence % 40, 'x') + "\\picture" +
                 std::to_string(FSequence) + ".png";
    f.OtherPath = "D:\\other side";
    f.EntryLine = "picture" + std::to_string(FSequence) + ".png  1,234,567  2024-05-01";
    FStream.Bytes() = EncodePamphlet(f);
  }

 private:
  TMemoryStream& FStream;
  uint16_t FSequence = 0;
};

void Repaint() {
  for (const TForm* form : {static_cast<TForm*>(frmMain), static_cast<TForm*>(frmInfoSentinel)})
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Milliseconds of each step with the repaint it causes, one update after another.
std::vector<double> Time(int updates, TPamphlets& pamphlets, const std::function<void()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < updates; ++i) {
    pamphlets.Next();
    const auto t0 = Clock::now();
    step();
    Repaint();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    Application->ProcessMessages();
  }
  return ms;
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  std::printf("%s: median %.3f ms, mean %.3f ms, worst %.3f ms\n", what, ms[ms.size() / 2], mean,
              ms.back());
}

int Run(int updates) {
  TComApartment com;
  TApplication application;
  Application->Initialize();
  Application->SetTitle(L"Glintbox");
  Application->CreateForm(frmMain);
  Application->CreateForm(frmInfoSentinel);
  frmInfoSentinel->SetViewAction(&frmMain->actViewSentinel);
  Application->CreateForm(frmImageInfo);
  frmImageInfo->SetViewAction(&frmMain->actViewImageInfo);
  frmMain->Show();
  auto owned = std::make_unique<TMemoryStream>();
  TPamphlets pamphlets(*owned);
  frmMain->FSentinel =
      std::make_unique<TDadeSentinelFile>(std::move(owned), L"C:\\ZTreeWin\\zbar.dat");
  auto update = [] { frmMain->actRefresh.Execute(); };

  Time(50, pamphlets, update);  // warm-up: the first update, fonts, caches
  const std::vector<double> closed = Time(updates, pamphlets, update);
  frmMain->actViewSentinel.Execute();
  Time(50, pamphlets, update);
  const std::vector<double> open = Time(updates, pamphlets, update);
  // Populate by itself, and the repaint of the list that it causes.
  std::vector<double> populate, paint;
  for (int i = 0; i < updates; ++i) {
    pamphlets.Next();
    frmMain->FSentinel->Refresh();
    const auto t0 = Clock::now();
    frmInfoSentinel->Populate(*frmMain->FSentinel);
    const auto t1 = Clock::now();
    Repaint();
    populate.push_back(Ms(t0, t1));
    paint.push_back(Ms(t1, Clock::now()));
    Application->ProcessMessages();
  }

  std::printf("over %d updates:\n", updates);
  Print("one Populate (the call)", populate);
  Print("the repaint of the info window after it", paint);
  Print("whole update with its repaint, info window closed", closed);
  Print("whole update with its repaint, info window open", open);
  return 0;
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  try {
    return glint::Run(argc > 1 ? std::max(1, _wtoi(argv[1])) : 1000);
  } catch (const glint::Exception& e) {
    std::fwprintf(stderr, L"PopulateTime: %ls\n", e.Message().c_str());
    return 1;
  }
}
