#include "platform/ForeignCall.h"

#include <windows.h>

namespace glint {
namespace {

// Only the user-interface thread calls viewers, so plain statics do.
IForeignCallListener* gListener = nullptr;
TForeignCall* gInnermost = nullptr;

}  // namespace

void SetForeignCallListener(IForeignCallListener* Listener) noexcept { gListener = Listener; }

TForeignCall::TForeignCall(TForeignKind Kind, const std::wstring& Viewer,
                           const std::wstring& File) noexcept
    : FKind(Kind), FViewer(Viewer), FFile(File), FStartTick(GetTickCount64()), FOuter(gInnermost) {
  gInnermost = this;
  if (gListener) gListener->CallChanged(this);
}

TForeignCall::~TForeignCall() {
  gInnermost = FOuter;
  if (gListener) gListener->CallChanged(FOuter);
}

}  // namespace glint
