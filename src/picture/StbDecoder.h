#pragma once
// Pictures that stb_image decodes for us where WIC declines them: PSD and PSB (the
// composite image that Photoshop stores, 8 or 16 bits a channel), TGA, Radiance HDR
// (tone-mapped to 8 bits) and binary PNM. stb_image decodes a picture whole, in one call:
// its size is bounded before (it holds up to 16 bytes a pixel, so a quarter of the budget's
// pixels), and it reads through our stream, which counts its reads as progress and ends
// early for a cancel. The pixels are then scaled to the drawn size. A PSD without a
// composite, or whose composite cannot be shown, shows its embedded thumbnail instead.
// Portable: the fuzzer runs it natively.
#include <atomic>
#include <cstdint>
#include <string>

#include "picture/OwnFormats.h"
#include "picture/PictureFit.h"
#include "picture/Pixels.h"
#include "platform/Stream.h"

namespace glint {

enum class TStbStatus { ssDecoded, ssRejected, ssTooLarge, ssCancelled };

struct TStbRequest {
  int BoxWidth = 0;
  int BoxHeight = 0;
  uint64_t PixelBudget = 150'000'000;
  const std::atomic<bool>* Cancelled = nullptr;
  std::atomic<uint64_t>* Progress = nullptr;
};

struct TStbPicture {
  TStbStatus Status = TStbStatus::ssRejected;
  // The picture's size and what it stores (from its header); 0 until read.
  int Width = 0;
  int Height = 0;
  int Channels = 0;
  int BitsPerChannel = 0;
  bool HasAlpha = false;
  // Drawn pixels, premultiplied BGRA.
  TPixels Pixels;
  // A PSD's embedded thumbnail is what Pixels show; Message says why.
  bool Thumbnail = false;
  // The thumbnail's own size, when it is shown.
  TPictureSize ThumbnailSize;
  // Why stb_image refused the file, or why the thumbnail is shown.
  std::string Message;
};

// Decodes the file that stream holds, from its start, as format (one of stb_image's).
TStbPicture DecodeWithStb(TStream& stream, TOwnFormat format, const TStbRequest& request);

}  // namespace glint
