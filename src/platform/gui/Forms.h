#pragma once
// Forms, the data module and the application object with its message loops.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Handles.h"
#include "platform/gui/Component.h"
#include "platform/gui/Controls.h"

namespace glint {

class TActionManager;
// A key with its modifiers, as the action shortcuts store it (ActnList.h).
using TShortCut = uint16_t;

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

class TApplication : public TComponent {
 public:
  TApplication();
  // Frees what CreateForm made, the last created first.
  ~TApplication() override;

  // Per-monitor DPI awareness and the common controls.
  void Initialize();
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  // The main form is always an unowned top-level window, so it has the task bar button.
  void SetMainFormOnTaskBar(bool value) { FMainFormOnTaskBar = value; }
  const std::wstring& Title() const { return FTitle; }
  void SetTitle(const std::wstring& value) { FTitle = value; }

  // Creates a form or data module owned by the application; the first form is the main one.
  template <typename T>
  void CreateForm(T*& reference) {
    std::unique_ptr<T, TComponentDeleter> instance(new T(this));
    reference = instance.get();
    Created(instance.get());
    FOwned.emplace_back(std::move(instance));
  }
  TForm* MainForm() const { return FMainForm; }
  const std::vector<TForm*>& Forms() const { return FForms; }

  // Shows the main form and runs the message loop, with the idle-time action update,
  // until the application is terminated.
  void Run();
  // Handles every pending message, shortcuts included; no idle step.
  void ProcessMessages();
  // Ends the message loop (posts WM_QUIT); Terminated turns true when the loop sees it.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // Reports the exception being handled (call inside a catch block); never throws.
  void HandleException(TObject* Sender) noexcept;
  // The default report: a message box with the message, titled with the title.
  void ShowException(const Exception& E);
  // Replaces the default report when assigned.
  std::function<void(TObject* Sender, const Exception& E)> OnException;

  void AddForm(TForm* form) { FForms.push_back(form); }
  void RemoveForm(TForm* form);

 private:
  void Created(TComponent* instance);
  void Report(TObject* Sender, const Exception& E);
  bool ProcessMessage();
  void Idle();
  bool IsShortCutMessage(const MSG& msg);

  bool FMainFormOnTaskBar = false;
  bool FTerminated = false;
  std::wstring FTitle;
  TForm* FMainForm = nullptr;
  std::vector<TForm*> FForms;
  std::vector<std::unique_ptr<TComponent, TComponentDeleter>> FOwned;
};

// The application object of the process: set by the TApplication constructor.
extern TApplication* Application;

// COM on this thread for the object's lifetime, single-threaded apartment.
class TComApartment {
 public:
  TComApartment();
  ~TComApartment();
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;

 private:
  bool FInitialized;
};

}  // namespace glint
