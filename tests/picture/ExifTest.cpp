// The EXIF segment's facts (orientation, thumbnail, frame size) and turning pixels the
// right way up for each of the eight orientations.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "picture/ExifReader.h"
#include "picture/JpegSegments.h"
#include "discovery/Sandbox.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

// Each test runs a real function over bytes or pixels with known answers, mostly as a table of
// cases whose label is printed on failure. The EXIF inputs are built in memory: Tiff makes the
// directory structure, Segment wraps it as APP1, and Join strings the parts into a file for
// ReadJpegExif. Offsets in the expected values are sums over those layouts, so changing a
// builder's byte count means changing them too. One test reads a picture from disk instead, and
// the last checks the segment walk by itself.
TEST(ApplyOrientation, TurnsEachOfTheEightOrientationsUpright) {
  // Stored 3 x 2:  1 2 3
  //                4 5 6
  const std::vector<uint32_t> stored = {1, 2, 3, 4, 5, 6};
  struct TCase {
    int Orientation;
    int Width, Height;
    std::vector<uint32_t> Shown;
  };
  const TCase cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}},  //
      {2, 3, 2, {3, 2, 1, 6, 5, 4}},  // mirrored horizontally
      {3, 3, 2, {6, 5, 4, 3, 2, 1}},  // rotated 180
      {4, 3, 2, {4, 5, 6, 1, 2, 3}},  // mirrored vertically
      {5, 2, 3, {1, 4, 2, 5, 3, 6}},  // transposed
      {6, 2, 3, {4, 1, 5, 2, 6, 3}},  // rotated 90 clockwise
      {7, 2, 3, {6, 3, 5, 2, 4, 1}},  // transversed
      {8, 2, 3, {3, 6, 2, 5, 1, 4}},  // rotated 270 clockwise
      {0, 3, 2, {1, 2, 3, 4, 5, 6}},  // none, or an invalid value: as stored
      {9, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  for (const TCase& c : cases) {
    // ApplyOrientation rewrites the pixels and both sides in place, so each case starts from a
    // fresh copy and from 3 x 2.
    std::vector<uint32_t> pixels = stored;
    int width = 3, height = 2;
    ApplyOrientation(pixels, width, height, c.Orientation);
    EXPECT_EQ(width, c.Width) << c.Orientation;
    EXPECT_EQ(height, c.Height) << c.Orientation;
    EXPECT_EQ(pixels, c.Shown) << c.Orientation;
    // The stored picture is not square, so a shown width of 2 means the sides were swapped: true
    // for 5 to 8, false for the rest and for the invalid 0 and 9.
    EXPECT_EQ(OrientationSwapsSides(c.Orientation), c.Width != 3) << c.Orientation;
  }
}

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// An APP1 EXIF segment around a TIFF structure.
Bytes Segment(const Bytes& tiff) {
  // A JPEG segment's length counts its own two bytes and the six of the Exif signature, but not
  // the marker. Tiff(6) is 26 bytes, so the length is 34, written high byte first as 0x00 0x22.
  const size_t length = tiff.size() + 8;
  return Join({{0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)},
               {'E', 'x', 'i', 'f', 0, 0},
               tiff});
}

