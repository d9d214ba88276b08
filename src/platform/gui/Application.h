#pragma once
// The application object: the forms it made, its message loops with the shortcuts of the
// actions, and the default report of an error; COM for the thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/gui/Component.h"
#include "platform/gui/Form.h"

namespace glint {

// Around each message that the loops hand to a window that is not ours inside one of our
// forms (a plugin's, a preview handler's): whoever watches the process marks it as the call
// of the viewer whose window it is.
class IForeignDispatchHook {
 public:
  // A cheap first look: whether any message may be worth marking now.
  virtual bool Wanted() const noexcept = 0;
  // Runs Dispatch(Msg), which may raise; what it raises goes on to the caller.
  virtual void Around(const MSG& Msg, void (*Dispatch)(const MSG& Msg)) = 0;

 protected:
  ~IForeignDispatchHook() = default;
};

class TApplication : public TComponent {
 public:
  TApplication();
  // Frees what CreateForm made, the last created first.
  ~TApplication() override;

  // Per-monitor DPI awareness and the common controls.
  void Initialize();
  const std::wstring& Title() const { return FTitle; }
  void SetTitle(const std::wstring& value) { FTitle = value; }

  // Creates a form or data module owned by the application; the first form is the main one.
  template <typename T>
  void CreateForm(T*& reference) {
    std::unique_ptr<T, TComponentDeleter> instance(new T(this));
    T* created = instance.get();
    FOwned.emplace_back(std::move(instance));
    reference = created;
    Created(created);
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and runs the message loop, with the idle-time action update,
  // until the application is terminated.
  void Run();
  // Handles every pending message, shortcuts included; no idle step. Each call is a pass of
  // the loop for the workers, which hand in one answer per pass.
  void ProcessMessages();
  // The same for a loop that waits on the queue between calls (the polling loop): asks the
  // queue before each message and stops when it is empty. That costs one question where an
  // empty peek costs several (under Wine it also waits on the queue and yields). Input that
  // the window system still holds is left to the wait, which wakes for it.
  void ProcessQueuedMessages();
  // Ends the message loop (posts WM_QUIT); Terminated turns true when the loop sees it.
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // Reports the exception being handled (call inside a catch block); never throws.
  void HandleException(TObject* Sender) noexcept;
  // The default report: a message box with the message, titled with the title.
  void ShowException(const Exception& E);
  // Replaces the default report when assigned.
  std::function<void(TObject* Sender, const Exception& E)> OnException;
  // A fault of a window procedure during dispatch (a plugin's or a preview handler's, as a
  // rule), each time one happens; unassigned, the default report takes the first fault of
  // each window.
  std::function<void(const Exception& E)> OnForeignFault;
  // A WM_QUIT that Terminate did not post (a plugin's or a handler's): it is dropped, and
  // this is told.
  std::function<void()> OnForeignQuit;
  // Told of every message that the loops hand to a window of no form of ours inside one of
  // our forms; null: none is.
  void SetForeignDispatchHook(IForeignDispatchHook* Hook) noexcept { FForeignDispatchHook = Hook; }

  // The other forms hide while the main form is minimised and come back with it.
  void MainFormMinimized(bool minimized);
  // The shown stay-on-top forms go back above the main form after it was raised.
  void KeepFormsAboveMainForm();

  void AddForm(TForm* form) { FForms.push_back(form); }
  void RemoveForm(TForm* form);

 private:
  void Created(TComponent* instance);
  void Report(TObject* Sender, const Exception& E);
  bool ProcessMessage();
  void Dispatch(const MSG& msg);
  void ForeignFault(const MSG& msg, const Exception& E);
  void ForeignQuit();
  static LRESULT CALLBACK ModalLoopFilter(int code, WPARAM wParam, LPARAM lParam);
  void Idle();
  bool IsShortCutMessage(const MSG& msg);

  bool FTerminated = false;
  bool FMainFormMinimized = false;
  // Set by Terminate: only such a WM_QUIT ends the loop.
  bool FQuitRequested = false;
  std::wstring FTitle;
  TForm* FMainForm = nullptr;
  std::vector<TForm*> FForms;
  std::vector<std::unique_ptr<TComponent, TComponentDeleter>> FOwned;
  // Windows whose fault in a dispatched message was reported: each is reported once.
  std::vector<HWND> FFaultedWindows;
  // Hands us the messages of the system's modal loops (message boxes, dialogs, menus).
  HHOOK FModalLoopHook = nullptr;
  IForeignDispatchHook* FForeignDispatchHook = nullptr;
};

// The application object of the process: set by the TApplication constructor.
extern TApplication* Application;

// Hands the exception being handled (call inside a catch block) to the application's
// report: what every callback of ours does before it returns to the system. Never throws.
void HandleCallbackException(TObject* Sender) noexcept;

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
