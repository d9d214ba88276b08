// Glintbox.exe driven by real keys and clicks from another process: a Lister plugin loaded
// through Ctrl+L, "^Z" handing the keyboard focus to the plugin's window, Ctrl+C reaching
// the plugin (the recorder copies its file name), and the error panel's "Copy" and
// double-click. The focus and the clipboard are read from outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/F_Main.h"
#include "common/Clipboard.h"
#include "e2e/E2EFixture.h"
#include "preview/FixtureRegistration.h"

namespace glint::e2e {
namespace {

using TUserInputProcess = TEndToEnd;
using testing::ClearClipboard;
using testing::ClipboardText;

// Real mouse clicks at the middle of a window.
void Click(HWND wnd, DWORD down, DWORD up, int times = 1) {
  RECT r;
  GetWindowRect(wnd, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  for (int i = 0; i < times; ++i) {
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = down;
    inputs[1].mi.dwFlags = up;
    SendInput(2, inputs, sizeof(INPUT));
  }
}

// The dialog of the process with the caption, once it shows.
HWND WaitForDialog(const TGlintbox& app, const wchar_t* caption) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND dialog : app.Dialogs())
          if (CaptionOf(dialog) == caption) found = dialog;
        return found != nullptr;
      },
      10000, 20);
  return found;
}

TEST_F(TUserInputProcess, KeysReachThePluginAndTheErrorIsCopiedWhole) {
  const std::wstring text = testing::MakeFile(L"plugin keys.txt", "text\n");
  standin::THostStandIn& host = StartHost(Utf16ToUtf8(text));
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"plugin keys.txt"), 10000)) << app.Describe();
  const HWND main = app.MainWindow();

  // The user loads the recorder through Ctrl+L.
  ASSERT_TRUE(BringToFront(main));
  PressKeys({VK_CONTROL, 'L'});
  const HWND dialog = WaitForDialog(app, L"Select lister plugin");
  ASSERT_TRUE(dialog) << app.Describe();
  std::wstring plugin = Utf8ToUtf16(GLINTBOX_WLX_FIXTURES) + L"/Recorder.wlx";
  for (wchar_t& c : plugin)
    if (c == L'/') c = L'\\';
  SetDlgItemTextW(dialog, 0x47C, plugin.c_str());  // the file name box
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 5000));

  // ZTreeWin in front, the next highlight shows the file in the plugin; "^Z" brings
  // Glintbox to the front with the keys in the plugin's window.
  ASSERT_TRUE(BringToFront(host.Info().Window));
  const std::wstring next = testing::MakeFile(L"plugin next.txt", "next\n");
  Highlight(host, Utf16ToUtf8(next));
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"plugin next.txt"))) << app.Describe();
  const HWND panel = ChildById(main, idPnlPluginParent);
  HWND view = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] { return (view = FindWindowExW(panel, nullptr, L"GlintRecorderView", nullptr)); }, 5000));
  EXPECT_EQ(GetForegroundWindow(), host.Info().Window) << "a highlight took the foreground";
  EXPECT_EQ(host.Order("command Z").substr(0, 2), "ok");
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(main) == view; }, 5000))
      << "the focus is in " << FocusOf(main) << ", not in the plugin's window " << view;

  ClearClipboard();
  PressKeys({VK_CONTROL, 'C'});
  // Read every 50 ms: a reader that holds the clipboard all the time makes the copy fail.
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == next; }, 5000, 50))
      << Utf16ToUtf8(ClipboardText());

  // A handler that faults: its error in the red panel, copied whole through its menu.
  const std::wstring faulty = testing::MakeFile(L"boom.gbfaultpreview", "boom\n");
  Highlight(host, Utf16ToUtf8(faulty));
  const HWND error = ChildById(main, idPnlError);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(error) != FALSE; }, 5000)) << "no panel";
  ASSERT_TRUE(BringToFront(main));
  ClearClipboard();
  Click(error, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
  Sleep(300);  // the menu opens
  PressKeys({'C'});
  const std::wstring description = ControlText(error);
  EXPECT_FALSE(description.empty());
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == description; }, 5000, 50))
      << Utf16ToUtf8(ClipboardText());

  Click(error, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(error); }, 5000)) << "still shown";
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
  EXPECT_TRUE(app.Running());
}

}  // namespace
}  // namespace glint::e2e
