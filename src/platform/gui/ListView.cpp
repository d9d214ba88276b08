/*
 * Keeps the columns, groups and items in the object and mirrors them into a list view window that
 * may be created later. Changes made before then are only stored, and HandleNeeded replays them.
 * Groups are shown either by the window's own group view or, where ShowsHeaderRows holds, as extra
 * rows placed among the items and painted through HandleNotify. In that second mode an item's
 * index is not its row: RowsOfGroup and FirstRowOfGroup work out the positions, and they must
 * agree with the layout RebuildRows produces.
 */
#include "platform/gui/ListView.h"

#include <algorithm>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/gui/Color.h"

namespace glint {
namespace {

// A row's lParam: an item's row, or 1 + the index of the group whose header row it is.
constexpr LPARAM kItemRow = 0;
// Every LVGS_ flag: a group's state is set as a whole.
constexpr UINT kAllGroupStates = 0xFF;
// Space left and right of a header row's text, at 96 DPI.
constexpr int kHeaderPadding = 6;

int ColumnFormat(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::taRightJustify:
      return LVCFMT_RIGHT;
    case TAlignment::taCenter:
      return LVCFMT_CENTER;
    default:
      return LVCFMT_LEFT;
  }
}

// The control copies the text; the messages only lack the const.
wchar_t* TextOf(const std::wstring& text) { return const_cast<wchar_t*>(text.c_str()); }

// The mask decides which of the filled fields the control reads. The result points into
// group.Header, so the group must outlive it.
LVGROUP GroupInfo(const TListGroup& group, UINT mask) {
  LVGROUP info{};
  info.cbSize = sizeof info;
  info.mask = mask | LVGF_GROUPID;
  info.iGroupId = group.GroupID;
  info.pszHeader = TextOf(group.Header);
  info.state = group.State;
  info.stateMask = kAllGroupStates;
  return info;
}

// Callers cast a signed index to size_t: a negative one becomes huge and fails the same
// comparison.
void CheckIndex(size_t index, size_t count, const wchar_t* what) {
  if (index >= count)
    throw ERangeError(std::wstring(what) + L" index out of bounds (" + std::to_wstring(index) +
                      L")");
}

}  // namespace

TListView::TListView(TComponent* AOwner, TWinControl* AParent) : TWinControl(AOwner, AParent) {
  // On a form still being built the window waits until the form is first shown.
  if (!Loading()) HandleNeeded();
}

// Creates the window once and replays the stored state. The columns go in before ApplyGroupView
// inserts the rows, because InsertRow sets texts in those columns. The widths are applied again at
// the end, since automatic widths depend on the rows.
void TListView::HandleNeeded() {
  if (Handle()) return;
  TCreateParams params;
  params.ClassName = WC_LISTVIEWW;
  params.SystemClass = true;
  params.Style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT | LVS_NOSORTHEADER;
  params.ExStyle = WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY;
  CreateHandle(params);
  // BeginUpdate may have been called before there was a window; its redraw lock is made up for
  // here.
  if (FUpdateCount > 0) SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
  ApplyExtendedStyle();
  for (size_t i = 0; i < FColumns.size(); ++i) InsertColumn(static_cast<int>(i));
  ApplyGroupView();
  for (size_t i = 0; i < FColumns.size(); ++i) ApplyColumnWidth(static_cast<int>(i));
}

void TListView::Loaded() {
  HandleNeeded();
  TWinControl::Loaded();
}

void TListView::SetRowSelect(bool value) {
  FRowSelect = value;
  ApplyExtendedStyle();
}

void TListView::ApplyExtendedStyle() {
  if (!Handle()) return;
  const DWORD style =
      (FRowSelect ? LVS_EX_FULLROWSELECT : 0) | (DoubleBuffered() ? LVS_EX_DOUBLEBUFFER : 0);
  // The WPARAM names the two styles to change, so other extended styles keep their values.
  SendMessageW(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
               style);
}

void TListView::AddColumn(const std::wstring& caption, TAlignment alignment, int width) {
  FColumns.push_back({caption, alignment, width});
  if (!Handle()) return;
  const int index = static_cast<int>(FColumns.size()) - 1;
  InsertColumn(index);
  ApplyColumnWidth(index);
}

