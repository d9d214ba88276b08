#pragma once
// Marks the time that the user-interface thread spends inside a viewer's code (a Lister
// plugin's entry point, a preview handler's method, a message to a viewer's window), and
// which viewer and file it is about, for whoever watches the process from outside: a call
// that never returns can only be ended from there. Also keeps the list of the viewers loaded
// now, with the library their code lies in and the window of ours their windows live in, so
// that a message to one of those windows, or a crash in that library, is put down to the
// viewer it belongs to. The hosts mark their calls and register their viewers; the program
// decides who listens. Steps of a viewer that run on threads of ours beside the
// user-interface thread (a codec decoding a picture, the shell's icon for a card) carry a
// mark of their own per thread, so that a fault there is put down to that step.
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace glint {

// fkTextView: our own text view's component, whose lexers read the file's bytes. fkCodec:
// the decoder of a picture, on the decoding thread. fkCard: the shell's icon and type name
// of a card's file (icon handlers of other programs), on the card's thread. fkArchive: the
// archive reader (libarchive and the decompressors under it), listing or decompressing.
enum class TForeignKind : uint8_t {
  fkNone,
  fkListerPlugin,
  fkPreviewHandler,
  fkTextView,
  fkCodec,
  fkCard,
  fkArchive
};

class TForeignCall;

// Told of the innermost marked call when one begins and when one ends (with the call that is
// then running, or null), and when a viewer comes, goes or changes. Runs on the
// user-interface thread; must not raise.
class IForeignCallListener {
 public:
  virtual void CallChanged(const TForeignCall* Current) noexcept = 0;
  virtual void ViewersChanged() noexcept = 0;

 protected:
  ~IForeignCallListener() = default;
};

void SetForeignCallListener(IForeignCallListener* Listener) noexcept;

// One marked call, on the stack around the guarded calls it covers. Viewer names the
// viewer: the plugin's library, or the handler's CLSID; File the file it is asked about.
// Both are kept by reference: they must outlive the mark.
class TForeignCall {
 public:
  TForeignCall(TForeignKind Kind, const std::wstring& Viewer, const std::wstring& File) noexcept;
  ~TForeignCall();
  TForeignCall(const TForeignCall&) = delete;
  TForeignCall& operator=(const TForeignCall&) = delete;

  TForeignKind Kind() const noexcept { return FKind; }
  const std::wstring& Viewer() const noexcept { return FViewer; }
  const std::wstring& File() const noexcept { return FFile; }
  // GetTickCount64 when the call began: comparable with other processes' ticks.
  uint64_t StartTick() const noexcept { return FStartTick; }

 private:
  TForeignKind FKind;
  const std::wstring& FViewer;
  const std::wstring& FFile;
  uint64_t FStartTick;
  TForeignCall* FOuter;
};

// A viewer loaded now, as the list holds it. A place in the list is reused, never freed
// while the program runs: a mark that refers to its strings stays valid when the viewer
// goes under it (a nested loop that shows the next file).
struct TForeignViewerEntry {
  TForeignKind Kind = TForeignKind::fkNone;  // fkNone: the place is free
  std::wstring Name;
  std::wstring File;
  // The library its code lies in; null when not known.
  HMODULE Module = nullptr;
  // The window of our forms under which its windows live; null for none.
  HWND Window = nullptr;
};

inline constexpr size_t kForeignViewerPlaces = 4;
using TForeignViewerList = std::array<TForeignViewerEntry, kForeignViewerPlaces>;
const TForeignViewerList& ForeignViewers() noexcept;

// A viewer on the list for as long as its host keeps this: from when its code is loaded
// until it is let go. Without a free place (more viewers than the program ever loads at
// once) it is simply not listed.
class TForeignViewer {
 public:
  TForeignViewer(TForeignKind Kind, const std::wstring& Name);
  ~TForeignViewer();
  TForeignViewer(const TForeignViewer&) = delete;
  TForeignViewer& operator=(const TForeignViewer&) = delete;

  // The file it shows now.
  void SetFile(const std::wstring& File);
  void SetModule(HMODULE Module) noexcept;
  // Its own window in our forms, or the window of ours that it draws in.
  void SetWindow(HWND Window) noexcept;

 private:
  TForeignViewerEntry* FEntry = nullptr;
};

// Whether some listed viewer has a window: else no dispatch needs a look.
bool ForeignWindowsListed() noexcept;

// Marks the dispatch of one message to a window that is not ours as a call of the viewer
// whose window it is, or lies in; nothing for a window of no listed viewer, or a null
// Target. Costs no allocation.
class TForeignDispatch {
 public:
  explicit TForeignDispatch(HWND Target) noexcept;
  TForeignDispatch(const TForeignDispatch&) = delete;
  TForeignDispatch& operator=(const TForeignDispatch&) = delete;

 private:
  std::optional<TForeignCall> FCall;
};

class TApplication;
// Marks every message that the application's loops hand to a listed viewer's window as a
// call of that viewer.
void MarkForeignDispatches(TApplication& Application) noexcept;

inline constexpr size_t kThreadMarkChars = 1024;
inline constexpr size_t kThreadMarkPlaces = 4;

// A step running on a thread of ours other than the user-interface thread. Plain data, so
// that it can lie in memory shared with the watcher, which reads it once the process is
// gone (also when it went without any report, as a fail-fast or a corrupt heap ends it).
struct TThreadMark {
  // The thread that holds the place; 0 while it is free.
  volatile LONG ThreadId;
  TForeignKind Kind;
  // GetTickCount64 when the step began.
  uint64_t StartTick;
  // The codec (a WIC decoder's CLSID, or our own decoder's name); empty for a card.
  wchar_t Viewer[kThreadMarkChars];
  wchar_t File[kThreadMarkChars];
};

// Where the marks go: kThreadMarkPlaces places, the watcher's board once there is one;
// null puts them back in the process's own places. Set before the threads that mark start.
void SetThreadMarkPlaces(TThreadMark* Places) noexcept;
TThreadMark* ThreadMarkPlaces() noexcept;

// Marks the step on the calling thread for its lifetime; one at a time per thread. Takes
// no lock and allocates nothing: the texts are copied into the place, cut to fit. Without
// a free place (more such threads at once than the program runs) the step is not marked.
class TThreadStep {
 public:
  TThreadStep(TForeignKind Kind, const std::wstring& Viewer, const std::wstring& File) noexcept;
  ~TThreadStep();
  TThreadStep(const TThreadStep&) = delete;
  TThreadStep& operator=(const TThreadStep&) = delete;

 private:
  TThreadMark* FMark = nullptr;
};

}  // namespace glint
