#pragma once
// Marks the time that the user-interface thread spends inside a viewer's code (a Lister
// plugin's entry point, a preview handler's method), and which viewer and file it is about,
// for whoever watches the process from outside: a call that never returns can only be ended
// from there. The hosts mark their calls; the program decides who listens.
#include <cstdint>
#include <optional>
#include <string>

namespace glint {

// fkTextView: our own text view's component, whose lexers read the file's bytes.
enum class TForeignKind : uint8_t { fkNone, fkListerPlugin, fkPreviewHandler, fkTextView };

class TForeignCall;

// Told of the innermost marked call when one begins and when one ends (with the call that is
// then running, or null). Runs on the user-interface thread; must not raise.
class IForeignCallListener {
 public:
  virtual void CallChanged(const TForeignCall* Current) noexcept = 0;

 protected:
  ~IForeignCallListener() = default;
};

void SetForeignCallListener(IForeignCallListener* Listener) noexcept;

// One marked call, on the stack around the guarded calls it covers. Viewer names the
// viewer: the plugin's library, or the handler's CLSID; File the file it is asked about.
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

// The viewer whose windows lie in our forms now (a plugin's, a handler's): a message that the
// message loop hands to one of them runs that viewer's code as much as a call of ours does.
// Whoever shows files says so whenever a viewer shows one, and clears it otherwise; the
// strings are copied, so that a mark never outlives them.
void SetForeignWindowsViewer(TForeignKind Kind, const std::wstring& Viewer,
                             const std::wstring& File);
void ClearForeignWindowsViewer() noexcept;
bool ForeignWindowsShown() noexcept;

// Marks the dispatch of one message to a foreign window (Applies) as a call of that viewer;
// nothing while no viewer's windows are shown. Costs no allocation.
class TForeignDispatch {
 public:
  explicit TForeignDispatch(bool Applies) noexcept;
  TForeignDispatch(const TForeignDispatch&) = delete;
  TForeignDispatch& operator=(const TForeignDispatch&) = delete;

 private:
  std::optional<TForeignCall> FCall;
};

}  // namespace glint
