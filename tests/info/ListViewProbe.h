#pragma once
// Reads a list view of this process back through its messages, and stands between a list
// view and its window procedure to play either kind of system list view: one without
// groups, answering the group messages with 0 as Wine's does, or one that shows groups,
// answering them as Windows does and keeping the groups and the group of each row (which
// Wine's list view would not keep). It can also make a row or the clearing fail.
#include <windows.h>
#include <commctrl.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace glint::testing {

using TRow = std::array<std::wstring, 3>;
// Each group the user sees, with its header and its rows, in order; the rows of a list
// without groups come under an empty header.
using TShown = std::vector<std::pair<std::wstring, std::vector<TRow>>>;

// One row as the window holds it: the texts of the first three columns and its lParam.
struct TWindowRow {
  TRow Texts;
  LPARAM Param = 0;
};
std::vector<TWindowRow> WindowRows(HWND listView);
// The pixel width of text in the list view's font, as the list view measures it.
int StringWidth(HWND listView, const std::wstring& text);

struct TProbeGroup {
  int GroupID = 0;
  std::wstring Header;
  UINT State = 0;
};

class TListViewProbe {
 public:
  TListViewProbe(HWND listView, bool showsGroups);
  ~TListViewProbe();
  TListViewProbe(const TListViewProbe&) = delete;
  TListViewProbe& operator=(const TListViewProbe&) = delete;

  bool ShowsGroups() const { return FShowsGroups; }
  bool GroupView() const { return FGroupView; }
  // What a list view that shows groups holds; empty for one that does not.
  const std::vector<TProbeGroup>& Groups() const { return FGroups; }
  const std::vector<int>& RowGroups() const { return FRowGroups; }

  // The first row or text of a row given this text is refused; then they are taken again.
  void FailInsertOf(const std::wstring& text) { FFailText = text; }
  void FailClear(bool value) { FFailClear = value; }

 private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                               DWORD_PTR self);
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  LRESULT GroupMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT InsertItem(WPARAM wParam, LPARAM lParam);
  bool Refuses(const LVITEMW& item);

  HWND FListView;
  bool FShowsGroups;
  bool FGroupView = false;
  std::vector<TProbeGroup> FGroups;
  std::vector<int> FRowGroups;
  std::wstring FFailText;
  bool FFailClear = false;
};

// The rows of the list behind the probe as the user sees them: where the list view shows
// groups, as it draws them; where it does not, by the header rows (their lParam is set).
TShown ShownRows(HWND listView, const TListViewProbe& probe);

}  // namespace glint::testing
