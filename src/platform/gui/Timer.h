#pragma once
// Fires OnTimer every Interval milliseconds while enabled, on the thread that made it,
// through a message-only window of its own.
#include <windows.h>

#include "platform/gui/Component.h"

namespace glint {

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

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
