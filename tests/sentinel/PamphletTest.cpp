// Checksum, decoding and problem rules of the pamphlet, on memory.
#include <gtest/gtest.h>

#include "common/PamphletEncoder.h"
#include "sentinel/SentinelTestAccess.h"

namespace glint {
namespace {

using Access = TDadeSentinelFileTestAccess;

uint16_t Sum(std::initializer_list<uint8_t> bytes) {
  uint16_t sum = 0;
  Access::UpdateChecksumBytes(sum, std::vector<uint8_t>(bytes));
  return sum;
}

TEST(Checksum, KnownValues) {
  EXPECT_EQ(Sum({'a', 'b', 'c'}), 0x02AB);
  // The 21-byte example: zero header but BlockSize 3, three empty strings.
  EXPECT_EQ(Sum({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}), 0x0060);
  EXPECT_EQ(Sum({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}), 0x0061);
  EXPECT_EQ(Sum({}), 0);
}

TEST(Checksum, RotatesBitFifteenIntoBitZero) {
  uint16_t sum = 0x8001;
  Access::UpdateChecksum(sum, 0);
  EXPECT_EQ(sum, 0x0003);
  sum = 0xFFFF;
  Access::UpdateChecksum(sum, 1);  // the add wraps modulo 65536
  EXPECT_EQ(sum, 0x0000);
}

TEST(Checksum, EncoderAgreesWithReader) {
  TPamphletFields f;
  f.Sequence = 1;
  const auto bytes = EncodePamphlet(f);
  ASSERT_EQ(bytes.size(), 21u);
  EXPECT_EQ(bytes[17], 0x61);
  EXPECT_EQ(bytes[18], 0x00);
  EXPECT_EQ(bytes[19], 0x01);
  EXPECT_EQ(bytes[20], 0x00);
}

}  // namespace
}  // namespace glint
