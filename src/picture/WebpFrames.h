#pragma once
// An animated WebP's frames, one after the other, through libwebp's animation decoder: each
// a whole canvas (the frame composed over what it leaves of the one before, as the file's
// blend and dispose say), premultiplied BGRA, with how long it shows. The player asks for
// the next frame when it needs it and starts over for another loop. Portable: the fuzzer
// runs it natively.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/Pixels.h"

namespace glint {

struct TWebpFrame {
  // The whole canvas after this frame.
  TPixels Pixels;
  // How long it shows, in milliseconds (0 as the file says it, which players take as short).
  int DurationMs = 0;
  // Its place in the animation, from 0.
  int Index = 0;
};

class TWebpFrames {
 public:
  // Over the whole file's bytes (kept here). Nothing, with the reason in error, for what is
  // no WebP libwebp can play, or whose canvas (held twice while frames are composed) is
  // beyond pixelBudget. A still WebP opens as one frame.
  static std::unique_ptr<TWebpFrames> Open(std::vector<uint8_t> bytes, uint64_t pixelBudget,
                                           std::string& error);
  ~TWebpFrames();
  TWebpFrames(const TWebpFrames&) = delete;
  TWebpFrames& operator=(const TWebpFrames&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int FrameCount() const { return FFrameCount; }
  // Times the animation plays; 0: for ever.
  int LoopCount() const { return FLoopCount; }
  // The sum of the frames' durations.
  int64_t TotalDurationMs() const { return FTotalMs; }

  // The next frame into frame; false after the last one, or when the file breaks off (Error
  // then says why; the frames before it stand).
  bool Next(TWebpFrame& frame);
  // Back to the first frame.
  void Rewind();
  const std::string& Error() const { return FError; }

 private:
  struct TState;
  explicit TWebpFrames(std::unique_ptr<TState> state);

  std::unique_ptr<TState> FState;
  int FWidth = 0;
  int FHeight = 0;
  int FFrameCount = 0;
  int FLoopCount = 0;
  int64_t FTotalMs = 0;
  int FNext = 0;
  int FLastTimestamp = 0;
  std::string FError;
};

}  // namespace glint
