// The facts cards of Glintbox.exe seen from another process: a program's card copied with the
// keys a user types and listed in Image Info, and a font's sample on screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <fstream>
#include <map>
#include <vector>
#include <iterator>
#include <string>

#include "app/F_Main.h"
#include "common/Clipboard.h"
#include "info/F_ImageInfo.h"
#include "e2e/E2EFixture.h"
#include "preview/FixtureRegistration.h"

namespace glint::e2e {
namespace {

using TCardsProcess = TEndToEnd;
using testing::ClearClipboard;
using testing::ClipboardText;

// Dark pixels in a part of a window's client area as the screen shows it.
int InkIn(HWND wnd, RECT part) {
  POINT origin{part.left, part.top};
  ClientToScreen(wnd, &origin);
  const int width = part.right - part.left, height = part.bottom - part.top;
  TWindowDC screen(nullptr);
  const HDC dc = CreateCompatibleDC(screen.Get());
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, width, height, screen.Get(), origin.x, origin.y, SRCCOPY);
  GdiFlush();
  int ink = 0;
  const auto* pixels = static_cast<const uint32_t*>(bits);
  for (int i = 0; i < width * height; ++i)
    ink += (pixels[i] & 0xFF) < 0x60 && (pixels[i] >> 8 & 0xFF) < 0x60 &&
           (pixels[i] >> 16 & 0xFF) < 0x60;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ink;
}

// Image Info's rows as label and value, all asked for at once (the program answers between
// its polls).
std::map<std::wstring, std::wstring> Rows(const TGlintbox& app, HWND list) {
  std::vector<std::future<std::pair<std::wstring, std::wstring>>> rows;
  for (int row = 0; row < app.ListViewRowCount(list); ++row)
    rows.push_back(std::async(std::launch::async, [&app, list, row] {
      return std::make_pair(app.ListViewText(list, row, 0), app.ListViewText(list, row, 1));
    }));
  std::map<std::wstring, std::wstring> shown;
  for (auto& row : rows) shown.insert(row.get());
  return shown;
}

std::string FileBytes(const std::wstring& path) {
  std::ifstream in(Utf16ToUtf8(path.substr(2)), std::ios::binary);  // Z:/... is the Linux path
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(TCardsProcess, AProgramsCardIsCopiedAndListedAndAFontIsDrawnByItself) {
  const std::string program = FileBytes(L"" GLINTBOX_TEST_PROGRAMS L"/gui64.exe");
  ASSERT_FALSE(program.empty());
  const std::wstring file = testing::MakeFile(L"tool.exe", program);
  standin::THostStandIn& host = StartHost(Utf16ToUtf8(file));
  TGlintbox& app = StartGlintbox();
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"tool.exe"), 10000)) << app.Describe();
  const HWND main = app.MainWindow();
  HWND viewer = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        viewer = ChildById(ChildById(main, idTbcPreview), idTxvText);
        return viewer && IsWindowVisible(viewer);
      },
      10000))
      << app.Describe();

  // The keys in Glintbox: Ctrl+A Ctrl+C copy the card's text.
  ASSERT_TRUE(BringToFront(host.Info().Window));
  EXPECT_EQ(host.Order("command Z").substr(0, 2), "ok");
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }, 5000));
  Sleep(500);
  ClearClipboard();
  PressKeys({VK_CONTROL, 'A'});
  PressKeys({VK_CONTROL, 'C'});
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ClipboardText().find(L"Description: Card test program\r\n") != std::wstring::npos;
      },
      5000, 50))
      << Utf16ToUtf8(ClipboardText());
  EXPECT_EQ(ClipboardText().rfind(L"tool.exe\r\nProgram (x64, GUI)\r\n", 0), 0u);

  // Image Info lists the card's rows.
  host.OrderSequence("command I");
  HWND list = nullptr;
  std::map<std::wstring, std::wstring> rows;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const HWND info = app.TopLevelWindow(kImageInfoWindowClass);
        list = info && IsWindowVisible(info) ? ChildById(info, idLvwImageInfo) : nullptr;
        if (list) rows = Rows(app, list);
        return rows[L"Version: Description"] == L"Card test program";
      },
      5000, 50))
      << app.Describe();
  EXPECT_EQ(rows[L"Kind"], L"Program (x64, GUI)");
  EXPECT_EQ(rows[L"Marks"], L"Large address aware, ASLR, High-entropy ASLR, DEP");
  host.OrderSequence("command I");

  // A font: its sample lines in the right part of the card, beside its facts.
  RECT client;
  GetClientRect(viewer, &client);
  const RECT right{client.right * 2 / 3, 0, client.right, client.bottom};
  const int programInk = InkIn(viewer, right);
  Highlight(host, "Z:\\usr\\share\\fonts\\truetype\\liberation\\LiberationSerif-Regular.ttf");
  ASSERT_TRUE(app.WaitForCaption(CaptionFor(L"LiberationSerif-Regular.ttf"), 5000))
      << app.Describe();
  EXPECT_TRUE(WaitUntil([&] { return InkIn(viewer, right) > programInk + 500; }, 5000))
      << "ink beside the facts: " << InkIn(viewer, right) << ", with the program's card "
      << programInk;
  EXPECT_TRUE(app.Dialogs().empty()) << app.Describe();
  EXPECT_TRUE(app.Running());
}

}  // namespace
}  // namespace glint::e2e
