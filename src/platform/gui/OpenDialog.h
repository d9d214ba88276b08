#pragma once
// The system's dialog that asks for a file to open.
#include <windows.h>

#include <set>
#include <string>

#include "platform/gui/Component.h"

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

}  // namespace glint
