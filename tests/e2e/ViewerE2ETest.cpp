// Glintbox.exe showing files through its viewers, watched from outside: a preview handler
// that faults shows in the red panel and the following goes on to a picture on screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "common/Folder.h"
#include "e2e/E2EFixture.h"
#include "platform/Handles.h"
#include "preview/FixtureRegistration.h"

namespace glint::e2e {
namespace {

using TViewerProcess = TEndToEnd;

// The pixel at a client point of a window as the screen shows it.
COLORREF PixelOf(HWND wnd, POINT at) {
  ClientToScreen(wnd, &at);
  TWindowDC screen(nullptr);
  return GetPixel(screen.Get(), at.x, at.y);
}

// Whether the red test picture solid.png shows in the middle of the picture box, within a
// few seconds; what the box shows instead when it does not.
::testing::AssertionResult SolidPictureOnScreen(HWND main) {
  const HWND box = ChildById(main, idPbxPicture);
  if (!box) return ::testing::AssertionFailure() << "no picture box";
  RECT client;
  GetClientRect(box, &client);
  const POINT middle{client.right / 2, client.bottom / 2};
  if (WaitUntil([&] { return PixelOf(box, middle) == RGB(255, 0, 0); }, 5000))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the picture is not on screen: " << std::hex << PixelOf(box, middle)
         << " box visible " << IsWindowVisible(box) << " size " << std::dec << client.right
         << "x" << client.bottom;
}

TEST_F(TViewerProcess, AFaultingHandlerShowsInTheRedPanelAndTheFollowingGoesOn) {
  const std::wstring faulty = testing::MakeFile(L"boom.gbfaultpreview", "boom\n");
  standin::THostStandIn& host = StartHost(Utf16ToUtf8(faulty));
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"boom.gbfaultpreview"), 10000)) << app.Describe();
  const HWND main = app.MainWindow();
  const HWND panel = ChildById(main, idPnlError);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(panel) != FALSE; }, 5000)) << "no red panel";
  const std::wstring text = ControlText(panel);
  EXPECT_EQ(text.rfind(L"Exception EAccessViolation in module PreviewFixture.dll at ", 0), 0u)
      << Utf16ToUtf8(text);
  EXPECT_NE(text.find(L"Access violation at address "), std::wstring::npos);
  EXPECT_TRUE(app.Dialogs().empty()) << "no message box";

  const std::wstring picture = Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\solid.png";
  Highlight(host, Utf16ToUtf8(picture));
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"solid.png"))) << app.Describe();
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(panel); }, 5000));
  EXPECT_TRUE(SolidPictureOnScreen(main));
  EXPECT_TRUE(app.Running());
}

std::wstring TestPicture(const wchar_t* name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + name;
}

// A red-ish or blue-ish pixel of a JPEG, whose colours are never exact.
bool Reddish(COLORREF c) { return GetRValue(c) > 180 && GetBValue(c) < 80; }
bool Bluish(COLORREF c) { return GetBValue(c) > 180 && GetRValue(c) < 80; }

TEST_F(TViewerProcess, APhotoStoredOnItsSideIsShownTheRightWayUp) {
  // Stored 400 x 200, left half red, right half blue, Orientation 6: upright it is 200 x 400,
  // its top half red and its bottom half blue.
  standin::THostStandIn& host = StartHost("C:\\orientation\\start.txt");
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"start.txt"), 10000)) << app.Describe();
  Highlight(host, Utf16ToUtf8(TestPicture(L"portrait.jpg")));
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"portrait.jpg"))) << app.Describe();
  const HWND box = ChildById(app.MainWindow(), idPbxPicture);
  ASSERT_TRUE(box);
  RECT client;
  GetClientRect(box, &client);
  const LONG x = client.right / 2;
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Reddish(PixelOf(box, {x, client.bottom / 4})) &&
               Bluish(PixelOf(box, {x, client.bottom * 3 / 4}));
      },
      5000))
      << std::hex << "top " << PixelOf(box, {x, client.bottom / 4}) << " bottom "
      << PixelOf(box, {x, client.bottom * 3 / 4});
  // Taller than wide: the sides beside the picture are not painted by it.
  const LONG beside = std::max<LONG>(2, x - client.bottom / 4 - 20);
  EXPECT_FALSE(Reddish(PixelOf(box, {beside, client.bottom / 4})));
  EXPECT_FALSE(Bluish(PixelOf(box, {beside, client.bottom * 3 / 4})));
}

TEST_F(TViewerProcess, TheCaptionFollowsTheNextFileWhileAPhotoDecodes) {
  standin::THostStandIn& host = StartHost("C:\\follow\\start.txt");
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"start.txt"), 10000)) << app.Describe();
  // Each round: the 24-megapixel photo (about a second to decode here), then 150 ms later a
  // text file, whose caption must not wait for the decode.
  for (int round = 0; round < 3; ++round) {
    Highlight(host, Utf16ToUtf8(TestPicture(L"large.jpg")));
    ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"large.jpg"), 5000)) << app.Describe();
    Sleep(150);
    const std::string next = "next-" + std::to_string(round) + ".txt";
    TStopwatch clock;
    Highlight(host, "C:\\follow\\" + next);
    ASSERT_TRUE(app.WaitForCaption(CaptionFor(Utf8ToUtf16(next)), 5000)) << app.Describe();
    const double ms = clock.ElapsedMs();
    E2E_FIGURE("round %d: caption of the next file after %.0f ms", round, ms);
    // A decode takes about 1000 ms; following takes a poll (100 ms) and the update. Generous.
    EXPECT_LT(ms, 600) << "the caption waited for the decode";
    // The photo, cancelled, never lands under the new caption: the text file shows in no
    // viewer, so the box stays hidden.
    const HWND box = ChildById(app.MainWindow(), idPbxPicture);
    Sleep(1500);
    EXPECT_FALSE(IsWindowVisible(box)) << "round " << round;
  }
  EXPECT_TRUE(app.Running());
}

