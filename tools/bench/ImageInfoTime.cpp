// Benchmark: what the Image Info window costs each update. The main window and the Image
// Info window run in this process as the program makes them, reading pamphlets from memory
// that highlight the test pictures in turn (small PNGs, a GIF, a JPEG with EXIF, a
// 1600 x 1200 JPEG) and a text file that is no picture. Prints, over the given number of
// updates each (200 by default), as median, mean and worst: the whole update by the Refresh
// action with its repaint, with the window closed and with it open. Closed and open take
// turns in rounds, so that a change in the machine's load weighs on both alike.
//   ImageInfoTime.exe [updates]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "InProcessUpdates.h"

namespace glint {
namespace {

using namespace bench;

constexpr const char* kFiles[] = {"camera.jpg", "text.png",  "three.gif", "gray16.png",
                                  "alpha.png",  "solid.png", "photo.jpg", "text.txt"};
constexpr int kRound = 20;

std::string TestFile(uint16_t sequence) {
  std::string path = GLINTBOX_BUILD_FOLDER "/tests/picture/pictures/";
  path += kFiles[sequence % std::size(kFiles)];
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

void Run(int updates) {
  TPamphlets pamphlets(TestFile);
  const std::initializer_list<const TForm*> forms = {frmMain, frmImageInfo};

  // Warm-up, both ways: the first update, the codecs, fonts, caches.
  TimeUpdates(2 * kRound, pamphlets, forms);
  frmMain->actViewImageInfo.Execute();
  TimeUpdates(2 * kRound, pamphlets, forms);
  frmMain->actViewImageInfo.Execute();
  std::vector<double> closed, open;
  for (int done = 0; done < updates; done += kRound) {
    const int n = std::min(kRound, updates - done);
    for (const bool windowOpen : {false, true}) {
      if (frmImageInfo->Visible() != windowOpen) frmMain->actViewImageInfo.Execute();
      const std::vector<double> ms = TimeUpdates(n, pamphlets, forms);
      std::vector<double>& into = windowOpen ? open : closed;
      into.insert(into.end(), ms.begin(), ms.end());
    }
  }

  std::printf("over %d updates each, the pictures and a text file in turn:\n", updates);
  Print("whole update with its repaint, Image Info closed", closed);
  Print("whole update with its repaint, Image Info open", open);
  std::printf("Image Info open adds %.3f ms to the median update\n", Median(open) - Median(closed));
}

}  // namespace
}  // namespace glint

int wmain(int argc, wchar_t** argv) {
  return glint::bench::Main(argc, argv, 200, L"ImageInfoTime", glint::Run);
}