// Little-endian TIFF: IFD0 with one SHORT Orientation entry; IFD1 (at 26) naming a thumbnail
// of thumbLength bytes at 56, which follow.
Bytes Tiff(uint16_t orientation, uint32_t thumbOffset = 0, uint32_t thumbLength = 0) {
  // The value keeps the low byte of orientation alone, so it must stay below 256. The parts add up
  // to 8 for the header, 2 for the count and 12 for the entry; with the 4-byte link that follows,
  // IFD0 ends at 26.
  Bytes t = {'I',
             'I',
             42,
             0,
             8,
             0,
             0,
             0,  // header, IFD0 at 8
             1,
             0,
             0x12,
             0x01,
             3,
             0,
             1,
             0,
             0,
             0,  // 1 entry: 274 SHORT x1
             static_cast<uint8_t>(orientation),
             0,
             0,
             0};  // value
  // The link to the next directory: 26 puts IFD1 directly behind it, and 0 ends the chain, so a
  // thumbLength of 0 leaves IFD1 out.
  const uint32_t next = thumbLength ? 26 : 0;
  for (int i = 0; i < 4; ++i) t.push_back(static_cast<uint8_t>(next >> (8 * i)));
  if (!thumbLength) return t;
  // Writes one 12-byte entry of type 4 (LONG) with a count of 1, low bytes first to match the II
  // header.
  auto entry = [&t](uint16_t tag, uint32_t value) {
    const uint8_t e[12] = {static_cast<uint8_t>(tag),
                           static_cast<uint8_t>(tag >> 8),
                           4,
                           0,
                           1,
                           0,
                           0,
                           0,
                           static_cast<uint8_t>(value),
                           static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 24)};
    t.insert(t.end(), e, e + 12);
  };
  // IFD1 takes 2 + 2 x 12 + 4 = 30 bytes from 26, which is why the thumbnail lands at 56. Another
  // entry here would move it by 12.
  t.insert(t.end(), {2, 0});
  // Tags 513 and 514 give the offset and length of a JPEG thumbnail. The offset is written as
  // passed, so a case can point it outside the structure.
  entry(513, thumbOffset);
  entry(514, thumbLength);
  t.insert(t.end(), {0, 0, 0, 0});
  t.resize(t.size() + thumbLength, 0xAB);
  return t;
}

