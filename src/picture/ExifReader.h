#pragma once
// What a JPEG's EXIF segment (APP1 "Exif") says about how to show the picture: its
// Orientation tag and where the embedded thumbnail lies. Pure portable code over bytes,
// so that any bytes can be fed to it natively by the fuzzer; it never reads past size.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace glint {

struct TExifFacts {
  // The Orientation tag (1 to 8); 0 when the file has none or an invalid one.
  int Orientation = 0;
  // The embedded JPEG thumbnail: offset from the start of the file, and length; 0 when none
  // lies wholly inside the bytes given.
  size_t ThumbnailOffset = 0;
  size_t ThumbnailLength = 0;
  bool HasExif = false;
  // The picture's size as its frame header (SOF) stores it; 0 when not within the bytes.
  int FrameWidth = 0;
  int FrameHeight = 0;
};

// Reads the header segments of a JPEG file from its first size bytes, up to the image data
// (the EXIF segment is at most 64 KB and comes first, so the first 128 KB are plenty).
TExifFacts ReadJpegExif(const uint8_t* data, size_t size);

// The EXIF orientations, as the tag's values name them.
enum TOrientation : int {
  orNormal = 1,
  orMirrorHorizontal = 2,
  orRotate180 = 3,
  orMirrorVertical = 4,
  orTranspose = 5,   // mirrored horizontally, then rotated 270 degrees clockwise
  orRotate90 = 6,    // rotated 90 degrees clockwise to be shown upright
  orTransverse = 7,  // mirrored horizontally, then rotated 90 degrees clockwise
  orRotate270 = 8,
};

// Whether the orientation swaps width and height.
bool OrientationSwapsSides(int orientation);

// Pixels (32-bit, top row first, no padding) turned so that they show the right way up;
// width and height become the shown sizes. Values outside 2 to 8 leave them as they are.
void ApplyOrientation(std::vector<uint32_t>& pixels, int& width, int& height, int orientation);

}  // namespace glint