// A walk through photos as fast as the host can highlight them: whatever decodes or is
// cancelled on the way, the walk ends with the last photo on screen, and no earlier one
// lands after it.
TEST_F(TViewerProcess, APhotoWalkEndsWithTheLastPhotoOnScreen) {
  standin::THostStandIn& host = StartHost("C:\\walk\\start.txt");
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"start.txt"), 10000)) << app.Describe();
  // Nine copies of a 24-megapixel photo (red at the top), then one in a black frame: where
  // the picture's top left corner lands tells them apart.
  std::vector<std::wstring> walk;
  for (int i = 0; i < 10; ++i) {
    walk.push_back(FSandbox.Base() + L"walk-" + std::to_wstring(i) + L".jpg");
    ASSERT_TRUE(CopyFileW(TestPicture(i < 9 ? L"large.jpg" : L"framed.jpg").c_str(),
                          walk.back().c_str(), FALSE));
  }
  for (const std::wstring& photo : walk) Highlight(host, Utf16ToUtf8(photo));
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"walk-9.jpg"), 5000)) << app.Describe();
  const HWND box = ChildById(app.MainWindow(), idPbxPicture);
  ASSERT_TRUE(box);
  RECT client;
  GetClientRect(box, &client);
  // 6000 x 4000 fitted and centred, as the picture box does it.
  LONG width = client.right, height = client.right * 2 / 3;
  if (height > client.bottom) height = client.bottom, width = client.bottom * 3 / 2;
  const POINT corner{(client.right - width) / 2 + 2, (client.bottom - height) / 2 + 2};
  auto framed = [&] {
    const COLORREF c = PixelOf(box, corner);
    return GetRValue(c) + GetGValue(c) + GetBValue(c) < 120;
  };
  ASSERT_TRUE(WaitUntil(framed, 10000)) << std::hex << PixelOf(box, corner);
  for (int i = 0; i < 15; ++i) {
    Sleep(100);
    ASSERT_TRUE(framed()) << "an earlier photo landed after the last, " << std::hex
                          << PixelOf(box, corner);
  }
}

// A user with deep trees: the temporary folder, where Glintbox finds ZTreeWin, and the
// highlighted picture each at a path of more than 300 characters. (Wine starts no program
// beyond MAX_PATH, so the programs themselves stay where they are.)
TEST_F(TViewerProcess, FollowsAndShowsFromFoldersBeyondMaxPath) {
  const std::wstring temp = testing::MakeDeepFolder(FSandbox.Temp(), 300);
  const std::wstring pictures = testing::MakeDeepFolder(FSandbox.Base() + L"pictures\\", 300);
  ASSERT_FALSE(temp.empty() || pictures.empty());
  const std::wstring picture = pictures + L"deep solid.png";
  ASSERT_TRUE(CopyFileW((Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\solid.png").c_str(),
                        picture.c_str(), FALSE));

  Highlight(FSandbox.Start(FSandbox.HostCopy(L"host"), L"", temp), Utf16ToUtf8(picture));
  TGlintbox& app = StartGlintbox(temp);
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"deep solid.png"), 10000)) << app.Describe();
  EXPECT_TRUE(SolidPictureOnScreen(app.MainWindow()));
  EXPECT_TRUE(app.Dialogs().empty());
}

// Handlers that misbehave after our calls returned: a window that faults at every paint,
// and a handler that posts WM_QUIT. Each shows in the red panel, with no message box; the
// process stays, and the next highlighted picture is on screen without anyone clicking.
TEST_F(TViewerProcess, HandlersThatMisbehaveLaterNeitherStopNorEndGlintbox) {
  const std::wstring painter = testing::MakeFile(L"late.gbfaultpaint", "late\n");
  standin::THostStandIn& host = StartHost(Utf16ToUtf8(painter));
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"late.gbfaultpaint"), 10000)) << app.Describe();
  const HWND main = app.MainWindow();
  const HWND panel = ChildById(main, idPnlError);
  ASSERT_TRUE(panel);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(panel) != FALSE; }, 5000)) << "no red panel";
  EXPECT_EQ(
      ControlText(panel).rfind(L"Exception EAccessViolation in module PreviewFixture.dll at ", 0),
      0u)
      << Utf16ToUtf8(ControlText(panel));
  // Painted again and again, it faults again: still no box, and the program answers.
  for (int i = 0; i < 5; ++i) {
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    Sleep(50);
  }
  EXPECT_TRUE(app.Dialogs().empty()) << "no message box";

  Highlight(host, Utf16ToUtf8(testing::MakeFile(L"bye.gbquit", "bye\n")));
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"bye.gbquit"))) << app.Describe();
  EXPECT_TRUE(WaitUntil(
      [&] { return ControlText(panel).find(L"asked Glintbox to quit") != std::wstring::npos; },
      5000))
      << Utf16ToUtf8(ControlText(panel));
  Sleep(300);
  EXPECT_TRUE(app.Running()) << "a handler's WM_QUIT ended Glintbox";

  const std::wstring picture = Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\solid.png";
  Highlight(host, Utf16ToUtf8(picture));
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"solid.png"))) << app.Describe();
  EXPECT_TRUE(SolidPictureOnScreen(main));
  EXPECT_FALSE(IsWindowVisible(panel));
  EXPECT_TRUE(app.Dialogs().empty());
  EXPECT_TRUE(app.Running());
}

}  // namespace
}  // namespace glint::e2e
