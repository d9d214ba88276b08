// Animations: a GIF's frames composed as its disposals say, its facts, and the player's clock
// (order, delays, kept passes, plays, stopping) over frames of known colours.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/Pump.h"
#include "picture/AnimationPlayer.h"
#include "picture/AnimationSources.h"
#include "picture/GifFrames.h"
#include "picture/PictureFile.h"
#include "picture/WicDecoder.h"
#include "platform/Exceptions.h"
#include "platform/TextConv.h"
#include "platform/gui/Application.h"

namespace glint {
namespace {

using testing::PumpFor;
using testing::PumpUntil;

constexpr uint32_t kRed = 0xFFFF0000, kLime = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000,
                   kClear = 0;

std::wstring File(const char* name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + Utf8ToUtf16(name);
}

class Animation : public ::testing::Test {
 protected:
  // The player's clock runs on the application's loop.
  void SetUp() override {
    FApplication = std::make_unique<TApplication>();
    Application->Initialize();
  }
  void TearDown() override { FApplication.reset(); }

  TComApartment FCom;
  std::unique_ptr<TApplication> FApplication;
};

// dispose.gif: 40 x 30; a red frame (kept), a blue 20 x 15 patch at (10, 5) put back
// afterwards, a lime 10 x 10 square at (0, 0) cleared afterwards, a black pixel at (39, 29).
TEST_F(Animation, GifFramesAreComposedAsTheirDisposalsSay) {
  const std::unique_ptr<TFrameSource> frames = OpenGifFrames(File("dispose.gif"), kPixelBudget);
  const TAnimationFacts facts = frames->Facts();
  EXPECT_EQ(facts.Width, 40);
  EXPECT_EQ(facts.Height, 30);
  EXPECT_EQ(facts.FrameCount, 4);
  EXPECT_EQ(facts.Plays, 2);
  EXPECT_EQ(facts.DurationMs, 400u);
  struct TProbe {
    int X, Y;
    uint32_t Color;
  };
  const std::vector<std::vector<TProbe>> expected = {
      {{0, 0, kRed}, {15, 10, kRed}, {39, 29, kRed}},
      {{15, 10, kBlue}, {5, 3, kRed}, {29, 19, kBlue}, {30, 20, kRed}},
      {{15, 10, kRed}, {5, 3, kLime}, {10, 10, kRed}},
      {{5, 3, kClear}, {9, 9, kClear}, {15, 10, kRed}, {39, 29, kBlack}},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < expected.size(); ++i) {
      int delay = 0;
      const TPixels* canvas = frames->Next(delay);
      ASSERT_NE(canvas, nullptr) << i;
      EXPECT_EQ(delay, 100) << i;
      for (const TProbe& p : expected[i])
        EXPECT_EQ(canvas->Data[static_cast<size_t>(p.Y) * 40 + p.X], p.Color)
            << "frame " << i << " at " << p.X << "," << p.Y << " pass " << pass;
    }
    int delay = 0;
    EXPECT_EQ(frames->Next(delay), nullptr);
    frames->Rewind();
  }
}

TEST_F(Animation, FactsTellPlaysAndDurationAndTheFirstFrameDecodesAsBefore) {
  struct TCase {
    const char* Name;
    int Frames, Plays;
    uint64_t DurationMs;
  };
  // anim.gif loops for ever (200 + 3 x 50 ms); once.gif has no loop extension.
  const TCase cases[] = {
      {"anim.gif", 4, 0, 350}, {"once.gif", 2, 1, 200}, {"dispose.gif", 4, 2, 400}};
  for (const TCase& c : cases) {
    TDecodeOptions options;
    options.BoxWidth = options.BoxHeight = 1000;
    const auto factory = CreateImagingFactory();
    TPictureFile file(File(c.Name), nullptr);
    const TDecodedPicture decoded = file.Decode(factory.Get(), options);
    EXPECT_TRUE(decoded.Info.Animated) << c.Name;
    EXPECT_EQ(decoded.Info.FrameCount, static_cast<UINT>(c.Frames)) << c.Name;
    EXPECT_EQ(decoded.Info.Plays, c.Plays) << c.Name;
    EXPECT_EQ(decoded.Info.DurationMs, c.DurationMs) << c.Name;
    EXPECT_FALSE(decoded.Pixels.Data.empty()) << c.Name;
  }
  // A still GIF is no animation.
  TDecodeOptions options;
  options.BoxWidth = options.BoxHeight = 100;
  const auto factory = CreateImagingFactory();
  TPictureFile still(File("still.gif"), nullptr);
  EXPECT_FALSE(still.Decode(factory.Get(), options).Info.Animated);
}

TEST_F(Animation, AnAnimatedWebpGivesItsFramesAndFactsThroughTheSameInterface) {
  const std::unique_ptr<TFrameSource> frames = OpenWebpFrames(File("anim.webp"), kPixelBudget);
  const TAnimationFacts facts = frames->Facts();
  EXPECT_EQ(facts.Width, 120);
  EXPECT_EQ(facts.Height, 80);
  EXPECT_EQ(facts.FrameCount, 4);
  EXPECT_EQ(facts.Plays, 0);
  EXPECT_EQ(facts.DurationMs, 350u);
  const uint32_t yellow = 0xFFFFFF00;
  const std::vector<std::pair<uint32_t, int>> expected = {
      {kRed, 200}, {kLime, 50}, {kBlue, 50}, {yellow, 50}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [colour, delayMs] : expected) {
      int delay = 0;
      const TPixels* canvas = frames->Next(delay);
      ASSERT_NE(canvas, nullptr);
      EXPECT_EQ(canvas->Data[static_cast<size_t>(40) * 120 + 60], colour);
      EXPECT_EQ(delay, delayMs);
    }
    int delay = 0;
    EXPECT_EQ(frames->Next(delay), nullptr);
    frames->Rewind();
  }
  EXPECT_THROW(OpenWebpFrames(File("anim.gif"), kPixelBudget), Exception);
}

