#pragma once
// JPEG pictures decoded by libjpeg-turbo at the size they are drawn at: the 8x8 blocks are
// decoded straight to M/8 of the stored size (the smallest M whose result still covers the
// drawn size), and the rows are area-averaged to the exact drawn size as they come, in
// batches between which a cancel is seen; a progressive picture's coefficient pass sees it
// through libjpeg's progress monitor. A file cut short shows what it holds, as browsers
// show it. Portable: the fuzzer runs it natively.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/PictureFit.h"
#include "picture/Pixels.h"
#include "platform/Stream.h"

namespace glint {

// How a picture is decoded for a box.
struct TJpegScale {
  // Decoded at Numerator/8 of the stored size...
  int Numerator = 8;
  // ...which gives this size, as stored...
  TPictureSize Decoded;
  // ...then area-averaged to the size it is drawn at, as shown (turned by the orientation).
  TPictureSize Drawn;
  bool operator==(const TJpegScale&) const = default;
};

// width x height: the picture as stored; orientation: its EXIF orientation (1 to 8, 0 for
// none); box: the client area it is drawn into. A box with no area draws nothing: Drawn is
// empty and nothing need be decoded.
TJpegScale ChooseJpegScale(int width, int height, int orientation, int boxWidth, int boxHeight);

enum class TJpegColor { jcGray, jcYCbCr, jcRgb, jcCmyk, jcYcck, jcOther };

enum class TJpegStatus {
  jsDecoded,    // Pixels hold the picture (empty when the box has no area)
  jsNotJpeg,    // the bytes do not start a JPEG
  jsRejected,   // libjpeg stopped with an error (Message says which)
  jsTooLarge,   // beyond the pixel budget at the scale it would be decoded at
  jsCancelled,  // the cancel flag was seen
};

struct TJpegRequest {
  int BoxWidth = 0;
  int BoxHeight = 0;
  int Orientation = 1;
  // Pixels decoded (at the scale chosen) at most.
  uint64_t PixelBudget = 150'000'000;
  // libjpeg's working memory at most: a progressive picture keeps every coefficient.
  size_t MemoryLimit = size_t{1} << 30;
  // Checked between batches of rows and by libjpeg's progress monitor.
  const std::atomic<bool>* Cancelled = nullptr;
  // Counted up after each batch of rows and at each call of the progress monitor.
  std::atomic<uint64_t>* Progress = nullptr;
  // Called after each batch of rows, with the rows decoded so far.
  void (*BatchDone)(void* context, int rows) = nullptr;
  void* Context = nullptr;
};

struct TJpegPicture {
  TJpegStatus Status = TJpegStatus::jsRejected;
  // The picture as stored (0 until the header is read).
  int Width = 0;
  int Height = 0;
  int Components = 0;
  bool Progressive = false;
  TJpegColor Color = TJpegColor::jcOther;
  TJpegScale Scale;
  // Scale.Drawn pixels, turned the right way up, opaque.
  TPixels Pixels;
  // libjpeg's error, or its first warning (a file cut short: "Premature end of JPEG file").
  std::string Message;
  int Warnings = 0;
};

// Rows decoded between two looks at the cancel flag: about 1 to 3 ms of work.
inline constexpr int kJpegBatchRows = 16;

// Decodes the JPEG that stream holds from its current position. Raises only what the
// stream raises before libjpeg starts; every later error is a status.
TJpegPicture DecodeJpeg(TStream& stream, const TJpegRequest& request);

}  // namespace glint