TEST(ReadJpegExif, FindsOrientationThumbnailAndSizeInTheHeaderSegmentsOnly) {
  const Bytes soi = {0xFF, 0xD8};
  const Bytes app0 = {0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
  // A frame header holds the height before the width: 0x0190 is 400 and 0x0258 is 600.
  const Bytes sof = {0xFF, 0xC0, 0x00, 0x0B, 8, 0x01, 0x90, 0x02, 0x58, 3, 0, 0, 0, 0, 0};
  const Bytes sos = {0xFF, 0xDA, 0x00, 0x02};
  // The segment's TIFF begins 2 + 4 + 6 bytes into a file that starts with it.
  const size_t tiffAt = 12;
  // 38 bytes in all. The first 20 keep just the 8-byte TIFF header, so the cut case has no
  // directory left to read.
  const Bytes whole = Join({soi, Segment(Tiff(6))});
  struct TCase {
    const char* Name;
    Bytes File;
    int Orientation;
    size_t ThumbnailOffset, ThumbnailLength;
    int Width, Height;
  };
  // A bad part is dropped without losing the good ones: a thumbnail at 500 in a 76-byte TIFF gives
  // zeros, yet orientation 1 and the frame size remain. Zero stands for not found throughout. A
  // valid thumbnail is reported from the start of the file, 12 + 56 = 68.
  const TCase cases[] = {
      {"orientation 6", Join({soi, Segment(Tiff(6)), sof, sos}), 6, 0, 0, 600, 400},
      {"after the JFIF segment", Join({soi, app0, Segment(Tiff(8)), sos}), 8, 0, 0, 0, 0},
      {"with a thumbnail", Join({soi, Segment(Tiff(3, 56, 20)), sof}), 3, tiffAt + 56, 20, 600,
       400},
      {"a thumbnail beyond the segment", Join({soi, Segment(Tiff(1, 500, 20)), sof}), 1, 0, 0, 600,
       400},
      {"an orientation out of range", Join({soi, Segment(Tiff(9)), sos}), 0, 0, 0, 0, 0},
      {"inside the image data", Join({soi, sos, Segment(Tiff(6))}), 0, 0, 0, 0, 0},
      {"cut inside the segment", Bytes(whole.begin(), whole.begin() + 20), 0, 0, 0, 0, 0},
      {"no JPEG", Join({{'G', 'I', 'F'}, Segment(Tiff(6))}), 0, 0, 0, 0, 0},
      {"empty", {}, 0, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    const TExifFacts facts = ReadJpegExif(c.File.data(), c.File.size());
    EXPECT_EQ(facts.Orientation, c.Orientation) << c.Name;
    EXPECT_EQ(facts.ThumbnailOffset, c.ThumbnailOffset) << c.Name;
    EXPECT_EQ(facts.ThumbnailLength, c.ThumbnailLength) << c.Name;
    EXPECT_EQ(facts.FrameWidth, c.Width) << c.Name;
    EXPECT_EQ(facts.FrameHeight, c.Height) << c.Name;
  }
}

TEST(ReadJpegExif, ReadsWhatACameraStyleFileCarries) {
  const std::vector<uint8_t> file =
      testing::ReadWholeFile(Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\portrait.jpg");
  const TExifFacts facts = ReadJpegExif(file.data(), file.size());
  EXPECT_EQ(facts.Orientation, 6);
  // The frame size is as stored, 400 x 200, although orientation 6 shows the picture 200 x 400.
  EXPECT_EQ(facts.FrameWidth, 400);
  EXPECT_EQ(facts.FrameHeight, 200);
  ASSERT_GT(facts.ThumbnailLength, 100u);
  // This has to be an ASSERT: the two reads below index the file at the reported offset and would
  // run past its end if the range were wrong.
  ASSERT_LE(facts.ThumbnailOffset + facts.ThumbnailLength, file.size());
  // The thumbnail is a JPEG of its own.
  EXPECT_EQ(file[facts.ThumbnailOffset], 0xFF);
  EXPECT_EQ(file[facts.ThumbnailOffset + 1], 0xD8);
}

TEST(JpegSegments, WalksTheHeaderSegmentsWithinTheBytesGivenAndStopsAtTheImageData) {
  const Bytes soi = {0xFF, 0xD8};
  const Bytes app0 = {0xFF, 0xE0, 0x00, 0x04, 'J', 'F'};
  const Bytes sof = {0xFF, 0xC0, 0x00, 0x09, 8, 0, 16, 0, 32, 3, 0};
  const Bytes sos = {0xFF, 0xDA, 0x00, 0x02};
  // The scan data holds bytes that look like an APP1 segment, so a walk that went on past the
  // start of scan would report one more.
  const Bytes data = {0x12, 0x34, 0xFF, 0xE1, 0x00, 0x02};
  struct TSeen {
    uint8_t Marker;
    // At is the offset of the 0xFF directly before the marker code. With two fill bytes after the
    // start of image, that is 4, not 2.
    size_t At;
    bool Whole;
    bool operator==(const TSeen&) const = default;
  };
  struct TCase {
    const char* Name;
    Bytes File;
    std::vector<TSeen> Expected;
  };
  // The offsets follow from the lengths plus 2 for each marker: app0 is 6 bytes from 2, sof 11
  // from 8, and sos starts at 19. A segment that is cut off is still reported, as not whole. A
  // length below 2 cannot cover its own two bytes, so nothing after it can be located.
  const TCase cases[] = {
      {"in order, the start of scan last", Join({soi, app0, sof, sos, data}),
       {{0xE0, 2, true}, {0xC0, 8, true}, {0xDA, 19, true}}},
      {"fill bytes before a marker", Join({soi, {0xFF, 0xFF}, app0, sos}),
       {{0xE0, 4, true}, {0xDA, 10, true}}},
      {"a segment cut by the end of the bytes", Join({soi, Bytes(sof.begin(), sof.begin() + 6)}),
       {{0xC0, 2, false}}},
      {"a length below 2 ends the walk", Join({soi, {0xFF, 0xE0, 0x00, 0x01}, app0}), {}},
      {"the end of the image ends it", Join({soi, {0xFF, 0xD9, 0x00, 0x04}, app0}), {}},
      {"a byte that is no marker ends it", Join({soi, app0, {0x00, 0xE0, 0x00, 0x04}}),
       {{0xE0, 2, true}}},
      {"no JPEG", Join({{0x89, 'P', 'N', 'G'}, app0}), {}},
      {"empty", {}, {}},
  };
  for (const TCase& c : cases) {
    std::vector<TSeen> seen;
    TJpegSegments segments(c.File.data(), c.File.size());
    while (const std::optional<TJpegSegment> s = segments.Next()) {
      // Holds for the cut segment too: its body must be clipped to the bytes given, not taken from
      // the length it claims.
      EXPECT_LE(s->Body + s->BodySize, c.File.size()) << c.Name;
      seen.push_back({s->Marker, s->At, s->Whole()});
    }
    EXPECT_EQ(seen, c.Expected) << c.Name;
  }
}

}  // namespace
}  // namespace glint
