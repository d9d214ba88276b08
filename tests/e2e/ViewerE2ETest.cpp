// Glintbox.exe showing files through its viewers, watched from outside: a preview handler
// that faults shows in the red panel and the following goes on to a picture on screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/F_Main.h"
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
  const HWND box = ChildById(main, idPbxPicture);
  ASSERT_TRUE(box);
  RECT client;
  GetClientRect(box, &client);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return PixelOf(box, {client.right / 2, client.bottom / 2}) == RGB(255, 0, 0);
      },
      5000))
      << "the picture is not on screen: " << std::hex
      << PixelOf(box, {client.right / 2, client.bottom / 2}) << " box visible "
      << IsWindowVisible(box) << " size " << std::dec << client.right << "x" << client.bottom;
  EXPECT_TRUE(app.Running());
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
  const HWND box = ChildById(main, idPbxPicture);
  ASSERT_TRUE(box);
  RECT client;
  GetClientRect(box, &client);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return PixelOf(box, {client.right / 2, client.bottom / 2}) == RGB(255, 0, 0);
      },
      5000))
      << "the picture is not on screen";
  EXPECT_FALSE(IsWindowVisible(panel));
  EXPECT_TRUE(app.Dialogs().empty());
  EXPECT_TRUE(app.Running());
}

}  // namespace
}  // namespace glint::e2e
