#pragma once
// uHostPreview: the host of a shell preview handler. The handler that Windows has
// registered for the file's extension draws its preview in a child window of this control.
//
// Handlers are other people's code: every call into one (creation, QueryInterface,
// Initialize, SetWindow, SetRect, DoPreview, SetFocus, Unload, Release) is made here and
// nowhere else, each through the fault guard, so that a fault inside the handler becomes
// our exception and the process goes on.
#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "watch/ForeignCall.h"
#include "platform/StreamAdapter.h"
#include "platform/gui/CustomControl.h"

namespace glint {

class THostPreviewHandler : public TCustomControl {
 public:
  // Sets no position, size or parent: the owner does that before it assigns FileName.
  explicit THostPreviewHandler(TComponent* AOwner);
  // Unload, the file closed, the window destroyed, and last the handler released. A fault
  // of the handler here cannot be raised out of a destructor: it goes to the application's
  // report.
  ~THostPreviewHandler() override;

  // Whether a handler is registered for the file; raises what the lookup raises.
  static bool CanPreview(const std::wstring& Filename);

  const std::wstring& FileName() const { return FFileName; }
  // Loads the preview handler for the file. Needs a parent window (the window is made
  // here). A second assignment first unloads and releases the handler of the first and
  // closes its file.
  void SetFileName(const std::wstring& Value);
  // The CLSID of the last load, braces included; empty when none is registered.
  const std::wstring& PreviewGUIDStr() const { return FPreviewGUIDStr; }

  // Hands the keyboard focus to the handler (its SetFocus) once it shows its preview; before
  // that, its first paint does. A fault goes to OnError.
  void FocusPreview();

  // An error of the handler that cannot be raised to whoever assigned FileName (one at the
  // first paint, at a resize, or while the control is freed) goes here; unassigned, it goes to the
  // application's report.
  std::function<void(TObject* Sender, const Exception& E)> OnError;

 protected:
  void Paint() override;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void WMSize();
  void LoadPreview();
  void CreateHandler(const GUID& classId);
  // The first initialisation interface that the handler offers; false for none.
  bool InitializeHandler();
  void InitializeWithFile(IInitializeWithFile* init);
  void InitializeWithStream(IInitializeWithStream* init);
  void InitializeWithItem(IInitializeWithItem* init);
  // Marks a call into the handler, for a watcher outside the process.
  TForeignCall Marked() const noexcept;
  void SetHandlerWindow();
  void UnloadHandler();
  void ReleaseHandler();
  // Unload, the file closed, the release; the release also when Unload faults.
  void UnloadAndRelease();
  // Unload and release after a load failed part way; faults there give way to the error
  // that stopped the load.
  void DropHandlerQuietly() noexcept;
  void ReleaseHandlerQuietly() noexcept;
  void CloseFileStream() noexcept;
  void DestroyHandlerWindows() noexcept;
  void CloseEarlierLoad();
  void Report(const std::exception_ptr& fault) noexcept;

  std::unique_ptr<TFileStream> FFileStream;
  // The IStream over FFileStream that the handler was given; cut off before the stream goes.
  Microsoft::WRL::ComPtr<TStreamAdapter> FStreamAdapter;
  std::wstring FPreviewGUIDStr;
  std::wstring FFileName;
  bool FLoaded = false;
  // SetWindow has returned: before that, a paint does not ask for the preview.
  bool FWindowSet = false;
  // Released only through the guard (ReleaseHandler), never by the ComPtr itself.
  Microsoft::WRL::ComPtr<IPreviewHandler> FPreviewHandler;
  // The handler on the list of viewers loaded, from its creation to its release.
  std::optional<TForeignViewer> FViewer;
};

// The CLSID text registered for the file's extension: the default value of
// HKEY_CLASSES_ROOT\<ext>\shellex\{8895b1c6-b41f-4c1c-a562-0d564250836f}; empty when none.
// ERegistryException "Invalid data type for ''" when the value is not a string. No key is left
// open. Also empty when that handler is set aside for the extension.
std::wstring GetPreviewGUIDStr(const std::wstring& FileName);

// Sets the handler GUIDStr aside for files with Extension (".txt") for the rest of the run:
// one that hung or crashed the process is not used for them again.
void SkipPreviewHandler(const std::wstring& Extension, const std::wstring& GUIDStr);

}  // namespace glint
