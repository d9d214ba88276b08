/*
 * Holds the process-wide records of whose code is running: a chain of marked calls, a fixed list
 * of loaded viewers, and a board of marks for other threads. The chain and the list are
 * unsynchronised and belong to the user-interface thread, while places on the board are claimed
 * with interlocked operations. The dispatch hook joins the first two: it finds the viewer that a
 * message's window belongs to and keeps a marked call open around the dispatch.
 */
#include "watch/ForeignCall.h"

#include <atomic>

#include "platform/gui/Application.h"

namespace glint {
namespace {

// Only the user-interface thread calls viewers, so plain statics do.
IForeignCallListener* gListener = nullptr;
// Head of a chain linked through FOuter; null while no marked call runs.
TForeignCall* gInnermost = nullptr;
TForeignViewerList gViewers;
// Some viewer has a window: only then is a dispatch worth a look.
size_t gWindows = 0;

void TellViewersChanged() noexcept {
  if (gListener) gListener->ViewersChanged();
}

// The viewer whose window is Target or one of Target's ancestors, the nearest first.
const TForeignViewerEntry* ViewerOfWindow(HWND Target) noexcept {
  // Climbs by parent: a message to a grandchild of a listed window matches after two steps up.
  for (HWND w = Target; w; w = GetAncestor(w, GA_PARENT))
    for (const TForeignViewerEntry& viewer : gViewers)
      if (viewer.Kind != TForeignKind::fkNone && viewer.Window == w) return &viewer;
  return nullptr;
}

// Only a change between null and a window counts; replacing one window by another leaves the total
// alone.
void CountWindow(HWND before, HWND after) noexcept {
  if (before && !after) --gWindows;
  if (!before && after) ++gWindows;
}

}  // namespace

void SetForeignCallListener(IForeignCallListener* Listener) noexcept { gListener = Listener; }

TForeignCall::TForeignCall(TForeignKind Kind, const std::wstring& Viewer,
                           const std::wstring& File) noexcept
    : FKind(Kind), FViewer(Viewer), FFile(File), FStartTick(GetTickCount64()), FOuter(gInnermost) {
  // Marks must end in reverse order of their start. If B begins inside A, the end of B makes A the
  // innermost again and the listener is told of A.
  gInnermost = this;
  if (gListener) gListener->CallChanged(this);
}

TForeignCall::~TForeignCall() {
  gInnermost = FOuter;
  if (gListener) gListener->CallChanged(FOuter);
}

const TForeignViewerList& ForeignViewers() noexcept { return gViewers; }

TForeignViewer::TForeignViewer(TForeignKind Kind, const std::wstring& Name) {
  // Takes the first free place. When none is free, FEntry stays null and the setters and the
  // destructor do nothing.
  for (TForeignViewerEntry& entry : gViewers) {
    if (entry.Kind != TForeignKind::fkNone) continue;
    entry.Name = Name;
    entry.File.clear();
    entry.Module = nullptr;
    entry.Window = nullptr;
    entry.Kind = Kind;
    FEntry = &entry;
    TellViewersChanged();
    return;
  }
}

TForeignViewer::~TForeignViewer() {
  if (!FEntry) return;
  // The strings stay as they were, for a mark that still refers to them.
  CountWindow(FEntry->Window, nullptr);
  FEntry->Window = nullptr;
  FEntry->Module = nullptr;
  FEntry->Kind = TForeignKind::fkNone;
  TellViewersChanged();
}

void TForeignViewer::SetFile(const std::wstring& File) {
  if (!FEntry || FEntry->File == File) return;
  FEntry->File = File;
  TellViewersChanged();
}

void TForeignViewer::SetModule(HMODULE Module) noexcept {
  if (!FEntry || FEntry->Module == Module) return;
  FEntry->Module = Module;
  TellViewersChanged();
}

void TForeignViewer::SetWindow(HWND Window) noexcept {
  if (!FEntry) return;
  // Counted before the assignment, because the old window is needed for the comparison.
  CountWindow(FEntry->Window, Window);
  FEntry->Window = Window;
}

bool ForeignWindowsListed() noexcept { return gWindows != 0; }

TForeignDispatch::TForeignDispatch(HWND Target) noexcept {
  if (!Target || gWindows == 0) return;
  if (const TForeignViewerEntry* viewer = ViewerOfWindow(Target))
    FCall.emplace(viewer->Kind, viewer->Name, viewer->File);
}

namespace {

class TDispatchMarks final : public IForeignDispatchHook {
 public:
  bool Wanted() const noexcept override { return ForeignWindowsListed(); }
  void Around(const MSG& Msg, void (*Dispatch)(const MSG& Msg)) override {
    // Lives until Dispatch returns, so calls nested in the handling of the message are chained
    // inside this one.
    const TForeignDispatch mark(Msg.hwnd);
    Dispatch(Msg);
  }
};

TDispatchMarks gDispatchMarks;

TThreadMark gOwnThreadMarks[kThreadMarkPlaces];
// Atomic because the threads that mark their steps read it as well.
std::atomic<TThreadMark*> gThreadMarks{gOwnThreadMarks};

void CopyCut(wchar_t (&field)[kThreadMarkChars], const std::wstring& text) noexcept {
  // Leaves room for the terminator: a text of 2000 characters is cut to 1023.
  const size_t n = text.size() < kThreadMarkChars - 1 ? text.size() : kThreadMarkChars - 1;
  text.copy(field, n);
  field[n] = L'\0';
}

}  // namespace

void MarkForeignDispatches(TApplication& Application) noexcept {
  Application.SetForeignDispatchHook(&gDispatchMarks);
}

void SetThreadMarkPlaces(TThreadMark* Places) noexcept {
  gThreadMarks = Places ? Places : gOwnThreadMarks;
}

TThreadMark* ThreadMarkPlaces() noexcept { return gThreadMarks; }

TThreadStep::TThreadStep(TForeignKind Kind, const std::wstring& Viewer,
                         const std::wstring& File) noexcept {
  // Read once, so the whole search stays on one board.
  TThreadMark* const places = gThreadMarks;
  const auto thread = static_cast<LONG>(GetCurrentThreadId());
  for (size_t i = 0; i < kThreadMarkPlaces; ++i) {
    // Tests and claims in one step, so two threads cannot take the same place; a nonzero result
    // means that it is held. With places 0 and 1 held, the next thread gets 2.
    if (InterlockedCompareExchange(&places[i].ThreadId, thread, 0) != 0) continue;
    TThreadMark& mark = places[i];
    mark.Kind = Kind;
    mark.StartTick = GetTickCount64();
    CopyCut(mark.Viewer, Viewer);
    CopyCut(mark.File, File);
    FMark = &mark;
    return;
  }
}

TThreadStep::~TThreadStep() {
  if (!FMark) return;
  // Cleared while the place is still held: once ThreadId is 0, another thread may claim it and
  // write its own kind.
  FMark->Kind = TForeignKind::fkNone;
  InterlockedExchange(&FMark->ThreadId, 0);
}

}  // namespace glint
