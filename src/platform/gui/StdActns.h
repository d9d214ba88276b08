#pragma once
// The file-open dialog and the standard action that shows it.
#include <set>
#include <string>

#include "platform/gui/ActnList.h"

namespace glint {

enum class TOpenOption { ofHideReadOnly, ofPathMustExist, ofFileMustExist, ofEnableSizing };
using TOpenOptions = std::set<TOpenOption>;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

  std::wstring Title;
  // "Text|pattern|Text|pattern", as the platform writes filters.
  std::wstring Filter;
  // Added to a name typed without extension; a leading "." is allowed.
  std::wstring DefaultExt;
  TOpenOptions Options;
  std::wstring FileName;

  // Shows the dialog owned by owner; true when the user confirmed a file (FileName).
  bool Execute(HWND owner);
};

// Shows its dialog when executed: OnAccept when the user confirmed a file, else OnCancel.
class TFileOpen : public TAction {
 public:
  TFileOpen(TComponent* AOwner, TActionManager* AActionList)
      : TAction(AOwner, AActionList), FDialog(this) {}

  TOpenDialog& Dialog() { return FDialog; }

  TNotifyEvent OnAccept;
  TNotifyEvent OnCancel;

 protected:
  void ExecuteTarget() override;

 private:
  TOpenDialog FDialog;
};

}  // namespace glint
