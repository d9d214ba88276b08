#pragma once
// Actions, the action manager that holds them, and shortcuts.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/Component.h"
#include "platform/gui/Forms.h"

namespace glint {

class TImageList;
class TAction;

// A shortcut is the virtual key in the low byte with these modifier bits.
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// "Ctrl+Shift+S", "F5", "Ctrl+L": modifiers joined by "+" before one key; scNone when the
// text names no key.
TShortCut TextToShortCut(const std::wstring& text);
std::wstring ShortCutToText(TShortCut shortCut);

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

  TActionManager* ActionList() const { return FActionList; }
  const std::wstring& Caption() const { return FCaption; }
  void SetCaption(const std::wstring& value);
  const std::wstring& Category() const { return FCategory; }
  void SetCategory(const std::wstring& value) { FCategory = value; }
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut value) { FShortCut = value; }
  // Further shortcuts, kept as the texts shown ("Ctrl+Shift+S").
  const std::vector<std::wstring>& SecondaryShortCuts() const { return FSecondaryShortCuts; }
  void AddSecondaryShortCut(const std::wstring& text) { FSecondaryShortCuts.push_back(text); }
  // "short|long": the part before "|" is the short hint, after it the long one; without
  // "|" both are the whole text.
  const std::wstring& Hint() const { return FHint; }
  void SetHint(const std::wstring& value) { FHint = value; }
  std::wstring ShortHint() const;
  std::wstring LongHint() const;
  bool AutoCheck() const { return FAutoCheck; }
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
  bool HandleShortCut() { return Execute(); }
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
  std::wstring FCategory;
  TShortCut FShortCut = scNone;
  std::vector<std::wstring> FSecondaryShortCuts;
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
  // "Platform Default": the system's look; kept for what the layout names.
  const std::wstring& Style() const { return FStyle; }
  void SetStyle(const std::wstring& value) { FStyle = value; }

  // Executes the action that has this shortcut; true when it ran.
  bool IsShortCut(TShortCut shortCut);
  // The idle-time update: every update handler runs.
  void UpdateActions();

  void RegisterLink(TActionManagerLink* link) { FLinks.push_back(link); }
  void UnRegisterLink(TActionManagerLink* link);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::vector<TAction*> FActions;
  TImageList* FImages = nullptr;
  std::wstring FStyle = L"Platform Default";
  std::vector<TActionManagerLink*> FLinks;
};

}  // namespace glint
