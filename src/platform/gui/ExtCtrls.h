#pragma once
// Panel, paint box and timer.
#include <windows.h>

#include "platform/gui/Component.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Graphics.h"

namespace glint {

// A raised panel with its caption centred; window class "TPanel", its caption also the
// window text.
class TPanel : public TWinControl {
 public:
  TPanel(TComponent* AOwner, TWinControl* AParent);

  TNotifyEvent OnDblClick;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool HasPaintContent() const override { return true; }
  void PaintContent(HDC dc) override;
};

// A control that its OnPaint handler draws; window class "TPaintBox".
class TPaintBox : public TWinControl {
 public:
  TPaintBox(TComponent* AOwner, TWinControl* AParent);

  // The canvas of the paint in progress.
  TCanvas& Canvas() { return FCanvas; }

  TNotifyEvent OnPaint;

 protected:
  bool HasPaintContent() const override { return true; }
  void PaintContent(HDC dc) override;

 private:
  TCanvas FCanvas;
};

// Fires OnTimer every Interval milliseconds while enabled, on the thread that made it.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  UINT Interval() const { return FInterval; }
  void SetInterval(UINT value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  void SetOnTimer(TNotifyEvent handler);

 private:
  static LRESULT CALLBACK TimerWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void UpdateTimer();

  UINT FInterval = 1000;
  bool FEnabled = true;
  TNotifyEvent FOnTimer;
  HWND FWindow = nullptr;
};

}  // namespace glint
