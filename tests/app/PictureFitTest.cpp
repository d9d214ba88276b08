// The picture's place in the picture box, on the pure function.
#include <windows.h>

#include <gtest/gtest.h>

#include "picture/PictureFit.h"

namespace glint {
namespace {

TEST(PictureFit, FitsAndCentresWithoutEverEnlarging) {
  struct TCase {
    const char* Name;
    int BoxWidth, BoxHeight, Width, Height;
    // Right and bottom are exclusive: left plus the scaled width, top plus the scaled height.
    RECT Expected;
  };
  // In the MulDiv row the height is 200 * 100 / 300 = 66.67, rounded to 67, and the top is (100 -
  // 67) / 2 = 16; cutting to 66 would put the top at 17.
  const TCase cases[] = {
      {"wide picture: scaled to the width, moved down", 800, 600, 4000, 1000, {0, 200, 800, 400}},
      {"tall picture: scaled to the height, moved right", 800, 600, 1000, 4000, {325, 0, 475, 600}},
      {"smaller both ways: own size, centred", 800, 600, 200, 100, {300, 250, 500, 350}},
      {"exactly as wide, less high: own size", 800, 600, 800, 300, {0, 150, 800, 450}},
      {"equal ratios: fills the box", 800, 600, 1600, 1200, {0, 0, 800, 600}},
      {"same size as the box", 800, 600, 800, 600, {0, 0, 800, 600}},
      {"odd remainders drop", 801, 601, 100, 100, {350, 250, 450, 350}},
      {"MulDiv rounds to nearest", 100, 100, 300, 200, {0, 16, 100, 83}},
      {"box without height", 800, 0, 200, 100, {0, 0, 0, 0}},
      {"box without width", 0, 600, 200, 100, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    const RECT r = FitPictureRect(c.BoxWidth, c.BoxHeight, c.Width, c.Height);
    // EqualRect compares the four edges, so a box without area must give exact zeros, not just
    // some empty rectangle. A failed row doesn't stop the rows after it.
    EXPECT_TRUE(EqualRect(&r, &c.Expected))
        << c.Name << ": got " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

}  // namespace
}  // namespace glint
