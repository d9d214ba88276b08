#pragma once
// An animation played in the picture view. Its frames are decoded and composed beside the
// user-interface thread, a few ahead at most, scaled to the size they are drawn at; the
// clock runs on the user-interface thread and hands each frame in when its time comes. When
// one pass through the frames at that size fits in kKeptBytes, it is kept, and the passes
// after it cost no decode. The clock stops while the window cannot show the frames, and for
// good after the last pass the file asks for; the decoding thread then waits or ends: idle.
// Destroyed (a new highlight), it stops at once; its thread ends by itself without being
// waited for, also inside a codec that never returns.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "picture/FrameSource.h"
#include "picture/PictureFit.h"
#include "platform/gui/Timer.h"

namespace glint {

class TAnimationPlayer {
 public:
  // Frames decoded ahead of the one shown, at most.
  static constexpr size_t kFramesAhead = 3;
  // A pass kept whole at the drawn size, at most.
  static constexpr uint64_t kKeptBytes = 64u << 20;
  // Opens the frames, on the player's thread (COM initialised there).
  using TSourceMaker = std::function<std::unique_ptr<TFrameSource>()>;
  using TOnFrame = std::function<void(std::shared_ptr<const TAnimationFrame> Frame)>;

  // Starts decoding at once; the clock starts with the first frame, which is taken for the
  // one on screen already. size: the size the frames are drawn at. codec and fileName name
  // the decoding thread's step for the watcher.
  TAnimationPlayer(TSourceMaker Maker, TPictureSize Size, const std::wstring& Codec,
                   const std::wstring& FileName);
  ~TAnimationPlayer();
  TAnimationPlayer(const TAnimationPlayer&) = delete;
  TAnimationPlayer& operator=(const TAnimationPlayer&) = delete;

  // Each frame as its time comes, on the user-interface thread.
  TOnFrame OnFrame;
  // Asked at each tick: false stops the clock until Resume.
  std::function<bool()> CanPlay;
  // The clock goes on where it stopped, when it stopped for CanPlay.
  void Resume();

  TPictureSize Size() const { return FSize; }
  // Frames handed to OnFrame so far.
  int FramesShown() const { return FShown; }
  bool Paused() const { return FPaused; }
  // The last pass has been played, or the frames could not be read on.
  bool Ended() const { return FEnded; }
  // Frames decoded so far, the passes kept included: what the playing cost.
  int FramesDecoded() const;

  struct TShared;

 private:
  void Tick();
  void Arm(ULONGLONG ms);
  void Stop();
  std::shared_ptr<const TAnimationFrame> Take();

  std::shared_ptr<TShared> FShared;
  TPictureSize FSize;
  TTimer FTimer;
  ULONGLONG FDue = 0;
  UINT FInterval = 0;
  std::shared_ptr<const TAnimationFrame> FCurrent;
  bool FStarted = false;
  int FShown = 0;
  int FPasses = 0;
  bool FPaused = false;
  bool FEnded = false;
};

}  // namespace glint
