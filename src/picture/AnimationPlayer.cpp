#include "picture/AnimationPlayer.h"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "picture/AreaScale.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"
#include "watch/ForeignCall.h"

namespace glint {

struct TAnimationPlayer::TShared {
  std::mutex Lock;
  std::condition_variable Room;
  std::deque<std::shared_ptr<const TAnimationFrame>> Ahead;
  // The first pass, when it is kept; Complete once it is all there.
  std::vector<std::shared_ptr<const TAnimationFrame>> Kept;
  bool Complete = false;
  // The decoding thread has ended.
  bool Over = false;
  // How many passes the file asks for; 0: for ever.
  int Plays = 0;
  std::atomic<bool> Cancelled{false};
  std::atomic<int> Decoded{0};
};

namespace {

using TShared = TAnimationPlayer::TShared;

// A tick that finds its frame not yet decoded looks again this much later.
constexpr ULONGLONG kWaitMs = 10;

std::shared_ptr<TAnimationFrame> Scaled(const TPixels& canvas, TPictureSize size, int delayMs,
                                        int index) {
  auto frame = std::make_shared<TAnimationFrame>();
  frame->Pixels.Width = size.Width;
  frame->Pixels.Height = size.Height;
  if (size.Width == canvas.Width && size.Height == canvas.Height)
    frame->Pixels.Data = canvas.Data;
  else
    frame->Pixels.Data =
        AreaScale(canvas.Data.data(), canvas.Width, canvas.Height, size.Width, size.Height);
  frame->HasAlpha = std::any_of(frame->Pixels.Data.begin(), frame->Pixels.Data.end(),
                                [](uint32_t p) { return (p >> 24) != 0xFF; });
  frame->DelayMs = delayMs;
  frame->Index = index;
  return frame;
}

// Waits for room ahead of the frame shown; false when cancelled meanwhile.
bool Hand(TShared& shared, std::shared_ptr<TAnimationFrame> frame, bool keep) {
  std::unique_lock<std::mutex> guard(shared.Lock);
  shared.Room.wait(guard, [&shared] {
    return shared.Cancelled || shared.Ahead.size() < TAnimationPlayer::kFramesAhead;
  });
  if (shared.Cancelled) return false;
  if (keep) shared.Kept.push_back(frame);
  shared.Ahead.push_back(std::move(frame));
  return true;
}

// One pass through the frames; a frame is handed in once the next is decoded, so that the
// last one is known as such. False when cancelled. A frame that cannot be decoded ends the
// pass where it is.
bool Pass(TShared& shared, TFrameSource& source, TPictureSize size, bool keep, bool& any) {
  std::shared_ptr<TAnimationFrame> pending;
  for (int index = 0;; ++index) {
    if (shared.Cancelled) return false;
    std::shared_ptr<TAnimationFrame> next;
    try {
      int delay = 0;
      if (const TPixels* canvas = source.Next(delay)) next = Scaled(*canvas, size, delay, index);
    } catch (const Exception&) {
    }
    if (next) ++shared.Decoded;
    if (!next) {
      if (pending) pending->Last = true;
      return !pending || Hand(shared, std::move(pending), keep);
    }
    any = true;
    if (pending && !Hand(shared, std::move(pending), keep)) return false;
    pending = std::move(next);
  }
}

void Produce(const std::shared_ptr<TShared>& shared, const TAnimationPlayer::TSourceMaker& make,
             TPictureSize size) {
  std::unique_ptr<TFrameSource> source;
  try {
    source = make();
  } catch (...) {
    return;
  }
  const TAnimationFacts facts = source->Facts();
  {
    std::lock_guard<std::mutex> guard(shared->Lock);
    shared->Plays = facts.Plays;
  }
  uint64_t bytes = 0;
  const bool keep =
      CheckedMultiply(static_cast<uint64_t>(size.Width) * static_cast<uint64_t>(size.Height) * 4,
                      static_cast<uint64_t>(std::max(facts.FrameCount, 1)), bytes) &&
      bytes <= TAnimationPlayer::kKeptBytes;
  for (int pass = 0;; ++pass) {
    bool any = false;
    if (!Pass(*shared, *source, size, keep && pass == 0, any) || !any) return;
    if (keep) {
      std::lock_guard<std::mutex> guard(shared->Lock);
      shared->Complete = true;
      return;
    }
    if (facts.Plays != 0 && pass + 1 >= facts.Plays) return;
    source->Rewind();
  }
}

}  // namespace

TAnimationPlayer::TAnimationPlayer(TSourceMaker Maker, TPictureSize Size, const std::wstring& Codec,
                                   const std::wstring& FileName)
    : FShared(std::make_shared<TShared>()), FSize(Size), FTimer(nullptr) {
  FTimer.SetEnabled(false);
  FTimer.SetOnTimer([this](TObject*) { Tick(); });
  StartThread([shared = FShared, make = std::move(Maker), Size, Codec, FileName] {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      // What the watcher puts a crash on this thread down to.
      const TThreadStep step(TForeignKind::fkCodec, Codec, FileName);
      try {
        Produce(shared, make, Size);
      } catch (...) {
      }
    }
    {
      std::lock_guard<std::mutex> guard(shared->Lock);
      shared->Over = true;
    }
    if (SUCCEEDED(com)) CoUninitialize();
  });
  Arm(kWaitMs);
}

