// Benchmark: what the open info window adds to following the highlight. The main window
// and the info window run in this process as the program makes them, reading pamphlets
// from memory; each update is a new pamphlet (a new Sequence and path). Prints, over the
// given number of updates (1000 by default), as median, mean and worst: one Populate and
// the repaint it causes, and the whole update by the Refresh action with its repaint, with
// the info window closed and open.
//   PopulateTime.exe [updates]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "InProcessUpdates.h"

namespace glint {
namespace {

using namespace bench;

void Run(int updates) {
  // The next highlight: a new Sequence and a path of varying length.
  TPamphlets pamphlets([](uint16_t sequence) {
    return "C:\\Users\\someone\\Pictures\\" + std::string(sequence % 40, 'x') + "\\picture" +
           std::to_string(sequence) + ".png";
  });
  const std::initializer_list<const TForm*> forms = {frmMain, frmInfoSentinel};

  TimeUpdates(50, pamphlets, forms);  // warm-up: the first update, fonts, caches
  const std::vector<double> closed = TimeUpdates(updates, pamphlets, forms);
  frmMain->actViewSentinel.Execute();
  TimeUpdates(50, pamphlets, forms);
  const std::vector<double> open = TimeUpdates(updates, pamphlets, forms);
  // Populate by itself, and the repaint of the list that it causes.
  std::vector<double> populate, paint;
  for (int i = 0; i < updates; ++i) {
    pamphlets.Next();
    frmMain->FSentinel->Refresh();
    const auto t0 = Clock::now();
    frmInfoSentinel->Populate(*frmMain->FSentinel);
    const auto t1 = Clock::now();
    Repaint(forms);
    populate.push_back(Ms(t0, t1));
    paint.push_back(Ms(t1, Clock::now()));
    Application->ProcessMessages();
  }

  std::printf("over %d updates:\n", updates);
  Print("one Populate (the call)", populate);
  Print("the repaint of the info window after it", paint);
  Print("whole update with its repaint, info window closed", closed);
  Print("whole update with its repaint, info window open", open);
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  return glint::bench::Main(argc, argv, 1000, L"PopulateTime", glint::Run);
}
