#pragma once
// The sentinel info window: a small translucent tool window that lists every field of the
// pamphlet that the reader last read, raw and readable, with the problems found in it.
#include "info/InfoToolWindow.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {

// Window class of the info window and the control id of its list, for other programs.
inline constexpr wchar_t kInfoSentinelWindowClass[] = L"TfrmInfoSentinel";
inline constexpr int idLvwFields = 1101;

// Its view action is the main window's Sentinel action.
class TfrmInfoSentinel : public TInfoToolWindow {
 public:
  explicit TfrmInfoSentinel(TComponent* AOwner);
  ~TfrmInfoSentinel() override;

  // Replaces the whole list with the fields of Sentinel and, when it has any, its problems.
  // An error while the rows are added becomes a row of the "Problems" group.
  void Populate(const TDadeSentinelFile& Sentinel);
  // Shows the problem lines of Sentinel in the "Problems" group, or hides the group when
  // there are none; ClearFirst empties the list before.
  void PopulateProblems(const TDadeSentinelFile& Sentinel, bool ClearFirst);

 private:
  void SetUpFields();
  void AddFieldRows(const TDadeSentinelFile& Sentinel);
  void AddProblemRow(const std::wstring& text);
  void ShowProblemsGroup(bool visible);
};

extern TfrmInfoSentinel* frmInfoSentinel;

}  // namespace glint
