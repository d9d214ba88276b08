#pragma once
// The standard action that asks for a file to open: OnAccept runs when the user confirmed
// one in its dialog.
#include "platform/gui/Action.h"
#include "platform/gui/OpenDialog.h"

namespace glint {

class TFileOpen : public TAction {
 public:
  TFileOpen(TComponent* AOwner, TActionManager* AActionList)
      : TAction(AOwner, AActionList), FDialog(this) {}

  TOpenDialog& Dialog() { return FDialog; }

  TNotifyEvent OnAccept;

 protected:
  void ExecuteTarget() override;

 private:
  TOpenDialog FDialog;
};

}  // namespace glint
