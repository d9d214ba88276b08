// Program entry: the application object, the main window, the data module, the loop.
#include <windows.h>

#include "app/F_Main.h"
#include "app/M_Main.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace glint;
  TComApartment com;
  TApplication application;
  try {
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->SetTitle(L"Glintbox");
    Application->CreateForm(frmMain);
    // The sentinel info window is created here, hidden, once it exists.
    Application->CreateForm(modMain);
    Application->Run();
  } catch (...) {
    Application->HandleException(Application);
    return 1;
  }
  return 0;
}
