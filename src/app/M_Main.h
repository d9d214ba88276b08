#pragma once
// Components the forms share: the tool-bar images and the timer that starts polling.
#include "platform/gui/Form.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/Timer.h"

namespace glint {

class TmodMain : public TDataModule {
 public:
  explicit TmodMain(TComponent* AOwner);
  ~TmodMain() override;

  TImageList imlMain;
  TTimer tmrStart;

  void tmrStartTimer(TObject* Sender);
};

extern TmodMain* modMain;

}  // namespace glint
