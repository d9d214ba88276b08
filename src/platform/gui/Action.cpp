/*
 * Keeps the state of user commands and tells whatever shows them when it changes. An action's
 * setters end in Changed, which calls the registered links; the manager lists the actions, looks
 * them up by shortcut, runs their update handlers and passes on changes of the image list.
 * Actions, managers and links hold plain pointers to each other, so each destructor here detaches
 * itself from the other side.
 */
#include "platform/gui/Action.h"

#include <algorithm>

#include "platform/gui/Form.h"
#include "platform/gui/ImageList.h"

namespace glint {
TAction::TAction(TComponent* AOwner, TActionManager* AActionList)
    : TComponent(AOwner), FActionList(AActionList) {
  if (FActionList) FActionList->Add(this);
}

TAction::~TAction() {
  if (FActionList) FActionList->Remove(this);
  // The list is emptied before the calls, so a link that unregisters from within ActionDestroyed
  // does not disturb the loop.
  const auto links = FLinks;
  FLinks.clear();
  for (TActionLink* link : links) link->ActionDestroyed(this);
}

void TAction::SetCaption(const std::wstring& value) {
  FCaption = value;
  Changed();
}

std::wstring TAction::ShortHint() const {
  const size_t bar = FHint.find(L'|');
  return bar == std::wstring::npos ? FHint : FHint.substr(0, bar);
}

void TAction::AddSecondaryShortCut(const std::wstring& text) {
  const TShortCut shortCut = TextToShortCut(text);
  // Keeps scNone out of the list.
  if (shortCut != scNone) FSecondaryShortCuts.push_back(shortCut);
}

void TAction::SetImageIndex(int value) {
  FImageIndex = value;
  Changed();
}

void TAction::SetEnabled(bool value) {
  // An update handler may set the same value on every idle pass; returning here spares the links a
  // call each time.
  if (FEnabled == value) return;
  FEnabled = value;
  Changed();
}

void TAction::SetChecked(bool value) {
  if (FChecked == value) return;
  FChecked = value;
  Changed();
}

bool TAction::Execute() {
  // The handler may change Enabled, so it runs before the first test. Checked flips before
  // OnExecute, which therefore sees the new value. Enabled is tested again afterwards because the
  // flip calls the links.
  Update();
  if (FEnabled && FAutoCheck) SetChecked(!FChecked);
  if (!FEnabled) return false;
  if (OnExecute)
    OnExecute(this);
  else
    ExecuteTarget();
  return true;
}

bool TAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

bool TAction::HasShortCut(TShortCut shortCut) const {
  // An action without a shortcut holds scNone, which would otherwise match here.
  if (shortCut == scNone) return false;
  if (FShortCut == shortCut) return true;
  return std::find(FSecondaryShortCuts.begin(), FSecondaryShortCuts.end(), shortCut) !=
         FSecondaryShortCuts.end();
}

void TAction::RegisterChanges(TActionLink* link) {
  // A link showing the same action twice is entered once, so it gets one call per change and a
  // single UnRegisterChanges removes it.
  if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end()) FLinks.push_back(link);
}

void TAction::UnRegisterChanges(TActionLink* link) { std::erase(FLinks, link); }

void TAction::Changed() {
  // A copy, because a link may register or unregister during the call and so invalidate iterators
  // into FLinks.
  const auto links = FLinks;
  for (TActionLink* link : links) link->ActionChanged(this);
}

TActionManager::TActionManager(TComponent* AOwner) : TComponent(AOwner) {
  if (auto* form = dynamic_cast<TForm*>(AOwner)) form->AddActionList(this);
}

TActionManager::~TActionManager() {
  if (auto* form = dynamic_cast<TForm*>(Owner())) form->RemoveActionList(this);
  const auto links = FLinks;
  FLinks.clear();
  for (TActionManagerLink* link : links) link->ActionManagerDestroyed();
  // Actions can outlive the manager; with the pointer cleared, their destructors do not call
  // Remove on it.
  for (TAction* action : FActions) action->FActionList = nullptr;
}

void TActionManager::Remove(TAction* action) { std::erase(FActions, action); }

void TActionManager::SetImages(TImageList* value) {
  if (FImages == value) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = value;
  if (FImages) FImages->FreeNotification(this);
  const auto links = FLinks;
  for (TActionManagerLink* link : links) link->ImagesChanged();
}

void TActionManager::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent == FImages) {
    // Cleared before the links are told, as they read Images() again while handling the call.
    FImages = nullptr;
    const auto links = FLinks;
    for (TActionManagerLink* link : links) link->ImagesChanged();
  }
}

bool TActionManager::IsShortCut(TShortCut shortCut, bool FromOtherForm) {
  // The first match in the order of adding decides: if it is disabled the result is false, and
  // later actions with the same shortcut are not tried. The copy allows handlers to add or remove
  // actions.
  const auto actions = FActions;
  for (TAction* action : actions)
    if (action->HasShortCut(shortCut) && !(FromOtherForm && action->LocalShortCut()))
      return action->Execute();
  return false;
}

void TActionManager::UpdateActions() {
  const auto actions = FActions;
  for (TAction* action : actions) action->Update();
}

void TActionManager::UnRegisterLink(TActionManagerLink* link) { std::erase(FLinks, link); }

}  // namespace glint
