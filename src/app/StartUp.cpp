#include "app/StartUp.h"

#include "app/F_Main.h"
#include "info/F_ImageInfo.h"
#include "info/F_Sentinel.h"
#include "platform/gui/Application.h"

namespace glint {

void CreateForms() {
  // The main form is an unowned top-level window, so it has the task bar button itself.
  Application->CreateForm(frmMain);
  Application->CreateForm(frmInfoSentinel);
  frmInfoSentinel->SetViewAction(&frmMain->actViewSentinel);
  Application->CreateForm(frmImageInfo);
  frmImageInfo->SetViewAction(&frmMain->actViewImageInfo);
}

}  // namespace glint
