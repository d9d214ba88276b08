// Program entry: the application object, the main window, the info windows (hidden), the
// data module, the loop.
#include <windows.h>

#include "app/M_Main.h"
#include "app/StartUp.h"
#include "platform/gui/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace glint;
  TComApartment com;
  TApplication application;
  try {
    Application->Initialize();
    Application->SetTitle(L"Glintbox");
    CreateForms();
    Application->CreateForm(modMain);
    Application->Run();
  } catch (...) {
    Application->HandleException(Application);
    return 1;
  }
  return 0;
}