void TListView::InsertColumn(int index) {
  const TListColumn& column = FColumns[index];
  LVCOLUMNW info{};
  info.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH | LVCF_SUBITEM;
  info.fmt = ColumnFormat(column.Alignment);
  // Negative widths are requests for automatic sizing, which have no meaning as a size here. The
  // column starts at 0 and ApplyColumnWidth sets the real width.
  info.cx = Scale(std::max(column.Width, 0));
  info.pszText = TextOf(column.Caption);
  info.iSubItem = index;
  if (SendMessageW(Handle(), LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&info)) < 0)
    throw EInvalidOperation(L"Cannot insert a list column");
}

void TListView::SetColumnWidth(int index, int width) {
  CheckIndex(static_cast<size_t>(index), FColumns.size(), L"List column");
  FColumns[index].Width = width;
  ApplyColumnWidth(index);
}

// Widths of 0 or more are sizes at 96 DPI and get scaled. Negative ones are passed to the control
// unscaled as LVSCW_ codes, except on the last column, which FitLastColumn handles.
void TListView::ApplyColumnWidth(int index) {
  if (!Handle()) return;
  const int width = FColumns[index].Width;
  if (width >= 0) {
    SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, index, Scale(width));
    return;
  }
  if (index == static_cast<int>(FColumns.size()) - 1) {
    FitLastColumn();
    return;
  }
  // A header row holds its group's header in the first column but is drawn across the
  // whole row: it must not widen that column.
  std::vector<std::pair<int, const TListGroup*>> headerRows;
  if (index == 0 && ShowsHeaderRows())
    for (size_t g = 0; g < FGroups.size(); ++g)
      if (RowsOfGroup(static_cast<int>(g)) > 0)
        headerRows.emplace_back(FirstRowOfGroup(static_cast<int>(g)), &FGroups[g]);
  // The header texts are blanked while the control measures the column, then put back. The rows
  // were collected beforehand, so both loops touch the same ones.
  for (const auto& [row, group] : headerRows) SetRowText(row, 0, L"");
  SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, index, width);
  for (const auto& [row, group] : headerRows) SetRowText(row, 0, group->Header);
}

// The system fills the remaining width with the last column and ignores what it holds, so
// a long path would be cut: the last column takes the widest of its contents, its header
// and the remaining width.
void TListView::FitLastColumn() {
  const int last = static_cast<int>(FColumns.size()) - 1;
  // Sizes the column to its contents first, so that the width read back below is that of the
  // contents. With contents of 300, a header of 80 and 250 remaining, the column ends up 300 wide.
  SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, last, LVSCW_AUTOSIZE);
  // The header control keeps three edges of margin on either side of its text.
  const int header =
      static_cast<int>(SendMessageW(Handle(), LVM_GETSTRINGWIDTHW, 0,
                                    reinterpret_cast<LPARAM>(FColumns[last].Caption.c_str()))) +
      6 * GetSystemMetricsForDpi(SM_CXEDGE, static_cast<UINT>(CurrentPPI()));
  int remaining = ClientWidth();
  for (int i = 0; i < last; ++i) remaining -= ColumnWidthInWindow(i);
  SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, last,
               std::max({ColumnWidthInWindow(last), header, remaining}));
}

int TListView::ColumnWidthInWindow(int index) const {
  if (!Handle()) return 0;
  return static_cast<int>(SendMessageW(Handle(), LVM_GETCOLUMNWIDTH, index, 0));
}

void TListView::SetGroupView(bool value) {
  FGroupView = value;
  ApplyGroupView();
}

// Can run repeatedly: the window's groups are removed before being inserted again from FGroups.
// The rows are rebuilt in either case, because group ids and header rows depend on the mode just
// determined.
void TListView::ApplyGroupView() {
  if (!Handle()) return;
  SendMessageW(Handle(), LVM_ENABLEGROUPVIEW, FGroupView, 0);
  // A list view without groups (Wine's) answers the group messages with 0, which also
  // looks like success: only asking whether group view is on tells.
  FGroupViewInWindow = FGroupView && SendMessageW(Handle(), LVM_ISGROUPVIEWENABLED, 0, 0);
  if (FGroupViewInWindow) {
    SendMessageW(Handle(), LVM_REMOVEALLGROUPS, 0, 0);
    for (const TListGroup& group : FGroups) InsertGroupInWindow(group);
  }
  RebuildRows();
}

