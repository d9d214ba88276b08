// Program entry: the application object, the main window, the info windows (hidden), the
// data module, the loop. The same program file is also Glintbox's watcher.
#include <windows.h>

#include "app/M_Main.h"
#include "app/StartUp.h"
#include "app/WatchedSession.h"
#include "watch/Watcher.h"
#include "platform/gui/Application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace glint;
  if (const std::optional<int> watcherExit = RunWatcherIfAsked()) return *watcherExit;
  // Made first and freed last: the viewers that the forms free still mark their calls.
  TWatchedSession session;
  TComApartment com;
  TApplication application;
  try {
    Application->Initialize();
    Application->SetTitle(L"Glintbox");
    CreateForms();
    Application->CreateForm(modMain);
    session.RestoreBeforeShow();
    Application->Run();
  } catch (...) {
    Application->HandleException(Application);
    session.Ended();
    return 1;
  }
  session.Ended();
  return 0;
}
