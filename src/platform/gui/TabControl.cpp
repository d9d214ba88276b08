/*
 * Wraps the system's tab control and keeps the captions and the current index beside it. Adding or
 * changing a tab updates the window first, then the list, then the window text when needed, and
 * realigns the children because the tab row may take a different height. A change of tab by the
 * user arrives as a notification, from which the index is read back.
 */
#include "platform/gui/TabControl.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/Exceptions.h"

namespace glint {
namespace {

// The tab control takes "&" as a mnemonic; a file name shows as it is.
std::wstring EscapeAmpersands(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    if (c == L'&') out += L'&';
  }
  return out;
}

}  // namespace

TTabControl::TTabControl(TComponent* AOwner, TWinControl* AParent) : TWinControl(AOwner, AParent) {
  TCreateParams params;
  params.ClassName = WC_TABCONTROLW;
  params.SystemClass = true;
  params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
  CreateHandle(params);
}

void TTabControl::AddTab(const std::wstring& caption) {
  std::wstring text = EscapeAmpersands(caption);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  const int index = static_cast<int>(FTabs.size());
  // Throwing before the caption is stored keeps FTabs and the window's tabs matched index for
  // index.
  if (SendMessageW(Handle(), TCM_INSERTITEMW, index, reinterpret_cast<LPARAM>(&item)) < 0)
    throw EInvalidOperation(L"Cannot insert a tab");
  FTabs.push_back(caption);
  // The first tab becomes the current one; later ones leave the index alone.
  if (FTabIndex < 0) FTabIndex = 0;
  MirrorCurrentTab();
  Realign();
}

void TTabControl::SetTab(int index, const std::wstring& caption) {
  if (index < 0 || index >= static_cast<int>(FTabs.size()))
    throw ERangeError(L"Tab index out of bounds (" + std::to_wstring(index) + L")");
  std::wstring text = EscapeAmpersands(caption);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  SendMessageW(Handle(), TCM_SETITEMW, index, reinterpret_cast<LPARAM>(&item));
  FTabs[index] = caption;
  if (index == FTabIndex) MirrorCurrentTab();
  Realign();  // the tab row may have changed its height
}

void TTabControl::MirrorCurrentTab() {
  SetCaption(FTabIndex >= 0 ? FTabs[FTabIndex] : std::wstring());
}

RECT TTabControl::AlignRect() const {
  RECT r = TWinControl::AlignRect();
  // FALSE asks for the display area that belongs to a window rectangle, which is what remains
  // below or beside the tabs. In a very small window it can come out inverted, so the size is held
  // at zero or more.
  SendMessageW(Handle(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool TTabControl::HandleNotify(NMHDR* header, LRESULT& result) {
  if (header->code != TCN_SELCHANGE) return false;
  FTabIndex = static_cast<int>(SendMessageW(Handle(), TCM_GETCURSEL, 0, 0));
  MirrorCurrentTab();
  result = 0;
  return true;
}

}  // namespace glint
