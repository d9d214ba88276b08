// Any bytes as the start of a JPEG file: the EXIF reader must never read outside them, and
// what it reports must lie inside them; the orientation it finds turns any picture whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/ExifReader.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly size bytes, so that AddressSanitizer sees any read past the end.
  const std::vector<uint8_t> bytes(data, data + size);
  const glint::TExifFacts facts = glint::ReadJpegExif(bytes.data(), bytes.size());
  Check(facts.Orientation >= 0 && facts.Orientation <= 8);
  Check(facts.ThumbnailLength == 0 ||
        (facts.ThumbnailOffset <= size && size - facts.ThumbnailOffset >= facts.ThumbnailLength));
  Check(facts.FrameWidth >= 0 && facts.FrameWidth <= 0xFFFF);
  if (facts.Orientation > 1) {
    int width = 3, height = 2;
    std::vector<uint32_t> pixels = {1, 2, 3, 4, 5, 6};
    glint::ApplyOrientation(pixels, width, height, facts.Orientation);
    Check(width * height == 6 && pixels.size() == 6);
    uint32_t sum = 0;
    for (uint32_t p : pixels) sum += p;
    Check(sum == 21);
  }
  return 0;
}