TEST_F(Animation, WhatIsNoGifOrCutShortRaisesOrEndsTheFramesEarly) {
  EXPECT_THROW(OpenGifFrames(File("solid.png"), kPixelBudget), Exception);
  EXPECT_THROW(OpenGifFrames(File("no-such.gif"), kPixelBudget), Exception);
  // Cut in its third frame: the frames before it, then an error or the end, never a crash.
  std::unique_ptr<TFrameSource> frames;
  try {
    frames = OpenGifFrames(File("anim-cut.gif"), kPixelBudget);
  } catch (const Exception&) {
    return;  // a decoder that reads every frame as it opens rejects it whole: fine too
  }
  int shown = 0;
  try {
    int delay = 0;
    while (frames->Next(delay) && shown < 10) ++shown;
  } catch (const Exception&) {
  }
  EXPECT_LT(shown, 4);
}

// Frames of one colour each, Index + 1 in every channel, counted as they are decoded; a
// frame at failAt raises.
class TColourFrames : public TFrameSource {
 public:
  TColourFrames(int count, int plays, int delayMs, int size, std::atomic<int>* decoded,
                int failAt = -1)
      : FCount(count), FPlays(plays), FDelay(delayMs), FDecoded(decoded), FFailAt(failAt) {
    FCanvas.Width = FCanvas.Height = size;
    FCanvas.Data.resize(static_cast<size_t>(size) * size);
  }
  TAnimationFacts Facts() const override {
    return {FCanvas.Width, FCanvas.Height, FCount, FPlays, uint64_t(FCount) * FDelay};
  }
  const TPixels* Next(int& delayMs) override {
    if (FIndex >= FCount) return nullptr;
    if (FIndex == FFailAt) throw EInvalidGraphic(L"broken frame");
    ++*FDecoded;
    const uint32_t v = static_cast<uint32_t>(FIndex + 1);
    std::fill(FCanvas.Data.begin(), FCanvas.Data.end(), 0xFF000000u | v | (v << 8) | (v << 16));
    ++FIndex;
    delayMs = FDelay;
    return &FCanvas;
  }
  void Rewind() override { FIndex = 0; }

 private:
  int FCount, FPlays, FDelay;
  std::atomic<int>* FDecoded;
  int FFailAt;
  int FIndex = 0;
  TPixels FCanvas;
};

// The frames the player handed in, by their colour.
struct TWatch {
  std::vector<int> Indices;
  std::shared_ptr<std::atomic<int>> Decoded = std::make_shared<std::atomic<int>>(0);
};

std::unique_ptr<TAnimationPlayer> Play(TWatch& watch, int count, int plays, int delayMs, int size,
                                       int failAt = -1) {
  auto decoded = watch.Decoded;
  auto player = std::make_unique<TAnimationPlayer>(
      [=] {
        return std::make_unique<TColourFrames>(count, plays, delayMs, size, decoded.get(), failAt);
      },
      TPictureSize{size, size}, L"test", L"test");
  player->OnFrame = [&watch](std::shared_ptr<const TAnimationFrame> frame) {
    EXPECT_EQ(frame->Pixels.Data.front() & 0xFF, static_cast<uint32_t>(frame->Index + 1));
    watch.Indices.push_back(frame->Index);
  };
  return player;
}

