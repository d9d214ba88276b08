// Any bytes as a WebP file, decoded by our libwebp glue for a box (the first two bytes), and
// played through the animation reader: headers, the incremental feed, a file cut anywhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/WebpDecoder.h"
#include "picture/WebpFrames.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  glint::TWebpRequest request;
  request.BoxWidth = data[0];
  request.BoxHeight = data[1];
  request.PixelBudget = 4'000'000;
  std::vector<uint8_t> bytes(data + 2, data + size);
  glint::TMemoryStream stream(bytes);
  const glint::TWebpPicture picture = glint::DecodeWebp(stream, request);
  if (picture.Status == glint::TWebpStatus::wsDecoded &&
      picture.Pixels.Data.size() !=
          static_cast<size_t>(picture.Pixels.Width) * picture.Pixels.Height)
    __builtin_trap();
  std::string error;
  if (auto frames = glint::TWebpFrames::Open(std::move(bytes), 4'000'000, error)) {
    glint::TWebpFrame frame;
    for (int i = 0; i < 8 && frames->Next(frame); ++i) {
    }
  }
  return 0;
}
