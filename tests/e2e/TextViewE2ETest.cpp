// Glintbox.exe's own viewer seen from another process: the text that the component holds,
// the file shown renamed and deleted by another program, and the keys of a Lister plugin
// (Ctrl+A, Ctrl+C, Ctrl+F, F3) typed for real.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Scintilla.h"
#include "app/F_Main.h"
#include "app/SearchBox.h"
#include "common/Clipboard.h"
#include "e2e/E2EFixture.h"
#include "preview/FixtureRegistration.h"

namespace glint::e2e {
namespace {

using TTextViewProcess = TEndToEnd;
using testing::ClearClipboard;
using testing::ClipboardText;

// The component's window in the main window, once it shows.
HWND EditorOf(HWND main) {
  const HWND viewer = ChildById(ChildById(main, idTbcPreview), idTxvText);
  return viewer ? FindWindowExW(viewer, nullptr, L"Scintilla", nullptr) : nullptr;
}

TEST_F(TTextViewProcess, TextShowsAndStaysFreeAndTheKeysWorkOnIt) {
  const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 beta\nalpha beta\n";
  const std::wstring file = testing::MakeFile(L"privet.dat", text);
  standin::THostStandIn& host = StartHost(Utf16ToUtf8(file));
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"privet.dat"), 10000)) << app.Describe();
  const HWND main = app.MainWindow();
  HWND editor = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (editor = EditorOf(main)) && IsWindowVisible(editor); }, 10000))
      << app.Describe();
  EXPECT_EQ(ControlText(editor), Utf8ToUtf16(text));

  // ZTreeWin in front, then "^Z": Glintbox comes to the front with the keys in the text.
  ASSERT_TRUE(BringToFront(host.Info().Window));
  EXPECT_EQ(host.Order("command Z").substr(0, 2), "ok");
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }, 5000));
  // The command's update shows the file anew (its text is read again); the keys then go to
  // the text.
  Sleep(500);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(editor) && FocusOf(main) == editor; }, 5000))
      << "the focus is in " << FocusOf(main) << ", not in the text " << editor;
  ClearClipboard();
  PressKeys({VK_CONTROL, 'A'});
  PressKeys({VK_CONTROL, 'C'});
  // Read every 50 ms: a reader that holds the clipboard all the time makes the copy fail.
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == Utf8ToUtf16(text); }, 5000, 50))
      << Utf16ToUtf8(ClipboardText());

  SendMessageW(editor, SCI_GOTOPOS, 0, 0);
  PressKeys({VK_CONTROL, 'F'});
  HWND box = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (HWND dialog : app.Dialogs())
          if (CaptionOf(dialog) == SSearchBoxCaption) box = dialog;
        return box != nullptr;
      },
      5000));
  SetDlgItemTextW(box, idSearchText, L"beta");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 5000));
  const int firstBeta = static_cast<int>(text.find("beta"));
  EXPECT_TRUE(WaitUntil([&] { return SendMessageW(editor, SCI_GETSELECTIONSTART, 0, 0) == firstBeta; }, 5000));
  PressKeys({VK_F3});
  const int secondBeta = static_cast<int>(text.find("beta", static_cast<size_t>(firstBeta) + 1));
  EXPECT_TRUE(WaitUntil([&] { return SendMessageW(editor, SCI_GETSELECTIONSTART, 0, 0) == secondBeta; }, 5000));

  // Another program renames and deletes the file while it shows, as text and as hex.
  const std::wstring binary = testing::MakeFile(L"shown.bin", std::string("\0\1\2\3binary\0\0", 12));
  for (const std::wstring& shown : {file, binary}) {
    Highlight(host, Utf16ToUtf8(shown));
    ASSERT_TRUE(app.WaitForCaption(CaptionFor(ExtractFileName(shown)), 5000));
    Sleep(300);
    const std::wstring renamed = shown + L".renamed";
    const std::wstring command = L"cmd.exe /c move \"" + shown + L"\" \"" + renamed + L"\" && del \"" + renamed + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = command;
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(GetFileAttributesW(shown.c_str()), INVALID_FILE_ATTRIBUTES) << "not moved";
    EXPECT_EQ(GetFileAttributesW(renamed.c_str()), INVALID_FILE_ATTRIBUTES) << "not deleted";
  }
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
  EXPECT_TRUE(app.Running());
}

}  // namespace
}  // namespace glint::e2e
