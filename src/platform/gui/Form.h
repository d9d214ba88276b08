#pragma once
// Forms (top-level windows with their own font, icons and DPI) and the data module.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/Handles.h"
#include "platform/gui/ShortCut.h"
#include "platform/gui/WinControl.h"

namespace glint {

class TActionManager;

enum class TBorderStyle { bsNone, bsSizeable };
enum class TFormStyle { fsNormal, fsStayOnTop };
// The ordinals are stored in Tag by the full-screen and minimise commands.
enum class TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// A stored ordinal back to a state; anything unknown counts as normal.
TWindowState WindowStateFromOrdinal(intptr_t ordinal);

class TForm : public TWinControl {
 public:
  // The window class is named after the form class ("TfrmMain"), so that other programs
  // can find the window.
  TForm(TComponent* AOwner, const std::wstring& windowClassName);
  ~TForm() override;
  // Fires OnDestroy, then destroys the window while every part of the form still exists.
  void BeforeDestruction() override;

  // Client size at 96 DPI, scaled to the window's DPI.
  void SetClientSize(int width96, int height96);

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
  // The activation step: fires OnActivate.
  void Activate();
  void SetFocus();

  bool IsShortCut(TShortCut shortCut);
  void UpdateActions();
  void AddActionList(TActionManager* list);
  void RemoveActionList(TActionManager* list);

  int CurrentPPI() const override { return FPixelsPerInch; }
  HFONT FontHandle() const override { return static_cast<HFONT>(FFontHandle.Get()); }

  bool Loading() const override { return FLoading; }
  // Ends the building of the form and lays it out once, when it is first shown: by then
  // every component that it refers to (the images of the data module) exists.
  void Loaded() override;

  TNotifyEvent OnActivate;
  TNotifyEvent OnDestroy;
  TCloseQueryEvent OnCloseQuery;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void VisibleChanged() override;

 private:
  void RecreateFont();
  void LoadIcons();
  void ApplyFrameStyle();
  RECT MonitorRect(bool workArea) const;
  void DpiChanged(int ppi, const RECT& suggested);

  bool FLoading = true;
  TBorderStyle FBorderStyle = TBorderStyle::bsSizeable;
  TFormStyle FFormStyle = TFormStyle::fsNormal;
  TWindowState FWindowState = TWindowState::wsNormal;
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
