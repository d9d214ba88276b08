// The hex view's scroll bar: 32-bit positions for files of any size, the last line reachable
// and every position a line of the file, also far past 256 GB.
#include <gtest/gtest.h>

#include <cstdint>

#include "views/HexView.h"

namespace glint {
namespace {

TEST(HexScroll, PositionsAndLinesMapBothWaysAtAnySize) {
  const uint64_t sizes[] = {
      16,
      uint64_t{1} << 30,
      (uint64_t{1} << 34) - 1,  // just under 256 GB of lines
      uint64_t{1} << 34,        // 256 GB
      (uint64_t{1} << 34) + 1,
      uint64_t{1} << 40,
      (uint64_t{1} << 60) - 7,  // the lines of a file of 2^64 bytes
      ~uint64_t{0} >> 1,
      ~uint64_t{0},
  };
  for (const uint64_t lines : sizes) {
    SCOPED_TRACE(lines);
    const uint64_t range = lines < kHexScrollRange ? lines : kHexScrollRange;
    EXPECT_EQ(HexScrollPos(0, lines), 0);
    const int last = HexScrollPos(lines - 1, lines);
    EXPECT_LE(static_cast<uint64_t>(last), range - 1);
    EXPECT_GE(static_cast<uint64_t>(last), range - 2);
    // Down the file the position never goes back.
    int before = 0;
    for (uint64_t step = 1; step <= 8; ++step) {
      const int pos = HexScrollPos(lines / 8 * step - (step == 8 ? 1 : 0), lines);
      EXPECT_GE(pos, before);
      before = pos;
    }
    // A dragged thumb lands on a line of the file, near the line that put it there.
    for (const uint64_t line : {uint64_t{0}, lines / 3, lines / 2, lines - 1}) {
      const uint64_t back = HexLineAtPos(HexScrollPos(line, lines), lines);
      EXPECT_LE(back, line);
      EXPECT_LE(line - back, lines / range + 1);
    }
    EXPECT_LT(HexLineAtPos(static_cast<int>(range - 1), lines), lines);
    EXPECT_GE(HexScrollPage(50, lines), 1u);
  }
}

TEST(HexScroll, ThePageIsTheShareOfTheLinesOnScreen) {
  EXPECT_EQ(HexScrollPage(40, 1000), 40u);
  EXPECT_EQ(HexScrollPage(40, uint64_t{1} << 31), 20u);
  EXPECT_EQ(HexScrollPage(40, uint64_t{1} << 50), 1u);
  EXPECT_EQ(HexScrollPos(uint64_t{1} << 49, uint64_t{1} << 50), 1 << 29);
  EXPECT_EQ(HexLineAtPos(1 << 29, uint64_t{1} << 50), uint64_t{1} << 49);
}

}  // namespace
}  // namespace glint