TEST_F(Animation, ThePlayerShowsTheFramesInOrderAndKeepsASmallPass) {
  struct TCase {
    const char* Name;
    int Size;  // 2000 x 2000 x 5 frames is more than a kept pass may hold
    bool Kept;
  };
  for (const TCase c : {TCase{"kept", 16, true}, TCase{"decoded again", 2000, false}}) {
    TWatch watch;
    const auto player = Play(watch, 5, 0, 20, c.Size);
    ASSERT_TRUE(PumpUntil([&] { return watch.Indices.size() >= 14; }, 20000)) << c.Name;
    // Frame 0 was on screen as the player started; then 1, 2, 3, 4, 0, 1, ...
    for (size_t i = 0; i < watch.Indices.size(); ++i)
      EXPECT_EQ(watch.Indices[i], static_cast<int>((i + 1) % 5)) << c.Name << " " << i;
    if (c.Kept)
      EXPECT_EQ(watch.Decoded->load(), 5) << c.Name;
    else
      EXPECT_GT(watch.Decoded->load(), 5) << c.Name;
    // Decoded a few frames ahead at most.
    EXPECT_LE(watch.Decoded->load(),
              static_cast<int>(watch.Indices.size() + 1 + TAnimationPlayer::kFramesAhead + 1))
        << c.Name;
  }
}

TEST_F(Animation, DelaysSpaceTheFramesAndThePlaysEndIt) {
  // 3 frames of 100 ms, played twice: 5 frames handed in (the first is on screen already),
  // over about half a second.
  TWatch watch;
  const ULONGLONG start = GetTickCount64();
  const auto player = Play(watch, 3, 2, 100, 8);
  ASSERT_TRUE(PumpUntil([&] { return player->Ended(); }, 10000));
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_EQ(watch.Indices, (std::vector<int>{1, 2, 0, 1, 2}));
  EXPECT_GE(took, 450u);
  EXPECT_LT(took, 5000u);
  PumpFor(300);
  EXPECT_EQ(watch.Indices.size(), 5u);
}

TEST_F(Animation, ABrokenFrameEndsThePassWithTheFramesBeforeIt) {
  TWatch watch;
  const auto player = Play(watch, 6, 0, 10, 8, 3);
  ASSERT_TRUE(PumpUntil([&] { return watch.Indices.size() >= 8; }, 10000));
  EXPECT_EQ(watch.Indices, (std::vector<int>{1, 2, 0, 1, 2, 0, 1, 2}));
}

TEST_F(Animation, TheClockStopsWhileItCannotPlayAndGoesOnWhenResumed) {
  TWatch watch;
  bool canPlay = true;
  const auto player = Play(watch, 4, 0, 20, 8);
  player->CanPlay = [&canPlay] { return canPlay; };
  ASSERT_TRUE(PumpUntil([&] { return watch.Indices.size() >= 3; }, 10000));
  canPlay = false;
  ASSERT_TRUE(PumpUntil([&] { return player->Paused(); }, 2000));
  const size_t stopped = watch.Indices.size();
  PumpFor(300);
  EXPECT_EQ(watch.Indices.size(), stopped);
  canPlay = true;
  player->Resume();
  EXPECT_TRUE(PumpUntil([&] { return watch.Indices.size() >= stopped + 3; }, 10000));
  EXPECT_FALSE(player->Paused());
}

size_t ThreadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

TEST_F(Animation, PlayersDestroyedMidwayLeaveNoThreadBehind) {
  const size_t before = ThreadsOfThisProcess();
  // Large frames decoded again each pass: each thread waits for room when it is destroyed.
  for (int i = 0; i < 20; ++i) {
    TWatch watch;
    auto player = Play(watch, 5, 0, 5, 600);
    PumpFor(20);
    player.reset();
    PumpFor(5);
    const size_t shown = watch.Indices.size();
    PumpFor(20);
    EXPECT_EQ(watch.Indices.size(), shown);
  }
  EXPECT_TRUE(PumpUntil([before] { return ThreadsOfThisProcess() <= before + 1; }, 5000))
      << before << " -> " << ThreadsOfThisProcess();
}

}  // namespace
}  // namespace glint
