#pragma once
// Forms (top-level windows with their own font, icons and DPI) and the data module.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "platform/gui/ShortCut.h"
#include "platform/gui/WinControl.h"

namespace glint {

class TActionManager;

// bsSizeToolWin: a small caption with only the close button, no task bar button.
enum class TBorderStyle { bsNone, bsSizeable, bsSizeToolWin };
enum class TFormStyle { fsNormal, fsStayOnTop };
// The ordinals are stored in Tag by the full-screen and minimise commands.
enum class TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// A stored ordinal back to a state; anything unknown counts as normal.
TWindowState WindowStateFromOrdinal(intptr_t ordinal);

// r moved just enough to lie inside area; a rectangle larger than area is cut to it at
// the area's top left corner, where its caption can be reached.
RECT MoveInside(RECT r, const RECT& area);

class TForm : public TWinControl {
 public:
  // The window class is named after the form class ("TfrmMain"), so that other programs
  // can find the window. The window is made when first needed: by the first child control
  // or the first showing, so a form that stays hidden and empty costs next to nothing.
  TForm(TComponent* AOwner, const std::wstring& windowClassName);
  ~TForm() override;
  void HandleNeeded() override;
  // Fires OnDestroy, then destroys the window while every part of the form still exists.
  void BeforeDestruction() override;

  // Client size at 96 DPI, scaled to the window's DPI, for the border style set before.
  void SetClientSize(int width96, int height96);

  // Where the form opens, in screen pixels. It opens there when it lies inside the work
  // area of the main form's monitor, and otherwise moved just enough to lie inside it;
  // each later showing keeps it inside the work area of the monitor it is on.
  void SetDesignedPosition(int left, int top);
  // Moved to within a few pixels of its monitor's work area edges, the window snaps to them.
  void SetScreenSnap(bool value) { FScreenSnap = value; }
  // The whole window drawn translucent, with the value from 0 (invisible) to 255.
  void SetAlphaBlend(bool value);
  void SetAlphaBlendValue(BYTE value);
  // False: shown without taking the activation from the window that has it.
  void SetActivateOnShow(bool value) { FActivateOnShow = value; }

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle value);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle value);
  // Read from the window while it is shown.
  TWindowState WindowState() const;
  void SetWindowState(TWindowState value);

  // OnCloseQuery decides; closing the main form ends the application, others are hidden.
  void Close();
  bool CloseQuery();
  // The activation step: fires OnActivate; Deactivate fires OnDeactivate.
  void Activate();
  void Deactivate();
  void SetFocus();

  // Hides the window while the main form is minimised (Visible stays as it was) and shows
  // it again, without activating it, when the main form comes back: what an owner window
  // would do, for forms that must not have one.
  void SetHiddenWithMainForm(bool value);
  // Puts a shown stay-on-top form back above the other top-most windows.
  void BringAboveTopMost();

  bool IsShortCut(TShortCut shortCut, bool FromOtherForm = false);
  void UpdateActions();
  void AddActionList(TActionManager* list);
  void RemoveActionList(TActionManager* list);

  int CurrentPPI() const override { return FPixelsPerInch; }
  HFONT FontHandle() const override { return static_cast<HFONT>(FFontHandle.Get()); }

  bool Loading() const override { return FLoading; }
  // Ends the building of the form and lays it out once, when it is first shown: by then
  // every component that it refers to (the images of the data module) exists. The icons
  // come then too, so that a form never shown never decodes them.
  void Loaded() override;

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  // Fired as the form is shown or hidden, however that happens, with Visible already
  // telling which.
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnDestroy;
  TCloseQueryEvent OnCloseQuery;
  // The form's own window got the keyboard focus (by activation or SetFocus): the handler
  // passes it on to the control that should have the keys.
  TNotifyEvent OnFocusReceived;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void VisibleChanged() override;

 private:
  void RecreateFont();
  void LoadIcons();
  void ApplyFrameStyle();
  void ApplyClientSize();
  void ApplyAlphaBlend();
  RECT MonitorRect(bool workArea) const;
  void DpiChanged(int ppi, const RECT& suggested);
  void ShowingChanged();
  void PlaceInWorkArea();
  void SnapToWorkArea(WINDOWPOS& pos) const;

  std::wstring FWindowClassName;
  std::optional<SIZE> FClientSize;
  bool FLoading = true;
  TBorderStyle FBorderStyle = TBorderStyle::bsSizeable;
  TFormStyle FFormStyle = TFormStyle::fsNormal;
  TWindowState FWindowState = TWindowState::wsNormal;
  std::optional<POINT> FDesignedPosition;
  bool FPlaced = false;
  bool FScreenSnap = false;
  bool FAlphaBlend = false;
  BYTE FAlphaBlendValue = 255;
  bool FActivateOnShow = true;
  bool FHiddenWithMainForm = false;
  // Set while the window is hidden or shown for the main form: Visible does not follow.
  bool FFollowingMainForm = false;
  int FPixelsPerInch = 96;
  TGdiObject FFontHandle;
  TIconHandle FIconBig;
  TIconHandle FIconSmall;
  std::vector<TActionManager*> FActionLists;
};

// A container of non-visual components shared by the forms.
class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* AOwner) : TComponent(AOwner) {}
};

}  // namespace glint
