/*
 * Finds how a JPEG is to be shown and turns its pixels to match. ReadJpegExif walks the header
 * segments, passes the first EXIF segment to ReadTiff and stops at the frame header, whose size it
 * records. ReadTiff takes the orientation from the first IFD and the thumbnail's place from the
 * second. ApplyOrientation works apart from these, on pixels already decoded.
 */
#include "picture/ExifReader.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "picture/JpegSegments.h"

namespace glint {
namespace {

constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagThumbnailOffset = 513;  // JPEGInterchangeFormat
constexpr uint16_t kTagThumbnailLength = 514;  // JPEGInterchangeFormatLength
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
// IFD entries read at most: a broken count must not make a long walk.
constexpr uint32_t kMaxEntries = 1000;

// The TIFF structure inside the segment, in its own byte order; every read checks bounds.
class TTiffView {
 public:
  TTiffView(const uint8_t* data, size_t size, bool littleEndian)
      : FData(data), FSize(size), FLittle(littleEndian) {}

  bool U16(size_t at, uint16_t& value) const {
    // The position is compared with the size first, so that the subtraction cannot wrap, however
    // large an offset the file gives.
    if (at > FSize || FSize - at < 2) return false;
    value = FLittle ? static_cast<uint16_t>(FData[at] | FData[at + 1] << 8)
                    : static_cast<uint16_t>(FData[at] << 8 | FData[at + 1]);
    return true;
  }
  bool U32(size_t at, uint32_t& value) const {
    uint16_t a = 0, b = 0;
    if (!U16(at, a) || !U16(at + 2, b)) return false;
    value = FLittle ? (static_cast<uint32_t>(b) << 16 | a) : (static_cast<uint32_t>(a) << 16 | b);
    return true;
  }
  // A SHORT or LONG entry's first value.
  bool EntryValue(size_t entry, uint32_t& value) const {
    // An entry has its tag at 0, its type at 2, its count at 4 and its value at 8. A SHORT fills
    // the first two value bytes in either byte order; read as a LONG, a big-endian 6 would come
    // out as 6 << 16.
    uint16_t type = 0;
    if (!U16(entry + 2, type)) return false;
    if (type == kTypeShort) {
      uint16_t v = 0;
      if (!U16(entry + 8, v)) return false;
      value = v;
      return true;
    }
    return type == kTypeLong && U32(entry + 8, value);
  }

