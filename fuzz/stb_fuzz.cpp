// Any bytes as a PSD or PSB, TGA, Radiance HDR or PNM file (the first byte chooses which),
// through our stb_image glue: the size bounded before decoding, reads through our stream, the
// PSD's resources and thumbnail, a PSB as a PSD, the tone mapping and the scaling.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/StbDecoder.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  constexpr glint::TOwnFormat kFormats[] = {glint::TOwnFormat::ofPsd, glint::TOwnFormat::ofTga,
                                            glint::TOwnFormat::ofHdr, glint::TOwnFormat::ofPnm};
  glint::TStbRequest request;
  request.BoxWidth = data[1];
  request.BoxHeight = data[2];
  request.PixelBudget = 4'000'000;
  glint::TMemoryStream stream(std::vector<uint8_t>(data + 3, data + size));
  const glint::TStbPicture picture = glint::DecodeWithStb(stream, kFormats[data[0] % 4], request);
  if (picture.Status == glint::TStbStatus::ssDecoded &&
      picture.Pixels.Data.size() !=
          static_cast<size_t>(picture.Pixels.Width) * picture.Pixels.Height)
    __builtin_trap();
  return 0;
}
