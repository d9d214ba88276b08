#include "app/M_Main.h"

#include "app/F_Main.h"

namespace glint {

TmodMain* modMain = nullptr;

TmodMain::TmodMain(TComponent* AOwner) : TDataModule(AOwner), imlMain(this), tmrStart(this) {
  imlMain.SetSize(16);
  imlMain.AddResourceImage(L"REFRESH");
  imlMain.AddResourceImage(L"AUTOREFRESH");
  imlMain.AddResourceImage(L"ZTREEWIN");
  imlMain.AddResourceImage(L"HEX");
  // The main window names our image list for its actions; it gets it now that it exists.
  if (frmMain) frmMain->ActionManager.SetImages(&imlMain);
  tmrStart.SetInterval(250);
  tmrStart.SetEnabled(true);
  tmrStart.SetOnTimer(Handler(this, &TmodMain::tmrStartTimer));
}

TmodMain::~TmodMain() {
  if (modMain == this) modMain = nullptr;
}

void TmodMain::tmrStartTimer(TObject* /*Sender*/) {
  tmrStart.SetEnabled(false);
  if (frmMain) frmMain->actAutorefresh.Execute();
}

}  // namespace glint
