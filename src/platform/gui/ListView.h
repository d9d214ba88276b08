#pragma once
// The list view in report style: its columns, groups and rows are kept here as well as in
// the window, so that they can be read back and so that nothing is lost where the system's
// list view has no groups (Wine's): there each group's header becomes a row of its own.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/Handles.h"
#include "platform/gui/WinControl.h"

namespace glint {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// The width that fits a column to the wider of its header and its contents; the last
// column fills the rest of the list when that is wider.
inline constexpr int ColumnHeaderWidth = LVSCW_AUTOSIZE_USEHEADER;

struct TListColumn {
  std::wstring Caption;
  TAlignment Alignment = TAlignment::taLeftJustify;
  int Width = 50;  // at 96 DPI, or ColumnHeaderWidth
};

// A group's state: the system's LVGS_ flags.
using TListGroupState = UINT;
inline constexpr TListGroupState lgsNormal = LVGS_NORMAL;
inline constexpr TListGroupState lgsHidden = LVGS_HIDDEN;

struct TListGroup {
  int GroupID = 0;
  std::wstring Header;
  TListGroupState State = lgsNormal;
};

struct TListItem {
  std::wstring Caption;
  std::vector<std::wstring> SubItems;
  int GroupID = -1;
};

// "SysListView32" in report style. Labels cannot be edited. With group view on, a row
// shows only in a group that exists and is not hidden. The window is made when first
// needed (its form first shown, or HandleNeeded), from what the object holds by then.
class TListView : public TWinControl {
 public:
  TListView(TComponent* AOwner, TWinControl* AParent);

  void HandleNeeded() override;

  void SetRowSelect(bool value);

  const std::vector<TListColumn>& Columns() const { return FColumns; }
  void AddColumn(const std::wstring& caption, TAlignment alignment = TAlignment::taLeftJustify,
                 int width = 50);
  // At 96 DPI, or ColumnHeaderWidth to fit it to what the column holds now.
  void SetColumnWidth(int index, int width);
  // In pixels as the window has it; 0 without a window.
  int ColumnWidthInWindow(int index) const;

  bool GroupView() const { return FGroupView; }
  void SetGroupView(bool value);
  // Whether the system's list view shows the groups itself; when not, header rows do.
  bool GroupViewInWindow() const { return FGroupViewInWindow; }
  const std::vector<TListGroup>& Groups() const { return FGroups; }
  void AddGroup(int groupId, const std::wstring& header, TListGroupState state = lgsNormal);
  void SetGroupHeader(int index, const std::wstring& header);
  void SetGroupState(int index, TListGroupState state);

  const std::vector<TListItem>& Items() const { return FItems; }
  // Adds a row at the end of its group; returns its index in Items.
  int AddItem(TListItem item);
  void ClearItems();

  // The window is not redrawn from the first BeginUpdate until the last EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

 protected:
  void Loaded() override;
  void ScaleChanged() override;
  bool HandleNotify(NMHDR* header, LRESULT& result) override;

 private:
  bool ShowsHeaderRows() const { return FGroupView && !FGroupViewInWindow; }
  int GroupIndex(int groupId) const;
  int ItemsInGroup(int groupId) const;
  // Rows that group index takes in a window that shows header rows.
  int RowsOfGroup(int index) const;
  int FirstRowOfGroup(int index) const;

  void ApplyExtendedStyle();
  void InsertColumn(int index);
  void ApplyColumnWidth(int index);
  void FitLastColumn();
  void ApplyGroupView();
  void InsertGroupInWindow(const TListGroup& group);
  void SetGroupInWindow(const TListGroup& group, UINT mask);
  void RebuildRows();
  void InsertItemRow(int row, int item);
  void InsertHeaderRow(int row, int group);
  void InsertRow(int row, const std::wstring& caption, LPARAM param, int groupId,
                 const std::vector<std::wstring>& subItems);
  void SetRowText(int row, int column, const std::wstring& text);
  void DeleteAllRows();
  void PaintHeaderRow(HDC dc, int group);

  std::vector<TListColumn> FColumns;
  std::vector<TListGroup> FGroups;
  std::vector<TListItem> FItems;
  bool FRowSelect = false;
  bool FGroupView = false;
  bool FGroupViewInWindow = false;
  int FUpdateCount = 0;
  TGdiObject FHeaderFont;
};

}  // namespace glint
