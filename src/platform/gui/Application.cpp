#include "platform/gui/Application.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>

#include "platform/FaultGuard.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextConv.h"
#include "platform/gui/Worker.h"

namespace glint {

TApplication* Application = nullptr;

namespace {

TForm* FormOfWindow(HWND wnd) {
  return dynamic_cast<TForm*>(TWinControl::FromHandle(GetAncestor(wnd, GA_ROOT)));
}

// A window that is not ours inside one of our forms: a plugin's or a preview handler's.
bool IsForeignWindowInForm(HWND wnd) {
  return wnd && !TWinControl::FromHandle(wnd) && FormOfWindow(wnd);
}

// Wine hands a dispatched WM_PAINT to the window procedure through a system callback that
// swallows a fault: the guard would never see it, and the window, never validated, would
// be asked to paint again at once, for ever. Called from here, the procedure runs right
// above the guard.
void DispatchGuarded(const MSG& msg) {
  if (msg.message == WM_PAINT && msg.hwnd && !TWinControl::FromHandle(msg.hwnd)) {
    const auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(msg.hwnd, GWLP_WNDPROC));
    GuardedCall([proc, &msg] {
      return CallWindowProcW(proc, msg.hwnd, msg.message, msg.wParam, msg.lParam);
    });
    return;
  }
  GuardedCall([&msg] { DispatchMessageW(&msg); });
}

// A timer whose callback lies in no loaded module: a library that set it is gone.
bool TimerOfFreedCode(const MSG& msg) {
  if (msg.message != WM_TIMER || !msg.lParam) return false;
  HMODULE module = nullptr;
  return !GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(msg.lParam), &module);
}

// Windows swallows faults in timer callbacks by default, and then calls the broken callback
// again at every tick; let them reach our guard instead.
void LetTimerFaultsThrough() {
  constexpr int kUoiTimerprocExceptionSuppression = 7;
  BOOL suppress = FALSE;
  SetUserObjectInformationW(GetCurrentProcess(), kUoiTimerprocExceptionSuppression, &suppress,
                            sizeof suppress);
}

}  // namespace

void HandleCallbackException(TObject* Sender) noexcept {
  if (Application) {
    Application->HandleException(Sender);
    return;
  }
  try {
    throw;
  } catch (const Exception& e) {
    MessageBoxW(nullptr, e.Message().c_str(), nullptr, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  } catch (...) {
  }
}

TApplication::TApplication() : TComponent(nullptr) {
  if (!Application) Application = this;
  FModalLoopHook = SetWindowsHookExW(WH_MSGFILTER, ModalLoopFilter, nullptr, GetCurrentThreadId());
  FTitle = ChangeFileExt(ExtractFileName(ApplicationExeName()), L"");
}

TApplication::~TApplication() {
  if (FModalLoopHook) UnhookWindowsHookEx(FModalLoopHook);
  while (!FOwned.empty()) {
    auto last = std::move(FOwned.back());
    FOwned.pop_back();
    if (last.get() == FMainForm) FMainForm = nullptr;
    last.reset();
  }
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // The manifest asks for the same; a program without one (a test) gets it here.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_COOL_CLASSES | ICC_TAB_CLASSES |
                                           ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  LetTimerFaultsThrough();
  // Plugins and handlers run on this thread: an overflow in one must leave room to report it.
  KeepStackForFaults();
}

void TApplication::Created(TComponent* instance) {
  if (!FMainForm)
    if (auto* form = dynamic_cast<TForm*>(instance)) FMainForm = form;
}

void TApplication::RemoveForm(TForm* form) {
  std::erase(FForms, form);
  if (FMainForm == form) FMainForm = nullptr;
}

void TApplication::MainFormMinimized(bool minimized) {
  if (FMainFormMinimized == minimized) return;
  FMainFormMinimized = minimized;
  const auto forms = FForms;
  for (TForm* form : forms)
    if (form != FMainForm) form->SetHiddenWithMainForm(minimized);
}

void TApplication::KeepFormsAboveMainForm() {
  const auto forms = FForms;
  for (TForm* form : forms)
    if (form != FMainForm) form->BringAboveTopMost();
}

void TApplication::Run() {
  if (FMainForm) FMainForm->Show();
  while (!FTerminated) {
    if (ProcessMessage()) continue;
    EndMessagePass();
    Idle();
  }
}

void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
  EndMessagePass();
}

void TApplication::ProcessQueuedMessages() {
  while (HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0 && ProcessMessage()) {
  }
  EndMessagePass();
}

bool TApplication::ProcessMessage() {
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    if (FQuitRequested)
      FTerminated = true;
    else
      ForeignQuit();
    return true;
  }
  if (!IsShortCutMessage(msg)) {
    TranslateMessage(&msg);
    Dispatch(msg);
  }
  return true;
}

