#pragma once
// WebP pictures decoded by libwebp at the size they are drawn at: a lossy picture goes
// through libwebp's own scaling decoder (no row of the whole size is kept); a lossless one
// is decoded whole by libwebp, which keeps it all anyway, and scaled down as it comes. The
// file is fed to libwebp's incremental decoder a piece at a time, between which a cancel is
// seen; a file cut short shows the rows it holds. An animation shows its first frame here
// (WebpFrames.h plays it). Portable: the fuzzer runs it natively.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/PictureFit.h"
#include "picture/Pixels.h"
#include "platform/Stream.h"

namespace glint {

// Whether the bytes start a WebP file (RIFF....WEBP).
bool IsWebp(const uint8_t* head, size_t size);

enum class TWebpStatus {
  wsDecoded,    // Pixels hold the picture (empty when the box has no area)
  wsNotWebp,    // the bytes do not start a WebP file
  wsRejected,   // libwebp refused it (Message says why)
  wsTooLarge,   // beyond the pixel budget
  wsCancelled,  // the cancel flag was seen
};

struct TWebpRequest {
  int BoxWidth = 0;
  int BoxHeight = 0;
  // Pixels held at most: the drawn size for a lossy still, the whole picture for what
  // libwebp keeps whole (a lossless picture, an animation's canvas).
  uint64_t PixelBudget = 150'000'000;
  // Checked between the pieces fed to libwebp.
  const std::atomic<bool>* Cancelled = nullptr;
  // Counted up after each piece.
  std::atomic<uint64_t>* Progress = nullptr;
};

struct TWebpPicture {
  TWebpStatus Status = TWebpStatus::wsRejected;
  // The picture's (or the animation's canvas's) size; 0 until the header is read.
  int Width = 0;
  int Height = 0;
  bool HasAlpha = false;
  bool Lossless = false;
  bool Animated = false;
  int Frames = 1;
  // An animation's plays (0: for ever) and the sum of its frames' durations.
  int Plays = 1;
  int64_t DurationMs = 0;
  // The size libwebp decoded at (Scaled: its scaling decoder made it), before our own
  // scaling to Drawn.
  TPictureSize Decoded;
  bool Scaled = false;
  TPictureSize Drawn;
  // Drawn pixels, premultiplied BGRA.
  TPixels Pixels;
  // Why libwebp refused it, or what it decoded anyway ("cut short").
  std::string Message;
};

// Bytes fed to libwebp at a time: about a millisecond of decoding.
inline constexpr size_t kWebpPieceBytes = 32u << 10;

// Decodes the WebP file that stream holds from its current position. Raises only what the
// stream raises.
TWebpPicture DecodeWebp(TStream& stream, const TWebpRequest& request);

}  // namespace glint
