#pragma once
// What the info windows share: a small translucent tool window that stays on top of other
// windows, snaps to the screen's edges, shows without taking the keys from the window the
// user types in, lists its rows in lvwFields, and keeps the action that shows it checked
// exactly while it is shown.
#include <string>

#include "platform/gui/Action.h"
#include "platform/gui/Form.h"
#include "platform/gui/ListView.h"

namespace glint {

// The standard description of the exception being handled, for a row of the list.
std::wstring CurrentExceptionDescription();

class TInfoToolWindow : public TForm {
 public:
  ~TInfoToolWindow() override;

  TListView lvwFields;

  // The action that shows and hides this window: its Checked state follows the window's
  // visibility, however that changes.
  void SetViewAction(TAction* value);

  void FormActivate(TObject* Sender);
  void FormDeactivate(TObject* Sender);
  void FormShowHide(TObject* Sender);

 protected:
  // The list, with the control id given for other programs, fills the window inside a
  // margin of 3 and selects whole rows; its columns and groups are the window's own.
  TInfoToolWindow(TComponent* AOwner, const std::wstring& windowClassName, int listControlId);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Fits every column to the wider of its header and its contents.
  void FitColumns();

 private:
  TAction* FViewAction = nullptr;
};

}  // namespace glint
