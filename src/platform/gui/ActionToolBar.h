#pragma once
// The action tool bar: a tool bar whose buttons show and execute actions.
#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gui/Action.h"
#include "platform/gui/WinControl.h"

namespace glint {

// One button of an action tool bar: the action it executes, with what it shows.
struct TActionClientItem {
  TAction* Action = nullptr;
  std::wstring Caption;
  int ImageIndex = -1;
  TShortCut ShortCut = scNone;
};

struct TColorMap {
  TColor DisabledFontColor = 0x6D6D6D;
  TColor HighlightColor = clWhite;
  TColor BtnSelectedFont = clBlack;
};

// "ToolbarWindow32" showing actions of an action manager: a click executes the action,
// and each button's enabled and pressed states follow its action at once.
class TActionToolBar : public TWinControl, private TActionLink, private TActionManagerLink {
 public:
  TActionToolBar(TComponent* AOwner, TWinControl* AParent);
  ~TActionToolBar() override;

  TActionManager* ActionManager() const { return FActionManager; }
  void SetActionManager(TActionManager* value);
  // Caption, image and shortcut default to the action's.
  void AddItem(TAction* action, std::optional<std::wstring> caption = std::nullopt);
  const std::vector<TActionClientItem>& Items() const { return FItems; }
  // The command id of the button of item index, for TB_GETSTATE and the like.
  static int CommandId(int index) { return kFirstCommand + index; }

  void Loaded() override;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool HandleCommand(WPARAM wParam, LRESULT& result) override;
  bool HandleNotify(NMHDR* header, LRESULT& result) override;
  void ScaleChanged() override;

 private:
  static constexpr int kFirstCommand = 100;

  void ActionChanged(TAction* action) override;
  void ActionDestroyed(TAction* action) override;
  void ImagesChanged() override;
  void ActionManagerDestroyed() override;
  void RebuildButtons();
  BYTE ButtonState(const TAction* action) const;
  LRESULT CustomDraw(NMTBCUSTOMDRAW* draw);
  std::wstring TipText(int index) const;

  TActionManager* FActionManager = nullptr;
  std::vector<TActionClientItem> FItems;
  TColorMap FColorMap;
  std::wstring FTipBuffer;
};

}  // namespace glint
