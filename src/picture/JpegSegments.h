#pragma once
// The header segments of a JPEG file, walked over its first bytes: each is FF, its marker,
// and a big-endian length that counts itself, up to the image data (start of scan). The one
// walker that the EXIF reader, the metadata check and the header handed to WIC share.
// Portable and bounded: it never reads past the bytes given, and every step moves on.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace glint {

inline constexpr uint8_t kJpegStartOfScan = 0xDA;
inline constexpr uint8_t kJpegEndOfImage = 0xD9;
inline constexpr uint8_t kJpegApp1 = 0xE1;

struct TJpegSegment {
  uint8_t Marker = 0;
  size_t At = 0;        // of its FF
  size_t Length = 0;    // as stored: the body and the two length bytes
  size_t Body = 0;      // where the body starts
  size_t BodySize = 0;  // of the body within the bytes given: short when they cut it
  bool Whole() const { return BodySize + 2 == Length; }
  size_t End() const { return At + 2 + Length; }
};

// Start of frame (C0 to CF but for DHT, JPG and DAC): precision, height, width follow.
bool IsStartOfFrame(uint8_t marker);

class TJpegSegments {
 public:
  // Nothing is walked unless the bytes start a JPEG.
  TJpegSegments(const uint8_t* data, size_t size);
  // The next segment; the start of scan is the last one. Nothing at the end of the header,
  // of the bytes given, or at a segment that cannot be one.
  std::optional<TJpegSegment> Next();

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FAt;
  bool FDone;
};

}  // namespace glint
