#pragma once
// The tab control: a row of tabs over a display area that hosts aligned children.
#include <string>
#include <vector>

#include "platform/gui/WinControl.h"

namespace glint {

// "SysTabControl32". The window text is the caption of the current tab, so that other
// programs can read it.
class TTabControl : public TWinControl {
 public:
  TTabControl(TComponent* AOwner, TWinControl* AParent);

  const std::vector<std::wstring>& Tabs() const { return FTabs; }
  void AddTab(const std::wstring& caption);
  void SetTab(int index, const std::wstring& caption);
  int TabIndex() const { return FTabIndex; }

 protected:
  RECT AlignRect() const override;
  bool HandleNotify(NMHDR* header, LRESULT& result) override;

 private:
  void MirrorCurrentTab();

  std::vector<std::wstring> FTabs;
  int FTabIndex = -1;
};

}  // namespace glint
