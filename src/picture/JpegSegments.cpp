/*
 * Steps through a JPEG's segments from just after the start marker, one a call, ending for good at
 * start of scan or the first malformed header.
 */
#include "picture/JpegSegments.h"

#include <algorithm>

namespace glint {

bool IsStartOfFrame(uint8_t marker) {
  // These three in the range are Huffman tables, a reserved code and arithmetic conditioning.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

TJpegSegments::TJpegSegments(const uint8_t* data, size_t size)
    : FData(data),
      FSize(size),
      FAt(2),
      FDone(!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {}

std::optional<TJpegSegment> TJpegSegments::Next() {
  while (!FDone) {
    if (FAt + 4 > FSize || FData[FAt] != 0xFF) break;
    const uint8_t marker = FData[FAt + 1];
    if (marker == 0xFF) {  // a fill byte before the marker
      ++FAt;
      continue;
    }
    TJpegSegment segment;
    segment.Marker = marker;
    segment.At = FAt;
    segment.Length = static_cast<size_t>(FData[FAt + 2]) << 8 | FData[FAt + 3];
    if (marker == kJpegEndOfImage || segment.Length < 2) break;
    segment.Body = FAt + 4;
    // Length counts its own two bytes; cut-short data shortens only BodySize: Length 100 with 50
    // bytes left gives 50, not 98.
    segment.BodySize = std::min(segment.Length - 2, FSize - segment.Body);
    FAt = segment.End();
    FDone = marker == kJpegStartOfScan;
    return segment;
  }
  FDone = true;
  return std::nullopt;
}

}  // namespace glint
