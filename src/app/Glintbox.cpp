// Program entry: the application object, the main window, the info windows (hidden), the
// data module, the loop. The same program file is also Glintbox's watcher.
#include <windows.h>

#include "app/M_Main.h"
#include "app/StartUp.h"
#include "app/WatchedMainWindow.h"
#include "platform/gui/Application.h"
#include "watch/ForeignCall.h"
#include "watch/WatchedProcess.h"
#include "watch/Watcher.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace glint;
  if (const std::optional<int> watcherExit = RunWatcherIfAsked()) return *watcherExit;
  // Made first and freed last: the viewers that the forms free still mark their calls.
  TWatchedProcess watched;
  TWatchedMainWindow mainWindow;
  TComApartment com;
  TApplication application;
  MarkForeignDispatches(application);
  try {
    Application->Initialize();
    Application->SetTitle(L"Glintbox");
    CreateForms();
    Application->CreateForm(modMain);
    watched.Attach(mainWindow);
    Application->Run();
  } catch (...) {
    Application->HandleException(Application);
    watched.Ended();
    return 1;
  }
  watched.Ended();
  return 0;
}
