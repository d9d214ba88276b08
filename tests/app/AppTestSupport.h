#pragma once
// The main window made in this process as the program makes it, beside a host stand-in in
// a fresh temporary folder; helpers that pump messages, press shortcuts and wait for the
// foreground.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/F_Main.h"
#include "app/M_Main.h"
#include "app/StartUp.h"
#include "common/Pump.h"
#include "info/F_ImageInfo.h"
#include "info/F_Sentinel.h"
#include "discovery/Sandbox.h"
#include "platform/gui/Application.h"
#include "platform/Handles.h"
#include "platform/gui/Timer.h"

namespace glint::testing {

// Removes every queued message of this thread, WM_QUIT included.
void DrainQueue();
// Posts the key of a shortcut to wnd with its modifiers held in this thread's key state.
void PostShortCut(HWND wnd, TShortCut shortCut);
void ReleaseModifiers();
std::wstring WindowText(HWND wnd);

// A window as PrintWindow draws it, to read the pixels of its children from.
class TWindowCapture {
 public:
  explicit TWindowCapture(HWND wnd);
  ~TWindowCapture();
  TWindowCapture(const TWindowCapture&) = delete;
  TWindowCapture& operator=(const TWindowCapture&) = delete;
  // The pixel at a client point of child.
  COLORREF At(HWND child, int x, int y) const;
  // The smallest rectangle of child's client area holding every pixel whose channels are each
  // within tolerance of the colour's.
  RECT BoundsOf(HWND child, COLORREF color, int tolerance = 0) const;

 private:
  RECT FRect{};
  TMemDC FDC;
  TGdiObject FBitmap;
  HGDIOBJ FOld = nullptr;
};

class TMainFormFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A stand-in in its own folder (zbar.dat lies beside it), seen through the sandbox TMP.
  standin::THostStandIn& StartHost();
  // The host's order; the test fails unless it answers "ok".
  void Order(const std::string& line);
  // Makes the data module as start-up does; its timer is stopped unless startTimer.
  void CreateDataModule(bool startTimer);

  std::wstring Caption() const { return frmMain->Caption(); }
  std::wstring Tab() const { return frmMain->tbcPreview.Tabs().at(0); }
  HWND HostWindow() const { return FHost ? FHost->Info().Window : nullptr; }

  TSandbox FSandbox;
  std::unique_ptr<TApplication> FApplication;
  standin::THostStandIn* FHost = nullptr;
  // What reached the application's default report.
  std::vector<std::wstring> FReported;
};

}  // namespace glint::testing
