/*
 * Shows a list of actions as buttons of the system tool bar and turns clicks into Execute calls.
 * The index in FItems ties everything together: it gives the command id, travels as button data to
 * the drawing code and finds the tool-tip text. Changes to the items, the images or the scale
 * therefore rebuild all buttons, while a change in an action only resends the button's state.
 * Clicks and drawing requests arrive through HandleCommand and HandleNotify, tool-tip requests
 * through WndProc.
 */
#include "platform/gui/ActionToolBar.h"

#include <algorithm>

#include "platform/gui/ImageList.h"

namespace glint {
namespace {

HWND RootWindow(const TWinControl* control) {
  while (control->Parent()) control = control->Parent();
  return control->Handle();
}

std::wstring WithoutAmpersands(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a mnemonic mark but keeps the character after it: "&Open" gives "Open" and "A && B"
    // gives "A & B". A single "&" at the very end stays.
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace

TActionToolBar::TActionToolBar(TComponent* AOwner, TWinControl* AParent)
    : TWinControl(AOwner, AParent) {
  SetColor(clMenuBar);
  TCreateParams params;
  params.ClassName = TOOLBARCLASSNAMEW;
  params.SystemClass = true;
  // The CCS_ flags stop the control from placing and sizing itself against its parent.
  // TBSTYLE_TOOLTIPS creates the tool-tip window whose text requests WndProc answers.
  params.Style = WS_CHILD | WS_CLIPSIBLINGS | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS |
                 CCS_NODIVIDER | CCS_NOPARENTALIGN | CCS_NORESIZE;
  CreateHandle(params);
  // The control must know the structure size before any button is added.
  SendMessageW(Handle(), TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  // Clicks and drawing requests come to the form, which hands them back to us: the cool
  // bar between does not pass them on.
  SendMessageW(Handle(), TB_SETPARENT, reinterpret_cast<WPARAM>(RootWindow(this)), 0);
}

TActionToolBar::~TActionToolBar() {
  // Actions and manager keep plain pointers to this bar and would go on calling it after its end.
  for (const TActionClientItem& item : FItems)
    if (item.Action) item.Action->UnRegisterChanges(this);
  if (FActionManager) FActionManager->UnRegisterLink(this);
}

void TActionToolBar::SetActionManager(TActionManager* value) {
  if (FActionManager) FActionManager->UnRegisterLink(this);
  FActionManager = value;
  if (FActionManager) FActionManager->RegisterLink(this);
  RebuildButtons();
}

void TActionToolBar::AddItem(TAction* action, std::optional<std::wstring> caption) {
  TActionClientItem item;
  item.Action = action;
  // Caption, image and shortcut are copied now, whereas the enabled and checked states are read
  // from the action whenever they are needed. The action must not be null.
  item.Caption = caption ? *caption : action->Caption();
  item.ImageIndex = action->ImageIndex();
  item.ShortCut = action->ShortCut();
  FItems.push_back(item);
  action->RegisterChanges(this);
  RebuildButtons();
}

BYTE TActionToolBar::ButtonState(const TAction* action) const {
  BYTE state = 0;
  if (action->Enabled()) state |= TBSTATE_ENABLED;
  if (action->Checked()) state |= TBSTATE_CHECKED;
  return state;
}

void TActionToolBar::Loaded() {
  RebuildButtons();
  TWinControl::Loaded();
}

void TActionToolBar::RebuildButtons() {
  // While the form is built, the buttons are made once, when it is loaded.
  if (!Handle() || Loading()) return;
  // Starts from nothing, since ids and button data are positions in FItems and shift when an item
  // goes.
  while (SendMessageW(Handle(), TB_BUTTONCOUNT, 0, 0) > 0)
    SendMessageW(Handle(), TB_DELETEBUTTON, 0, 0);
  // A bar whose items have no images gets no image list, so no room is kept for them.
  TImageList* images = FActionManager ? FActionManager->Images() : nullptr;
  const bool anyImage =
      std::any_of(FItems.begin(), FItems.end(),
                  [](const TActionClientItem& item) { return item.ImageIndex >= 0; });
  // The list is picked for the current PPI, which is why ScaleChanged has to come back here.
  HIMAGELIST list = images && anyImage ? images->HandleForPPI(CurrentPPI()) : nullptr;
  SendMessageW(Handle(), TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
  if (!list) SendMessageW(Handle(), TB_SETBITMAPSIZE, 0, MAKELPARAM(0, 0));
  std::vector<TBBUTTON> buttons;
  for (size_t i = 0; i < FItems.size(); ++i) {
    // A reference, not a copy: iString points into this caption until TB_ADDBUTTONSW has been
    // sent.
    const TActionClientItem& item = FItems[i];
    TBBUTTON button{};
    button.iBitmap = list && item.ImageIndex >= 0 ? item.ImageIndex : I_IMAGENONE;
    button.idCommand = CommandId(static_cast<int>(i));
    button.fsState = ButtonState(item.Action);
    button.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
    button.iString = reinterpret_cast<INT_PTR>(item.Caption.c_str());  // copied by the control
    button.dwData = i;  // comes back with each custom-draw request for this button
    buttons.push_back(button);
  }
  if (!buttons.empty())
    SendMessageW(Handle(), TB_ADDBUTTONSW, buttons.size(),
                 reinterpret_cast<LPARAM>(buttons.data()));
  SendMessageW(Handle(), TB_AUTOSIZE, 0, 0);
  Invalidate();
}

void TActionToolBar::ActionChanged(TAction* action) {
  if (!Handle()) return;
  // Does not stop at the first match, as several items may share one action.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Action == action)
      SendMessageW(Handle(), TB_SETSTATE, CommandId(static_cast<int>(i)),
                   MAKELONG(ButtonState(action), 0));
}

void TActionToolBar::ActionDestroyed(TAction* action) {
  // All items of the action must go before the rebuild, which reads the action of each remaining
  // item. With the second of three items gone, the third moves from command id 102 to 101.
  std::erase_if(FItems, [action](const TActionClientItem& item) { return item.Action == action; });
  RebuildButtons();
}

void TActionToolBar::ImagesChanged() { RebuildButtons(); }

void TActionToolBar::ActionManagerDestroyed() {
  // Cleared first, so that the rebuild does not ask the manager for images; the buttons stay,
  // without pictures.
  FActionManager = nullptr;
  RebuildButtons();
}

void TActionToolBar::ScaleChanged() {
  TWinControl::ScaleChanged();
  RebuildButtons();
}

bool TActionToolBar::HandleCommand(WPARAM wParam, LRESULT& result) {
  // The low word is the command id: 102 means item 2. Ids outside the items are left to other
  // handlers.
  const int index = static_cast<int>(LOWORD(wParam)) - kFirstCommand;
  if (index < 0 || index >= static_cast<int>(FItems.size())) return false;
  result = 0;
  // The handler may change the items, so nothing after this call may rely on index. A click counts
  // as handled even when the action did not run.
  FItems[index].Action->Execute();
  return true;
}

bool TActionToolBar::HandleNotify(NMHDR* header, LRESULT& result) {
  if (header->code != NM_CUSTOMDRAW) return false;
  result = CustomDraw(reinterpret_cast<NMTBCUSTOMDRAW*>(header));
  return true;
}

LRESULT TActionToolBar::CustomDraw(NMTBCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Asks for a further request per button; without this answer the item stage below would not
      // be reached.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      // This is the dwData set in RebuildButtons. An index beyond the items is drawn as disabled
      // instead of being looked up.
      const auto index = static_cast<size_t>(draw->nmcd.lItemlParam);
      const bool enabled = index < FItems.size() && FItems[index].Action->Enabled();
      draw->clrText = ColorToRGB(enabled ? Font().Color : FColorMap.DisabledFontColor);
      draw->clrTextHighlight = ColorToRGB(FColorMap.BtnSelectedFont);
      draw->clrBtnHighlight = ColorToRGB(FColorMap.HighlightColor);
      // Turns off the control's etched look for disabled buttons, so their text appears in the
      // colour set above.
      return TBCDRF_NOETCHEDEFFECT;
    }
  }
  return CDRF_DODEFAULT;
}

std::wstring TActionToolBar::TipText(int index) const {
  const TActionClientItem& item = FItems[index];
  // The action's hint comes first and the caption stands in when there is none. A caption "&Save"
  // with Ctrl+S reads "Save (Ctrl+S)". The caller must have checked index.
  std::wstring tip = item.Action->ShortHint();
  if (tip.empty()) tip = WithoutAmpersands(item.Caption);
  if (item.ShortCut != scNone) tip += L" (" + ShortCutToText(item.ShortCut) + L")";
  return tip;
}

LRESULT TActionToolBar::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(Handle(), &r);
    FillSolid(reinterpret_cast<HDC>(wParam), r, Color());
    // Nonzero tells the system that the background is done.
    return 1;
  }
  if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    // The tool-tip window names a button by its command id, so the index is found as in
    // HandleCommand.
    const int index = static_cast<int>(info->hdr.idFrom) - kFirstCommand;
    if (index >= 0 && index < static_cast<int>(FItems.size())) {
      // The text is read after this method returns, so it has to live in a member; a local string
      // would be gone by then.
      FTipBuffer = TipText(index);
      info->lpszText = FTipBuffer.data();
      // A null instance marks lpszText as a pointer to text, not a resource id.
      info->hinst = nullptr;
      return 0;
    }
  }
  return TWinControl::WndProc(msg, wParam, lParam);
}

}  // namespace glint