// Items may be added before their group. In header-row mode they have had no row until now, so the
// rows are rebuilt when some are waiting.
void TListView::AddGroup(int groupId, const std::wstring& header, TListGroupState state) {
  FGroups.push_back({groupId, header, state});
  if (!Handle()) return;
  if (FGroupViewInWindow)
    InsertGroupInWindow(FGroups.back());
  else if (ShowsHeaderRows() && ItemsInGroup(groupId) > 0)
    RebuildRows();
}

void TListView::SetGroupHeader(int index, const std::wstring& header) {
  CheckIndex(static_cast<size_t>(index), FGroups.size(), L"List group");
  // The change is made on a copy and stored only after the window accepted it, so an exception
  // leaves the old header in FGroups.
  TListGroup changed = FGroups[index];
  changed.Header = header;
  if (FGroupViewInWindow)
    SetGroupInWindow(changed, LVGF_HEADER);
  else if (Handle() && ShowsHeaderRows() && RowsOfGroup(index) > 0)
    SetRowText(FirstRowOfGroup(index), 0, header);
  FGroups[index] = std::move(changed);
}

void TListView::SetGroupState(int index, TListGroupState state) {
  CheckIndex(static_cast<size_t>(index), FGroups.size(), L"List group");
  TListGroup changed = FGroups[index];
  changed.State = state;
  if (FGroupViewInWindow) SetGroupInWindow(changed, LVGF_STATE);
  // The XOR leaves the bits that differ, so only a change of lgsHidden counts, and only if the
  // group has items. This must be worked out before FGroups is overwritten, while the rebuild must
  // come after, as it reads the new state.
  const bool rowsChange = ShowsHeaderRows() && ((FGroups[index].State ^ state) & lgsHidden) &&
                          ItemsInGroup(changed.GroupID) > 0;
  FGroups[index] = std::move(changed);
  if (rowsChange) RebuildRows();
}

void TListView::InsertGroupInWindow(const TListGroup& group) {
  LVGROUP info = GroupInfo(group, LVGF_HEADER | LVGF_STATE);
  if (SendMessageW(Handle(), LVM_INSERTGROUP, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&info)) < 0)
    throw EInvalidOperation(L"Cannot insert a list group");
}

void TListView::SetGroupInWindow(const TListGroup& group, UINT mask) {
  LVGROUP info = GroupInfo(group, mask);
  if (SendMessageW(Handle(), LVM_SETGROUPINFO, group.GroupID, reinterpret_cast<LPARAM>(&info)) < 0)
    throw EInvalidOperation(L"Cannot change a list group");
}

// Returns -1 for an unknown id, and the first match if several groups share one.
int TListView::GroupIndex(int groupId) const {
  const auto found = std::find_if(FGroups.begin(), FGroups.end(),
                                  [groupId](const TListGroup& g) { return g.GroupID == groupId; });
  return found == FGroups.end() ? -1 : static_cast<int>(found - FGroups.begin());
}

int TListView::ItemsInGroup(int groupId) const {
  return static_cast<int>(
      std::count_if(FItems.begin(), FItems.end(),
                    [groupId](const TListItem& i) { return i.GroupID == groupId; }));
}

// Rows the group takes in header-row mode: its items plus one for the header. A hidden or empty
// group takes none, not even a header.
int TListView::RowsOfGroup(int index) const {
  if (FGroups[index].State & lgsHidden) return 0;
  const int items = ItemsInGroup(FGroups[index].GroupID);
  return items > 0 ? items + 1 : 0;
}

// With a group of 2 items, a hidden group and a group of 3, the third starts at row 3 + 0 = 3.
int TListView::FirstRowOfGroup(int index) const {
  int row = 0;
  for (int g = 0; g < index; ++g) row += RowsOfGroup(g);
  return row;
}

