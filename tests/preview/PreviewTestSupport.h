#pragma once
// What the preview host tests share: the fixture handlers registered in this Wine prefix
// for the run, their call log, a form to put hosts in, captures of windows, files to
// preview and counts of what a process holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/preview/PreviewFixtureClasses.h"
#include "common/Pump.h"
#include "preview/FixtureRegistration.h"
#include "platform/gui/Application.h"
#include "platform/gui/Form.h"
#include "preview/uHostPreview.h"

namespace glint::testing {

// Runs PreviewFileOp.exe, another process, with the arguments: its exit code (0, or the
// system's error code of the operation).
DWORD RunFileOp(const std::wstring& arguments);
// The system's text for an error code, as FormatMessage gives it, without the line break
// and full stop at the end.
std::wstring SystemText(DWORD code);
// A window handle in upper-case hexadecimal, as the fixture logs it.
std::wstring HandleText(HWND wnd);

// The window's client area as the screen shows it, and as PrintWindow draws it.
class TCapture {
 public:
  static TCapture OfScreen(HWND wnd);
  static TCapture OfPrintWindow(HWND wnd);
  COLORREF Pixel(int x, int y) const;
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // How many pixels of the rectangle have the colour.
  int Count(COLORREF color, const RECT& r) const;

 private:
  int FWidth = 0, FHeight = 0;
  std::vector<uint32_t> FPixels;
};

// The child windows of wnd with the class name, in z-order.
std::vector<HWND> ChildWindows(HWND wnd, const wchar_t* className);
std::wstring WindowText(HWND wnd);

// What this process holds, as far as Wine reports it.
struct TProcessCounts {
  size_t WorkingSetKb = 0;
  size_t Handles = 0;  // in the system's handle table
  size_t RegistryKeys = 0;
  size_t Modules = 0;
  size_t Windows = 0;  // of this thread, children included
};
TProcessCounts CountProcess();

// An application with its report captured, and a shown form to place hosts in.
class TPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  using THost = std::unique_ptr<THostPreviewHandler, TComponentDeleter>;
  // A host inside the form, filling its client area, not yet given a file.
  THost NewHost();
  // A host showing the file, its first paint handled.
  THost Show(const std::wstring& fileName);
  void ResizeForm(int width, int height);

  std::unique_ptr<TApplication> FApplication;
  std::unique_ptr<TForm, TComponentDeleter> FForm;
  // What reached the application's report: class name, ": ", message.
  std::vector<std::wstring> FReported;
};

}  // namespace glint::testing
