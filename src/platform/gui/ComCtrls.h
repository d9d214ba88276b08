#pragma once
// The tab control.
#include <string>
#include <vector>

#include "platform/gui/Controls.h"

namespace glint {

// A tab control ("SysTabControl32") whose display area hosts aligned children. The window
// text is the caption of the current tab, so that other programs can read it.
class TTabControl : public TWinControl {
 public:
  TTabControl(TComponent* AOwner, TWinControl* AParent);

  const std::vector<std::wstring>& Tabs() const { return FTabs; }
  void AddTab(const std::wstring& caption);
  void SetTab(int index, const std::wstring& caption);
  int TabIndex() const { return FTabIndex; }
  void SetTabIndex(int index);

 protected:
  RECT AlignRect() const override;
  bool HandleNotify(NMHDR* header, LRESULT& result) override;

 private:
  void MirrorCurrentTab();

  std::vector<std::wstring> FTabs;
  int FTabIndex = -1;
};

}  // namespace glint
