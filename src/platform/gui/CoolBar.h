#pragma once
// The cool bar: a rebar whose bands hold controls (the tool bars), in one row.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/gui/WinControl.h"

namespace glint {

// A band of the cool bar; sizes at 96 DPI.
struct TCoolBand {
  TWinControl* Control = nullptr;
  int MinHeight = 0;
  int Width = 0;
  std::wstring Text;
};

// "ReBarWindow32": its bands lie in one row unless a band breaks.
class TCoolBar : public TWinControl {
 public:
  TCoolBar(TComponent* AOwner, TWinControl* AParent);

  void SetShowText(bool value);
  void AddBand(const TCoolBand& band);

 protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void ScaleChanged() override;

 private:
  void ApplyBand(int index, bool insert);

  bool FShowText = true;
  std::vector<TCoolBand> FBands;
};

}  // namespace glint