TAnimationPlayer::~TAnimationPlayer() {
  Stop();
  std::lock_guard<std::mutex> guard(FShared->Lock);
  FShared->Cancelled = true;
  FShared->Ahead.clear();
  FShared->Room.notify_all();
}

int TAnimationPlayer::FramesDecoded() const { return FShared->Decoded.load(); }

// One timer call a frame: each is a round trip to the window system.
void TAnimationPlayer::Arm(ULONGLONG ms) {
  const auto interval = static_cast<UINT>(std::clamp<ULONGLONG>(ms, 1, 60000));
  if (!FTimer.Enabled()) {
    FTimer.SetEnabled(true);
    FTimer.SetInterval(interval);
  } else if (interval != FInterval) {
    FTimer.SetInterval(interval);
  }
  FInterval = interval;
}

void TAnimationPlayer::Stop() { FTimer.SetEnabled(false); }

void TAnimationPlayer::Resume() {
  if (!FPaused || FEnded) return;
  FPaused = false;
  FDue = GetTickCount64();
  Arm(1);
}

// The frame after the one shown: decoded ahead, or from the pass kept.
std::shared_ptr<const TAnimationFrame> TAnimationPlayer::Take() {
  std::lock_guard<std::mutex> guard(FShared->Lock);
  if (!FShared->Ahead.empty()) {
    std::shared_ptr<const TAnimationFrame> frame = std::move(FShared->Ahead.front());
    FShared->Ahead.pop_front();
    FShared->Room.notify_all();
    return frame;
  }
  const auto& kept = FShared->Kept;
  if (!FShared->Complete || kept.empty()) return nullptr;
  const size_t next = FCurrent && !FCurrent->Last ? static_cast<size_t>(FCurrent->Index) + 1 : 0;
  return kept[next < kept.size() ? next : 0];
}

void TAnimationPlayer::Tick() {
  if (FEnded) return Stop();
  if (CanPlay && !CanPlay()) {
    FPaused = true;
    return Stop();
  }
  const ULONGLONG now = GetTickCount64();
  if (FStarted && now < FDue) return Arm(FDue - now);
  std::shared_ptr<const TAnimationFrame> frame = Take();
  if (!frame) {
    bool over = false;
    {
      std::lock_guard<std::mutex> guard(FShared->Lock);
      over = FShared->Over && FShared->Ahead.empty() && !FShared->Complete;
    }
    if (over) {
      FEnded = true;
      return Stop();
    }
    return Arm(kWaitMs);
  }
  // The first frame is on screen already: its time starts now.
  if (FStarted) {
    ++FShown;
    if (OnFrame) OnFrame(frame);
  } else {
    FStarted = true;
    FDue = now;
  }
  FCurrent = frame;
  if (frame->Last) {
    ++FPasses;
    int plays = 0;
    {
      std::lock_guard<std::mutex> guard(FShared->Lock);
      plays = FShared->Plays;
    }
    if (plays != 0 && FPasses >= plays) {
      FEnded = true;
      return Stop();
    }
  }
  // A late frame moves the clock on rather than hurrying the ones after it.
  FDue = std::max<ULONGLONG>(FDue + static_cast<ULONGLONG>(frame->DelayMs), now);
  Arm(FDue - now);
}

}  // namespace glint
