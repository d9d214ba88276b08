// The card of a song seen from another process: its text as Ctrl+A Ctrl+C copies it, and its
// cover on screen beside the rows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/F_Main.h"
#include "common/Clipboard.h"
#include "e2e/E2EFixture.h"
#include "platform/Handles.h"

namespace glint::e2e {
namespace {

using TMediaCardProcess = TEndToEnd;
using testing::ClearClipboard;
using testing::ClipboardText;

std::wstring MediaFile(const wchar_t* Name) {
  return Utf8ToUtf16(GLINTBOX_TEST_MEDIA) + L"\\" + Name;
}

// The window's client area as the screen shows it, one COLORREF a pixel, row by row.
std::vector<COLORREF> ScreenOf(HWND Window, SIZE& Size) {
  RECT Client;
  GetClientRect(Window, &Client);
  Size = {Client.right, Client.bottom};
  POINT Origin{0, 0};
  ClientToScreen(Window, &Origin);
  TWindowDC Screen(nullptr);
  TMemDC Memory(CreateCompatibleDC(Screen.Get()));
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  Info.bmiHeader.biWidth = Size.cx;
  Info.bmiHeader.biHeight = -Size.cy;
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  TGdiObject Bitmap(CreateDIBSection(Memory.Get(), &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
  if (!Bitmap) return {};
  const HGDIOBJ Old = SelectObject(Memory.Get(), Bitmap.Get());
  BitBlt(Memory.Get(), 0, 0, Size.cx, Size.cy, Screen.Get(), Origin.x, Origin.y, SRCCOPY);
  GdiFlush();
  std::vector<COLORREF> Pixels;
  const auto* Pixel = static_cast<const uint32_t*>(Bits);
  for (LONG i = 0; i < Size.cx * Size.cy; ++i)
    Pixels.push_back(RGB(Pixel[i] >> 16 & 0xFF, Pixel[i] >> 8 & 0xFF, Pixel[i] & 0xFF));
  SelectObject(Memory.Get(), Old);
  return Pixels;
}

// The pixels near the test cover's red (200, 40, 40) and blue (40, 40, 200).
struct TCoverSeen {
  int Red = 0;
  int Blue = 0;
  LONG RedRight = -1;  // the right-most red pixel's column
  LONG BlueLeft = -1;  // the left-most blue pixel's column
};

TCoverSeen CoverOnScreen(HWND Window) {
  SIZE Size{};
  const std::vector<COLORREF> Pixels = ScreenOf(Window, Size);
  TCoverSeen Seen;
  for (LONG y = 0; y < Size.cy; ++y)
    for (LONG x = 0; x < Size.cx; ++x) {
      const COLORREF c = Pixels[static_cast<size_t>(y * Size.cx + x)];
      const bool Red = GetRValue(c) > 180 && GetGValue(c) < 70 && GetBValue(c) < 70;
      const bool Blue = GetBValue(c) > 180 && GetGValue(c) < 70 && GetRValue(c) < 70;
      if (Red) {
        ++Seen.Red;
        Seen.RedRight = std::max(Seen.RedRight, x);
      }
      if (Blue) {
        ++Seen.Blue;
        Seen.BlueLeft = Seen.BlueLeft < 0 ? x : std::min(Seen.BlueLeft, x);
      }
    }
  return Seen;
}

TEST_F(TMediaCardProcess, ASongShowsItsFactsAndItsCover) {
  const std::wstring Song = MediaFile(L"song.mp3");
  standin::THostStandIn& Host = StartHost(Utf16ToUtf8(Song));
  TGlintbox& App = StartGlintbox();
  ASSERT_TRUE(App.WaitForCaption(CaptionFor(L"song.mp3"), 10000)) << App.Describe();
  const HWND Main = App.MainWindow();
  // Our own viewer's window is made when it first shows something.
  HWND Viewer = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] { return (Viewer = ChildById(ChildById(Main, idTbcPreview), idTxvText)) != nullptr; },
      10000))
      << App.Describe();

  // The cover, 8 x 8 pixels red on the left and blue on the right, drawn large: thousands of
  // pixels of each, the red ones left of the blue.
  TCoverSeen Seen;
  EXPECT_TRUE(WaitUntil(
      [&] { return (Seen = CoverOnScreen(Viewer)).Red > 5000 && Seen.Blue > 5000; }, 10000, 100))
      << "red " << Seen.Red << " blue " << Seen.Blue << "\n"
      << App.Describe();
  EXPECT_LE(Seen.RedRight, Seen.BlueLeft);

  // The keys go to the card once Glintbox is in front; its text is what Ctrl+A Ctrl+C copies.
  ASSERT_TRUE(BringToFront(Host.Info().Window));
  EXPECT_EQ(Host.Order("command Z").substr(0, 2), "ok");
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == Main; }, 5000));
  Sleep(500);
  std::wstring Copied;
  EXPECT_TRUE(WaitUntil(
      [&] {
        ClearClipboard();
        PressKeys({VK_CONTROL, 'A'});
        PressKeys({VK_CONTROL, 'C'});
        Sleep(100);
        Copied = ClipboardText();
        return Copied.find(L"Artist: Glint Quartet") != std::wstring::npos;
      },
      8000, 200))
      << Utf16ToUtf8(Copied);
  for (const wchar_t* Line :
       {L"Audio (MPEG Audio)", L"Codec: MPEG Audio Layer 3", L"Sample rate: 44.1 kHz",
        L"Channels: 2 (stereo)", L"Title: Test Tone", L"Album: Fixtures", L"Track: 3/12",
        L"Year: 2021", L"Genre: Ambient"})
    EXPECT_NE(Copied.find(Line), std::wstring::npos) << Utf16ToUtf8(Line);
  EXPECT_TRUE(App.Dialogs().empty()) << App.Describe();
  EXPECT_TRUE(App.Running());
}

}  // namespace
}  // namespace glint::e2e