// Returns the item's index in FItems, not its row. The item is stored before the window is touched
// because the row calculations below count it; if inserting fails, it is taken out again.
int TListView::AddItem(TListItem item) {
  FItems.push_back(std::move(item));
  const int index = static_cast<int>(FItems.size()) - 1;
  if (!Handle()) return index;
  try {
    if (!ShowsHeaderRows()) {
      InsertItemRow(index, index);
      return index;
    }
    const int group = GroupIndex(FItems[index].GroupID);
    // An item of an unknown or hidden group is kept without a row, until a rebuild finds its group
    // visible.
    if (group < 0 || RowsOfGroup(group) == 0) return index;
    // One past the group's last row, with the new item already counted. For a group starting at
    // row 3 that had 2 items, end is 7 and the new item goes to row 6. For its first item, end is
    // 5: the header goes to row 3 and the item to row 4.
    const int end = FirstRowOfGroup(group) + RowsOfGroup(group);
    if (ItemsInGroup(FItems[index].GroupID) == 1) InsertHeaderRow(end - 2, group);
    try {
      InsertItemRow(end - 1, index);
    } catch (...) {
      // The header was inserted just for this item, so it goes too; otherwise later row
      // calculations would be off by one.
      if (ItemsInGroup(FItems[index].GroupID) == 1)
        SendMessageW(Handle(), LVM_DELETEITEM, end - 2, 0);
      throw;
    }
  } catch (...) {
    FItems.pop_back();
    throw;
  }
  return index;
}

void TListView::ClearItems() {
  // The window goes first: if it refuses, the exception leaves FItems as it was.
  if (Handle()) DeleteAllRows();
  FItems.clear();
}

