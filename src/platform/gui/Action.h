#pragma once
// Actions and the action manager that holds them and serves their shortcuts.
#include <string>
#include <vector>

#include "platform/gui/Component.h"
#include "platform/gui/ShortCut.h"

namespace glint {

class TImageList;
class TAction;

// What shows an action (a tool-bar button) and follows its state.
class TActionLink {
 public:
  virtual void ActionChanged(TAction* action) = 0;
  virtual void ActionDestroyed(TAction* action) = 0;

 protected:
  ~TActionLink() = default;
};

class TActionManager;

class TAction : public TComponent {
 public:
  TAction(TComponent* AOwner, TActionManager* AActionList);
  ~TAction() override;

  const std::wstring& Caption() const { return FCaption; }
  void SetCaption(const std::wstring& value);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut value) { FShortCut = value; }
  // A further shortcut, given as the text shown ("Ctrl+Shift+S").
  void AddSecondaryShortCut(const std::wstring& text);
  // Its shortcuts serve only keys pressed in its own form. Else the main form's actions
  // serve keys pressed in any form of the program.
  bool LocalShortCut() const { return FLocalShortCut; }
  void SetLocalShortCut(bool value) { FLocalShortCut = value; }
  // "short|long": the tool-tip shows the part before "|"; without "|" the whole text.
  void SetHint(const std::wstring& value) { FHint = value; }
  std::wstring ShortHint() const;
  void SetAutoCheck(bool value) { FAutoCheck = value; }
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool value);

  // The update handler runs; an enabled AutoCheck action flips Checked; then an enabled
  // action runs OnExecute (or its own target). True when it ran.
  virtual bool Execute();
  // Runs OnUpdate; true when there is one.
  bool Update();
  bool HasShortCut(TShortCut shortCut) const;

  void RegisterChanges(TActionLink* link);
  void UnRegisterChanges(TActionLink* link);

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

 protected:
  // What an action without OnExecute does; the standard actions override it.
  virtual void ExecuteTarget() {}
  void Changed();

 private:
  TActionManager* FActionList;
  std::wstring FCaption;
  TShortCut FShortCut = scNone;
  std::vector<TShortCut> FSecondaryShortCuts;
  bool FLocalShortCut = false;
  std::wstring FHint;
  bool FAutoCheck = false;
  int FImageIndex = -1;
  bool FEnabled = true;
  bool FChecked = false;
  std::vector<TActionLink*> FLinks;

  friend class TActionManager;
};

// What shows the manager's actions and so needs its images.
class TActionManagerLink {
 public:
  virtual void ImagesChanged() = 0;
  virtual void ActionManagerDestroyed() = 0;

 protected:
  ~TActionManagerLink() = default;
};

class TActionManager : public TComponent {
 public:
  // Registers with the form that owns it, whose shortcuts it then serves.
  explicit TActionManager(TComponent* AOwner);
  ~TActionManager() override;

  const std::vector<TAction*>& Actions() const { return FActions; }
  void Add(TAction* action) { FActions.push_back(action); }
  void Remove(TAction* action);

  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* value);

  // Executes the action that has this shortcut; true when it ran. FromOtherForm: the key was
  // pressed in a form other than the one that owns the manager.
  bool IsShortCut(TShortCut shortCut, bool FromOtherForm = false);
  // The idle-time update: every update handler runs.
  void UpdateActions();

  void RegisterLink(TActionManagerLink* link) { FLinks.push_back(link); }
  void UnRegisterLink(TActionManagerLink* link);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::vector<TAction*> FActions;
  TImageList* FImages = nullptr;
  std::vector<TActionManagerLink*> FLinks;
};

}  // namespace glint