// Plugins' and preview handlers' windows get their messages from here too: a fault in one
// is reported once for that window, and the loop goes on.
void TApplication::Dispatch(const MSG& msg) {
  if (TimerOfFreedCode(msg)) {
    KillTimer(msg.hwnd, msg.wParam);
    return;
  }
  try {
    // A viewer's window that never returns from a message is a hang of that viewer, for the
    // watcher as much as a plugin's load that never returns.
    if (FForeignDispatchHook && FForeignDispatchHook->Wanted() && IsForeignWindowInForm(msg.hwnd))
      FForeignDispatchHook->Around(msg, &DispatchGuarded);
    else
      DispatchGuarded(msg);
  } catch (const EExternal& e) {
    ForeignFault(msg, e);
  }
}

// Called inside the handler of the fault.
void TApplication::ForeignFault(const MSG& msg, const Exception& E) {
  // A window that faulted while painting would be asked to paint again at once, and a
  // timer that faulted would fault again at every tick.
  if (msg.hwnd) ValidateRect(msg.hwnd, nullptr);
  if (msg.message == WM_TIMER) KillTimer(msg.hwnd, msg.wParam);
  if (OnForeignFault) {
    try {
      OnForeignFault(E);
    } catch (...) {
      HandleException(this);
    }
    return;
  }
  std::erase_if(FFaultedWindows, [](HWND wnd) { return !IsWindow(wnd); });
  if (std::find(FFaultedWindows.begin(), FFaultedWindows.end(), msg.hwnd) != FFaultedWindows.end())
    return;
  FFaultedWindows.push_back(msg.hwnd);
  HandleException(this);
}

void TApplication::ForeignQuit() {
  if (!OnForeignQuit) return;
  try {
    OnForeignQuit();
  } catch (...) {
    HandleException(this);
  }
}

// The system's modal loops dispatch without our guard: the messages for the foreign windows
// in our forms are dispatched here instead, guarded, and the loop is told they were handled.
LRESULT CALLBACK TApplication::ModalLoopFilter(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code >= 0 && Application && msg && IsForeignWindowInForm(msg->hwnd)) {
    TranslateMessage(msg);
    Application->Dispatch(*msg);
    return TRUE;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void TApplication::Idle() {
  try {
    const auto forms = FForms;
    for (TForm* form : forms) form->UpdateActions();
  } catch (...) {
    HandleException(this);
  }
  if (!FTerminated) WaitMessage();
}

// The keys of the active form's actions, then of the main form's (but for its local ones):
// so shortcuts work from every window of the program and inside any loop that handles
// messages through here.
bool TApplication::IsShortCutMessage(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  const TShortCut shortCut = ShortCutOfKeyDown(msg.wParam);
  try {
    TForm* form = FormOfWindow(msg.hwnd);
    if (form && IsWindowEnabled(form->Handle()) && form->IsShortCut(shortCut)) return true;
    if (FMainForm && FMainForm != form && IsWindowEnabled(FMainForm->Handle()) &&
        FMainForm->IsShortCut(shortCut, true))
      return true;
  } catch (...) {
    HandleException(this);
    return true;
  }
  return false;
}

void TApplication::Terminate() {
  FQuitRequested = true;
  PostQuitMessage(0);
}

void TApplication::HandleException(TObject* Sender) noexcept {
  try {
    const std::exception_ptr current = std::current_exception();
    if (!current) return;
    try {
      std::rethrow_exception(current);
    } catch (const Exception& e) {
      Report(Sender, e);
    } catch (const std::exception& e) {
      Report(Sender, Exception(Utf8ToUtf16(e.what())));
    } catch (...) {
      Report(Sender, Exception(L"Unknown exception"));
    }
  } catch (...) {
    // A report that fails has nobody left to report to.
  }
}

void TApplication::Report(TObject* Sender, const Exception& E) {
  if (OnException)
    OnException(Sender, E);
  else
    ShowException(E);
}

void TApplication::ShowException(const Exception& E) {
  // A box owned by a minimised or hidden window would be invisible and block the program.
  HWND owner = nullptr;
  if (FMainForm && FMainForm->Handle() && IsWindowVisible(FMainForm->Handle()) &&
      !IsIconic(FMainForm->Handle()))
    owner = FMainForm->Handle();
  MessageBoxW(owner, E.Message().c_str(), FTitle.c_str(),
              MB_OK | MB_ICONSTOP | (owner ? 0 : MB_TASKMODAL));
}

TComApartment::TComApartment()
    : FInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

TComApartment::~TComApartment() {
  if (FInitialized) CoUninitialize();
}

}  // namespace glint
