#include "platform/ForeignCall.h"

#include <windows.h>

namespace glint {
namespace {

// Only the user-interface thread calls viewers, so plain statics do.
IForeignCallListener* gListener = nullptr;
TForeignCall* gInnermost = nullptr;
// Reassigned, never destroyed while the program runs: a mark that refers to them stays valid
// even when the viewer changes under it (a nested loop that shows the next file).
TForeignKind gWindowsKind = TForeignKind::fkNone;
std::wstring gWindowsViewer;
std::wstring gWindowsFile;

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

void SetForeignWindowsViewer(TForeignKind Kind, const std::wstring& Viewer,
                             const std::wstring& File) {
  gWindowsKind = TForeignKind::fkNone;
  gWindowsViewer = Viewer;
  gWindowsFile = File;
  gWindowsKind = Kind;
}

void ClearForeignWindowsViewer() noexcept {
  gWindowsKind = TForeignKind::fkNone;
  gWindowsViewer.clear();
  gWindowsFile.clear();
}

bool ForeignWindowsShown() noexcept { return gWindowsKind != TForeignKind::fkNone; }

TForeignDispatch::TForeignDispatch(bool Applies) noexcept {
  if (Applies && ForeignWindowsShown()) FCall.emplace(gWindowsKind, gWindowsViewer, gWindowsFile);
}

}  // namespace glint
