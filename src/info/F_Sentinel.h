#pragma once
// The sentinel info window: a small translucent tool window that lists every field of the
// pamphlet that the reader last read, raw and readable, with the problems found in it.
#include "platform/gui/Action.h"
#include "platform/gui/Form.h"
#include "platform/gui/ListView.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {

// Window class of the info window and the control id of its list, for other programs.
inline constexpr wchar_t kInfoSentinelWindowClass[] = L"TfrmInfoSentinel";
inline constexpr int idLvwFields = 1101;

class TfrmInfoSentinel : public TForm {
 public:
  explicit TfrmInfoSentinel(TComponent* AOwner);
  ~TfrmInfoSentinel() override;

  TListView lvwFields;

  // The action that shows and hides this window (the main window's Sentinel action): its
  // Checked state follows the window's visibility, however that changes.
  void SetViewAction(TAction* value);

  // Replaces the whole list with the fields of Sentinel and, when it has any, its problems.
  // An error while the rows are added becomes a row of the "Problems" group.
  void Populate(const TDadeSentinelFile& Sentinel);
  // Shows the problem lines of Sentinel in the "Problems" group, or hides the group when
  // there are none; ClearFirst empties the list before.
  void PopulateProblems(const TDadeSentinelFile& Sentinel, bool ClearFirst);

  void FormActivate(TObject* Sender);
  void FormDeactivate(TObject* Sender);
  void FormShowHide(TObject* Sender);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void SetUpFields();
  void AddFieldRows(const TDadeSentinelFile& Sentinel);
  void AddProblemRow(const std::wstring& text);
  void ShowProblemsGroup(bool visible);

  TAction* FViewAction = nullptr;
};

extern TfrmInfoSentinel* frmInfoSentinel;

}  // namespace glint