void TListView::BeginUpdate() {
  // Calls nest; only the outermost one turns redrawing off.
  if (FUpdateCount++ == 0 && Handle()) SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TListView::EndUpdate() {
  // A call without a matching BeginUpdate is ignored. The count falls even when there is no
  // window, so that HandleNeeded later sees the right value.
  if (FUpdateCount == 0 || --FUpdateCount > 0 || !Handle()) return;
  SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
  // Turning redrawing back on does not repaint what changed meanwhile, so the whole window, frame
  // and children included, is invalidated.
  RedrawWindow(Handle(), nullptr, nullptr,
               RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Reinserts every visible row from the stored data. In header-row mode the rows follow the order
// of FGroups and, within a group, the order of FItems; items whose group id is unknown get no row.
void TListView::RebuildRows() {
  if (!Handle()) return;
  DeleteAllRows();
  if (!ShowsHeaderRows()) {
    for (size_t i = 0; i < FItems.size(); ++i)
      InsertItemRow(static_cast<int>(i), static_cast<int>(i));
    return;
  }
  int row = 0;
  for (size_t g = 0; g < FGroups.size(); ++g) {
    if (RowsOfGroup(static_cast<int>(g)) == 0) continue;
    InsertHeaderRow(row++, static_cast<int>(g));
    for (size_t i = 0; i < FItems.size(); ++i)
      if (GroupIndex(FItems[i].GroupID) == static_cast<int>(g))
        InsertItemRow(row++, static_cast<int>(i));
  }
}

// The lParam is the same for all items: it only tells them from header rows and does not identify
// the item.
void TListView::InsertItemRow(int row, int item) {
  const TListItem& i = FItems[item];
  InsertRow(row, i.Caption, kItemRow, i.GroupID, i.SubItems);
}

// Storing the index plus 1 keeps group 0 apart from kItemRow.
void TListView::InsertHeaderRow(int row, int group) {
  InsertRow(row, FGroups[group].Header, group + 1, FGroups[group].GroupID, {});
}

void TListView::InsertRow(int row, const std::wstring& caption, LPARAM param, int groupId,
                          const std::vector<std::wstring>& subItems) {
  LVITEMW info{};
  info.mask = LVIF_TEXT | LVIF_PARAM;
  info.iItem = row;
  info.pszText = TextOf(caption);
  info.lParam = param;
  // The group id is passed only when the window itself shows groups.
  if (FGroupViewInWindow) {
    info.mask |= LVIF_GROUPID;
    info.iGroupId = groupId;
  }
  // The control returns the row it really used; the texts below go there and not to the requested
  // row.
  const auto at =
      static_cast<int>(SendMessageW(Handle(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&info)));
  if (at < 0) throw EInvalidOperation(L"Cannot insert a list item");
  // Texts beyond the last column stay in the object only.
  const size_t shown = std::min(subItems.size(), FColumns.empty() ? 0 : FColumns.size() - 1);
  try {
    for (size_t c = 0; c < shown; ++c) SetRowText(at, static_cast<int>(c + 1), subItems[c]);
  } catch (...) {
    // Removes the half-filled row, so a caller that catches the exception finds the window as it
    // was before the call.
    SendMessageW(Handle(), LVM_DELETEITEM, at, 0);
    throw;
  }
}

void TListView::SetRowText(int row, int column, const std::wstring& text) {
  LVITEMW info{};
  info.iSubItem = column;
  info.pszText = TextOf(text);
  if (!SendMessageW(Handle(), LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&info)))
    throw EInvalidOperation(L"Cannot set the text of a list item");
}

void TListView::DeleteAllRows() {
  if (!SendMessageW(Handle(), LVM_DELETEALLITEMS, 0, 0))
    throw EInvalidOperation(L"Cannot clear the list");
}

// The bold font was derived from the font of the old scale. Dropping it makes PaintHeaderRow
// create a new one when next needed. Fixed widths are scaled again and automatic ones measured
// again.
void TListView::ScaleChanged() {
  TWinControl::ScaleChanged();
  FHeaderFont.Reset();
  for (size_t i = 0; i < FColumns.size(); ++i) ApplyColumnWidth(static_cast<int>(i));
}

// Takes over painting for header rows only. The first stage asks to be notified for each row,
// without which the row stage would not arrive. Returning false leaves the notification unhandled.
bool TListView::HandleNotify(NMHDR* header, LRESULT& result) {
  if (header->code != NM_CUSTOMDRAW || !ShowsHeaderRows()) return false;
  const auto& draw = *reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      result = CDRF_NOTIFYITEMDRAW;
      return true;
    case CDDS_ITEMPREPAINT: {
      // Undoes the offset of 1: an item row gives -1 and is left to the control. The upper bound
      // keeps the value a valid index into FGroups.
      const LPARAM group = draw.nmcd.lItemlParam - 1;
      if (group < 0 || group >= static_cast<LPARAM>(FGroups.size())) {
        result = CDRF_DODEFAULT;
        return true;
      }
      PaintHeaderRow(draw.nmcd.hdc, static_cast<int>(group));
      result = CDRF_SKIPDEFAULT;
      return true;
    }
    default:
      return false;
  }
}

// Drawn much as the system draws a group header: bold text, then a line to the end of the
// row. The text colour is the window's own, which every scheme keeps readable.
void TListView::PaintHeaderRow(HDC dc, int group) {
  // The group's header row is the one whose lParam names the group.
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = group + 1;
  const auto row = SendMessageW(Handle(), LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(&find));
  if (row < 0) return;
  RECT r{};
  // LVM_GETITEMRECT reads the wanted part of the row from left before it overwrites the rectangle.
  r.left = LVIR_BOUNDS;
  if (!SendMessageW(Handle(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r))) return;
  const auto back = static_cast<COLORREF>(SendMessageW(Handle(), LVM_GETBKCOLOR, 0, 0));
  // CLR_NONE means the list has no background colour of its own, so the window colour stands in.
  FillSolid(dc, r, back == CLR_NONE ? clWindow : static_cast<TColor>(back));
  // Made on first use from the form's current font, changing only the weight, and kept until
  // ScaleChanged drops it.
  if (!FHeaderFont) {
    LOGFONTW font{};
    GetObjectW(FontHandle(), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    FHeaderFont.Reset(CreateFontIndirectW(&font));
  }
  // Restoring at the end also deselects the cached font, which must not still be selected in a DC
  // when it is deleted.
  const int saved = SaveDC(dc);
  SelectObject(dc, FHeaderFont.Get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  RECT text = r;
  InflateRect(&text, -Scale(kHeaderPadding), 0);
  const std::wstring& caption = FGroups[group].Header;
  constexpr UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS;
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, format);
  RECT used = text;
  // Only measures: DT_CALCRECT draws nothing and sets used.right to the end of the text, where the
  // line is to begin.
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &used, format | DT_CALCRECT);
  const LONG middle = (r.top + r.bottom) / 2;
  const RECT line{used.right + Scale(kHeaderPadding), middle, text.right, middle + 1};
  // A header that fills the row leaves no room, and the line is left out.
  if (line.left < line.right) FillSolid(dc, line, clBtnShadow);
  RestoreDC(dc, saved);
}

}  // namespace glint
