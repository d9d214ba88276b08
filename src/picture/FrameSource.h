#pragma once
// The frames of an animated picture, one after another, each composed on the whole canvas:
// what an animation player draws from, whichever library reads the file (WIC for a GIF, a
// WebP reader for an animated WebP). Made and used on one thread, the player's.
#include <cstdint>

#include "picture/Pixels.h"

namespace glint {

struct TAnimationFacts {
  // The canvas that every frame is composed on.
  int Width = 0;
  int Height = 0;
  int FrameCount = 0;
  // How many times the frames are played through; 0: for ever.
  int Plays = 1;
  // One pass through every frame, each at its delay as played.
  uint64_t DurationMs = 0;
};

class TFrameSource {
 public:
  virtual ~TFrameSource() = default;
  virtual TAnimationFacts Facts() const = 0;
  // The next frame composed on the canvas (premultiplied BGRA at the canvas's size), valid
  // until the next call, and how long it stays; null after the last frame. Raises
  // EInvalidGraphic for a frame that cannot be decoded, and the codec's faults.
  virtual const TPixels* Next(int& delayMs) = 0;
  // The next frame is the first again.
  virtual void Rewind() = 0;
};

// A frame as the player hands it to the picture view: at the size it is drawn at.
struct TAnimationFrame {
  TPixels Pixels;
  bool HasAlpha = false;
  int DelayMs = 0;
  // Its place in the frames, from 0; Last: the frames start again after it.
  int Index = 0;
  bool Last = false;
};

// A delay as browsers play it: a GIF's "as fast as possible" (10 ms and less) is 100 ms.
inline int PlayedDelay(int delayMs) { return delayMs <= 10 ? 100 : delayMs; }

}  // namespace glint
