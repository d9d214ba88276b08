// An animated GIF and WebP in the main window beside a host stand-in: its frames on screen in order
// and for their delays, read from a capture of the window; a new highlight or a minimised window
// stops the clock; Image Info tells the animation; nothing piles up over many updates.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "info/ImageInfoRows.h"
#include "lister/WlxTestSupport.h"
#include "picture/PictureFit.h"
#include "platform/TextConv.h"

namespace glint::testing {
namespace {

std::wstring Picture(const char* name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + Utf8ToUtf16(name);
}

// anim.gif's frames, in their order: red for 200 ms, then lime, blue and yellow for 50 ms.
const COLORREF kFrames[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};

int FrameOf(COLORREF c) {
  for (int i = 0; i < 4; ++i)
    if (c == kFrames[i]) return i;
  return -1;
}

class AnimationView : public TMainFormFixture {
 protected:
  void SetUp() override {
    TMainFormFixture::SetUp();
    StartHost();
  }
  void Highlight(const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
    PumpUntil([] { return !frmMain->PicturePending(); }, 10000);
  }
  // The colour at the middle of the picture, as the window shows it.
  static COLORREF Middle() {
    const HWND box = frmMain->pbxPicture.Handle();
    RECT client;
    GetClientRect(box, &client);
    return TWindowCapture(frmMain->Handle()).At(box, client.right / 2, client.bottom / 2);
  }
  // The frame shown at each sample over ms milliseconds (-1: none of anim.gif's).
  static std::vector<int> Samples(DWORD ms) {
    std::vector<int> frames;
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
      PumpFor(5);
      frames.push_back(FrameOf(Middle()));
    }
    return frames;
  }
};

size_t Threads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

TEST_F(AnimationView, TheFramesShowInOrderForTheirDelaysAndImageInfoTellsTheAnimation) {
  frmMain->actViewImageInfo.Execute();
  // The same frames as a GIF (WIC) and as an animated WebP (libwebp).
  for (const char* name : {"anim.gif", "anim.webp"}) {
    SCOPED_TRACE(name);
    Highlight(Picture(name));
    ASSERT_NE(frmMain->Animation(), nullptr);
    const std::vector<int> samples = Samples(2500);
    // Each change of colour moves on to the next frame (a sample may miss a short one).
    int changes = 0, nextOnly = 0;
    std::vector<int> seen(4, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_NE(samples[i], -1) << "sample " << i;
      ++seen[static_cast<size_t>(samples[i])];
      if (i == 0 || samples[i] == samples[i - 1]) continue;
      const int step = (samples[i] - samples[i - 1] + 4) % 4;
      EXPECT_TRUE(step == 1 || step == 2) << "from " << samples[i - 1] << " to " << samples[i];
      ++changes;
      if (step == 1) ++nextOnly;
    }
    EXPECT_GE(changes, 8);
    EXPECT_GE(nextOnly * 4, changes * 3);
    // Red stays four times as long as each of the others.
    EXPECT_GT(seen[0], seen[1] * 2);
    EXPECT_GT(seen[0], seen[2] * 2);
    // About 28 frames in 2.5 s; counted, with room for a slow machine.
    EXPECT_GE(frmMain->Animation()->FramesShown(), 8);
    EXPECT_LE(frmMain->Animation()->FramesShown(), 40);
    const TRows rows = ImageInfoRows(TfrmImageInfo::igPicture);
    auto value = [&rows](const wchar_t* label) {
      for (const auto& [caption, text] : rows)
        if (caption == label) return text;
      return std::wstring(L"(none)");
    };
    EXPECT_EQ(value(L"Frames"), L"4");
    EXPECT_EQ(value(L"Plays"), L"For ever");
    EXPECT_EQ(value(L"Duration"), L"0.35 s per pass");
  }
}

TEST_F(AnimationView, ANewHighlightStopsItAndAStillPictureStaysStill) {
  Highlight(Picture("anim.gif"));
  ASSERT_TRUE(PumpUntil([] { return frmMain->Animation()->FramesShown() >= 2; }, 5000));
  Highlight(Picture("solid.png"));
  EXPECT_EQ(frmMain->Animation(), nullptr);
  const COLORREF still = Middle();
  PumpFor(400);
  EXPECT_EQ(Middle(), still);
  // A one-frame GIF starts no player.
  Highlight(Picture("still.gif"));
  EXPECT_EQ(frmMain->Animation(), nullptr);
}

TEST_F(AnimationView, AMinimisedWindowStopsTheClockUntilItIsRestored) {
  Highlight(Picture("anim.gif"));
  const TAnimationPlayer* player = frmMain->Animation();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(PumpUntil([player] { return player->FramesShown() >= 2; }, 5000));
  ShowWindow(frmMain->Handle(), SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([player] { return player->Paused(); }, 3000));
  const int shown = player->FramesShown();
  PumpFor(600);
  EXPECT_EQ(player->FramesShown(), shown);
  ShowWindow(frmMain->Handle(), SW_RESTORE);
  EXPECT_TRUE(PumpUntil([player, shown] { return player->FramesShown() >= shown + 3; }, 5000));
  EXPECT_EQ(frmMain->Animation(), player);
}

TEST_F(AnimationView, ManyUpdatesThroughAnAnimationLeaveNothingBehind) {
  const std::vector<std::wstring> files = {Picture("anim.gif"), Picture("solid.png"),
                                           Picture("anim.webp"), Picture("dispose.gif"),
                                           Picture("still.gif")};
  auto update = [&](int i) {
    Highlight(files[static_cast<size_t>(i) % files.size()]);
    PumpFor(15);
  };
  for (int i = 0; i < 40; ++i) update(i);
  PumpFor(300);
  const size_t memory = wlxtest::WorkingSet(), handles = wlxtest::HandleCount(),
               threads = Threads();
  for (int i = 0; i < 400; ++i) update(i);
  PumpFor(300);
  EXPECT_LT(wlxtest::WorkingSet(), memory + 4 * 1024 * 1024)
      << "working set " << memory << " -> " << wlxtest::WorkingSet();
  EXPECT_LE(wlxtest::HandleCount(), handles + 4) << handles << " -> " << wlxtest::HandleCount();
  EXPECT_TRUE(PumpUntil([threads] { return Threads() <= threads + 1; }, 5000))
      << threads << " -> " << Threads();
  EXPECT_TRUE(FReported.empty());
}

}  // namespace
}  // namespace glint::testing
