/*
 * Subclasses a list view so that tests can fix how it answers group messages and make it refuse a
 * row or a clear, then reads it back in one form that suits both kinds of list. Messages enter
 * through Proc, and Handle either answers them or leaves them to the control. The constructor,
 * InsertItem and the two delete cases keep FRowGroups in step with the control's rows, an entry
 * sharing its row's index. ShownRows relies on that when it pairs the rows from WindowRows with
 * their groups, so the probe must be attached before grouped rows are added.
 */
#include "info/ListViewProbe.h"

#include <algorithm>

namespace glint::testing {

std::vector<TWindowRow> WindowRows(HWND listView) {
  std::vector<TWindowRow> rows;
  const auto count = static_cast<int>(SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    TWindowRow r;
    for (int column = 0; column < 3; ++column) {
      // Zeroed for each cell, so a column without text reads as an empty string.
      wchar_t text[2048] = {};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = static_cast<int>(std::size(text));
      SendMessageW(listView, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      r.Texts[column] = text;
    }
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageW(listView, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    r.Param = item.lParam;
    rows.push_back(r);
  }
  return rows;
}

int StringWidth(HWND listView, const std::wstring& text) {
  return static_cast<int>(
      SendMessageW(listView, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

TListViewProbe::TListViewProbe(HWND listView, bool showsGroups)
    : FListView(listView), FShowsGroups(showsGroups) {
  // Proc and the id 1 together identify the subclass, so the destructor must pass the same pair to
  // remove it.
  SetWindowSubclass(FListView, Proc, 1, reinterpret_cast<DWORD_PTR>(this));
  // Rows that were there before the probe get -1, as their group was not seen.
  FRowGroups.assign(static_cast<size_t>(SendMessageW(FListView, LVM_GETITEMCOUNT, 0, 0)), -1);
}

TListViewProbe::~TListViewProbe() { RemoveWindowSubclass(FListView, Proc, 1); }

LRESULT CALLBACK TListViewProbe::Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR self) {
  bool handled = false;
  const LRESULT result =
      reinterpret_cast<TListViewProbe*>(self)->Handle(msg, wParam, lParam, handled);
  return handled ? result : DefSubclassProc(wnd, msg, wParam, lParam);
}

LRESULT TListViewProbe::Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
  switch (msg) {
    case LVM_ENABLEGROUPVIEW:
    case LVM_ISGROUPVIEWENABLED:
    case LVM_INSERTGROUP:
    case LVM_SETGROUPINFO:
    case LVM_REMOVEALLGROUPS:
      handled = true;
      return FShowsGroups ? GroupMessage(msg, wParam, lParam) : 0;
    case LVM_INSERTITEMW:
      handled = true;
      return InsertItem(wParam, lParam);
    case LVM_SETITEMTEXTW:
      // Only a refused text is answered here with FALSE; otherwise handled stays false, Proc drops
      // this result and the control sets the text.
      handled = Refuses(*reinterpret_cast<const LVITEMW*>(lParam));
      return FALSE;
    case LVM_DELETEITEM: {
      const LRESULT ok = DefSubclassProc(FListView, msg, wParam, lParam);
      // Erased only after the control has deleted the row, or later rows would be matched with the
      // wrong groups.
      if (ok && wParam < FRowGroups.size()) FRowGroups.erase(FRowGroups.begin() + wParam);
      handled = true;
      return ok;
    }
    case LVM_DELETEALLITEMS:
      handled = true;
      if (FFailClear) return FALSE;
      FRowGroups.clear();
      return DefSubclassProc(FListView, msg, wParam, lParam);
  }
  return 0;
}

LRESULT TListViewProbe::GroupMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto* info = reinterpret_cast<const LVGROUP*>(lParam);
  auto apply = [](TProbeGroup& group, const LVGROUP& from) {
    if (from.mask & LVGF_HEADER) group.Header = from.pszHeader ? from.pszHeader : L"";
    // Only the masked bits are cleared first: a hidden group given stateMask LVGS_HIDDEN and state
    // 0 becomes visible and keeps its other bits.
    if (from.mask & LVGF_STATE) group.State = (group.State & ~from.stateMask) | from.state;
  };
  switch (msg) {
    case LVM_ENABLEGROUPVIEW: {
      const bool changed = FGroupView != (wParam != 0);
      FGroupView = wParam != 0;
      return changed ? 1 : 0;
    }
    case LVM_ISGROUPVIEWENABLED:
      return FGroupView;
    case LVM_REMOVEALLGROUPS:
      FGroups.clear();
      return 0;
    case LVM_INSERTGROUP: {
      TProbeGroup group;
      group.GroupID = info->iGroupId;
      apply(group, *info);
      FGroups.push_back(group);
      return static_cast<LRESULT>(FGroups.size()) - 1;
    }
    default: {  // LVM_SETGROUPINFO
      // The group is looked up by its ID, not its position; an unknown ID gives -1.
      const auto found = std::find_if(FGroups.begin(), FGroups.end(), [wParam](const auto& g) {
        return g.GroupID == static_cast<int>(wParam);
      });
      if (found == FGroups.end()) return -1;
      apply(*found, *info);
      return found->GroupID;
    }
  }
}

// A match disarms the refusal, so one FailInsertOf fails one message. An empty FFailText means
// nothing is armed.
bool TListViewProbe::Refuses(const LVITEMW& item) {
  if (FFailText.empty() || !item.pszText || FFailText != item.pszText) return false;
  FFailText.clear();
  return true;
}

LRESULT TListViewProbe::InsertItem(WPARAM wParam, LPARAM lParam) {
  const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
  if (Refuses(*item)) return -1;
  const LRESULT at = DefSubclassProc(FListView, LVM_INSERTITEMW, wParam, lParam);
  if (at >= 0) {
    const int group = (item->mask & LVIF_GROUPID) ? item->iGroupId : -1;
    // Uses the index the control returned, not the one asked for: asking for 5 in a list of three
    // rows yields 3.
    FRowGroups.insert(FRowGroups.begin() + std::min<size_t>(at, FRowGroups.size()), group);
  }
  return at;
}

TShown ShownRows(HWND listView, const TListViewProbe& probe) {
  const std::vector<TWindowRow> rows = WindowRows(listView);
  TShown shown;
  // Here a nonzero lParam starts a new header: lParams 1, 0, 0, 1, 0 give two entries, with two
  // rows and one. Rows before the first header go under an empty one.
  if (!probe.ShowsGroups() || !probe.GroupView()) {
    for (const TWindowRow& row : rows) {
      if (row.Param != 0)
        shown.push_back({row.Texts[0], {}});
      else if (shown.empty())
        shown.push_back({L"", {row.Texts}});
      else
        shown.back().second.push_back(row.Texts);
    }
    return shown;
  }
  // The system draws every group that is not hidden and has rows, in the order of the groups.
  for (const TProbeGroup& group : probe.Groups()) {
    if (group.State & LVGS_HIDDEN) continue;
    std::vector<TRow> inGroup;
    // A row whose group ID matches no group is never collected, so it does not show.
    for (size_t i = 0; i < rows.size(); ++i)
      if (probe.RowGroups().at(i) == group.GroupID) inGroup.push_back(rows[i].Texts);
    if (!inGroup.empty()) shown.push_back({group.Header, inGroup});
  }
  return shown;
}

}  // namespace glint::testing