  template <typename F>
  void ForEachEntry(uint32_t ifdOffset, F&& visit) const {
    uint16_t count = 0;
    if (!U16(ifdOffset, count)) return;
    const uint32_t n = std::min<uint32_t>(count, kMaxEntries);
    for (uint32_t i = 0; i < n; ++i) {
      // Entries of 12 bytes follow the two-byte count: with the IFD at 8, entry 1 starts at 8 + 2
      // + 12 = 22.
      const size_t entry = static_cast<size_t>(ifdOffset) + 2 + 12 * static_cast<size_t>(i);
      uint16_t tag = 0;
      if (!U16(entry, tag)) return;
      visit(tag, entry);
    }
  }
  // The offset of the IFD after the one at ifdOffset; 0 when none.
  uint32_t NextIfd(uint32_t ifdOffset) const {
    uint16_t count = 0;
    uint32_t next = 0;
    // Goes by the full count, not by kMaxEntries, because the link lies behind all the entries,
    // visited or not: an IFD at 8 with 2 entries has it at 8 + 2 + 24 = 34.
    if (!U16(ifdOffset, count) ||
        !U32(static_cast<size_t>(ifdOffset) + 2 + 12 * static_cast<size_t>(count), next))
      return 0;
    return next;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  bool FLittle;
};

// The segment's TIFF structure at tiff (size bytes), which lies at tiffInFile in the file.
void ReadTiff(const uint8_t* tiff, size_t size, size_t tiffInFile, size_t fileSize,
              TExifFacts& facts) {
  // The header takes 8 bytes: the byte order mark, the number 42 and the offset of the first IFD.
  if (size < 8) return;
  bool little = false;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    little = true;
  else if (!(tiff[0] == 'M' && tiff[1] == 'M'))
    return;
  const TTiffView view(tiff, size, little);
  uint16_t magic = 0;
  uint32_t ifd0 = 0;
  if (!view.U16(2, magic) || magic != 42 || !view.U32(4, ifd0)) return;
  view.ForEachEntry(ifd0, [&](uint16_t tag, size_t entry) {
    uint32_t value = 0;
    // A value outside 1 to 8 leaves Orientation as it was; of several valid entries the last one
    // counts.
    if (tag == kTagOrientation && view.EntryValue(entry, value) && value >= 1 && value <= 8)
      facts.Orientation = static_cast<int>(value);
  });
  // IFD1 describes the thumbnail; one that points back to IFD0 is ignored.
  const uint32_t ifd1 = view.NextIfd(ifd0);
  if (ifd1 == 0 || ifd1 == ifd0) return;
  uint32_t offset = 0, length = 0;
  view.ForEachEntry(ifd1, [&](uint16_t tag, size_t entry) {
    // The results need no check: a failed read leaves the 0 in place, and the test below refuses
    // 0.
    if (tag == kTagThumbnailOffset) view.EntryValue(entry, offset);
    if (tag == kTagThumbnailLength) view.EntryValue(entry, length);
  });
  // Offsets count from the TIFF header. In a structure of 1000 bytes, offset 900 allows a length
  // of 100 but not 101.
  if (offset == 0 || length == 0 || offset > size || size - offset < length) return;
  // From a place in the TIFF structure to one in the file: a structure at 12 and an offset of 500
  // give 512.
  const size_t inFile = tiffInFile + offset;
  if (inFile > fileSize || fileSize - inFile < length) return;
  facts.ThumbnailOffset = inFile;
  facts.ThumbnailLength = length;
}

}  // namespace

TExifFacts ReadJpegExif(const uint8_t* data, size_t size) {
  static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  TExifFacts facts;
  TJpegSegments segments(data, size);
  while (const std::optional<TJpegSegment> segment = segments.Next()) {
    const uint8_t* body = data + segment->Body;
    if (segment->Marker == kJpegApp1 && !facts.HasExif && segment->BodySize >= sizeof kExif &&
        std::equal(std::begin(kExif), std::end(kExif), body)) {
      facts.HasExif = true;
      const size_t tiff = segment->Body + sizeof kExif;
      ReadTiff(data + tiff, segment->BodySize - sizeof kExif, tiff, size, facts);
    }
    if (IsStartOfFrame(segment->Marker) && segment->BodySize >= 5) {
      // The body starts with one byte of sample precision, then height and width, high byte first
      // whatever the EXIF byte order is: 04 38 is 1080.
      facts.FrameHeight = body[1] << 8 | body[2];
      facts.FrameWidth = body[3] << 8 | body[4];
      break;
    }
  }
  return facts;
}

bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

void ApplyOrientation(std::vector<uint32_t>& pixels, int& width, int& height, int orientation) {
  if (orientation < 2 || orientation > 8 || width <= 0 || height <= 0 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    return;
  const int w = width, h = height;
  const bool swap = OrientationSwapsSides(orientation);
  const int outW = swap ? h : w, outH = swap ? w : h;
  // A second buffer is needed, because a pixel may land on a place whose own pixel has not been
  // read yet.
  std::vector<uint32_t> out(pixels.size());
  // For each source pixel (x, y), where it lands in the shown picture.
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = pixels.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      int tx = x, ty = y;
      switch (orientation) {
        case orMirrorHorizontal:
          tx = w - 1 - x;
          break;
        case orRotate180:
          tx = w - 1 - x;
          ty = h - 1 - y;
          break;
        case orMirrorVertical:
          ty = h - 1 - y;
          break;
        case orTranspose:
          tx = y;
          ty = x;
          break;
        case orRotate90:
          // The source's left column becomes the top row, read from the bottom up. In a picture 3
          // wide and 2 high, (0, 1) goes to (0, 0) and (0, 0) goes to (1, 0).
          tx = h - 1 - y;
          ty = x;
          break;
        case orTransverse:
          tx = h - 1 - y;
          ty = w - 1 - x;
          break;
        case orRotate270:
          tx = y;
          ty = w - 1 - x;
          break;
        default:
          break;
      }
      // The row length here is the turned picture's, which is the old height when the sides are
      // swapped.
      out[static_cast<size_t>(ty) * outW + tx] = row[x];
    }
  }
  pixels = std::move(out);
  width = outW;
  height = outH;
}

}  // namespace glint
