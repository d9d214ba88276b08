// Program entry: the application object, the main window, the info windows (hidden), the
// data module, the loop.
#include <windows.h>

#include "app/F_Main.h"
#include "app/M_Main.h"
#include "info/F_ImageInfo.h"
#include "info/F_Sentinel.h"
#include "platform/gui/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace glint;
  TComApartment com;
  TApplication application;
  try {
    Application->Initialize();
    Application->SetTitle(L"Glintbox");
    // The main form is an unowned top-level window, so it has the task bar button itself.
    Application->CreateForm(frmMain);
    Application->CreateForm(frmInfoSentinel);
    // However the info window is shown or hidden, the Sentinel action shows it checked or not.
    frmInfoSentinel->SetViewAction(&frmMain->actViewSentinel);
    Application->CreateForm(frmImageInfo);
    frmImageInfo->SetViewAction(&frmMain->actViewImageInfo);
    Application->CreateForm(modMain);
    Application->Run();
  } catch (...) {
    Application->HandleException(Application);
    return 1;
  }
  return 0;
}
