/*
 * Passes the active window to the dialog; a false result skips OnAccept.
 */
#include "platform/gui/FileOpenAction.h"

namespace glint {

void TFileOpen::ExecuteTarget() {
  if (FDialog.Execute(GetActiveWindow()) && OnAccept) OnAccept(this);
}

}  // namespace glint
