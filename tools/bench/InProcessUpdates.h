#pragma once
// What the in-process update benchmarks share: the main window fed pamphlets from memory,
// one new highlight an update, timed with the repaint each update causes, and the figures
// printed as median, mean and worst.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "app/StartUp.h"
#include "common/PamphletEncoder.h"
#include "info/F_ImageInfo.h"
#include "info/F_Sentinel.h"
#include "platform/gui/Application.h"

namespace glint::bench {

using Clock = std::chrono::steady_clock;

// The program's body: the windows made as the program makes them, the main window shown,
// then run(updates) with the number of updates from the first argument or the default; an
// error is printed under the name.
inline int Main(int argc, wchar_t** argv, int defaultUpdates, const wchar_t* name,
                void (*run)(int updates)) {
  try {
    TComApartment com;
    TApplication application;
    Application->Initialize();
    Application->SetTitle(L"Glintbox");
    CreateForms();
    frmMain->Show();
    run(argc > 1 ? std::max(1, _wtoi(argv[1])) : defaultUpdates);
    return 0;
  } catch (const Exception& e) {
    std::fwprintf(stderr, L"%ls: %ls\n", name, e.Message().c_str());
    return 1;
  }
}

inline double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Pamphlets written into the main window's sentinel reader: each Next is a new Sequence
// with the path that PathFor gives for it.
class TPamphlets {
 public:
  using TPathFor = std::function<std::string(uint16_t sequence)>;

  // Gives frmMain a reader of these pamphlets.
  explicit TPamphlets(TPathFor pathFor) : FPathFor(std::move(pathFor)) {
    auto owned = std::make_unique<TMemoryStream>();
    FStream = owned.get();
    frmMain->FSentinel =
        std::make_unique<TDadeSentinelFile>(std::move(owned), L"C:\\ZTreeWin\\zbar.dat");
  }

  void Next() {
    ++FSequence;
    if (FSequence == 65535) FSequence = 1;
    TPamphletFields f;
    f.Sequence = FSequence;
    f.HWnd = 0x1A2B3;
    f.ThisPath = FPathFor(FSequence);
    f.OtherPath = "D:\\other side";
    f.EntryLine = "entry " + std::to_string(FSequence) + "  1,234,567  2024-05-01";
    FStream->Bytes() = EncodePamphlet(f);
  }

 private:
  TPathFor FPathFor;
  TMemoryStream* FStream = nullptr;
  uint16_t FSequence = 0;
};

// A form never shown has no window to repaint (a null window would be the whole desktop).
inline void Repaint(std::initializer_list<const TForm*> forms) {
  for (const TForm* form : forms)
    if (form->Handle())
      RedrawWindow(form->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Milliseconds of each update by the Refresh action with the repaint of the forms, one
// update after another.
inline std::vector<double> TimeUpdates(int updates, TPamphlets& pamphlets,
                                       std::initializer_list<const TForm*> forms) {
  std::vector<double> ms;
  for (int i = 0; i < updates; ++i) {
    pamphlets.Next();
    const auto t0 = Clock::now();
    frmMain->actRefresh.Execute();
    Repaint(forms);
    ms.push_back(Ms(t0, Clock::now()));
    Application->ProcessMessages();
  }
  return ms;
}

inline double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

inline void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  std::printf("%s: median %.3f ms, mean %.3f ms, worst %.3f ms\n", what, ms[ms.size() / 2], mean,
              ms.back());
}

}  // namespace glint::bench
