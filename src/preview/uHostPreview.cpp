#include "preview/uHostPreview.h"

#include <objbase.h>

#include <exception>
#include <utility>
#include <vector>

#include "platform/FaultGuard.h"
#include "platform/FaultOrigin.h"
#include "platform/FileName.h"
#include "watch/ForeignCall.h"
#include "platform/Guid.h"
#include "platform/OleError.h"
#include "platform/Registry.h"
#include "platform/ScopeExit.h"
#include "platform/gui/Application.h"

namespace glint {
namespace {

constexpr GUID GUID_IPreviewHandler = {
    0x8895b1c6, 0xb41f, 0x4c1c, {0xa5, 0x62, 0x0d, 0x56, 0x42, 0x50, 0x83, 0x6f}};
constexpr GUID GUID_IInitializeWithFile = {
    0xb7d14566, 0x0509, 0x4cce, {0xa7, 0x1f, 0x0a, 0x55, 0x42, 0x33, 0xbd, 0x9b}};
constexpr GUID GUID_IInitializeWithStream = {
    0xb824b49d, 0x22ac, 0x4161, {0xac, 0x8a, 0x99, 0x16, 0xe8, 0xfa, 0x3f, 0x7f}};
constexpr GUID GUID_IInitializeWithItem = {
    0x7f73be3f, 0xfb79, 0x493c, {0xa6, 0xc7, 0x7e, 0xe1, 0x4e, 0x24, 0x58, 0x41}};
constexpr wchar_t SIShellItemGUID[] = L"{43826d1e-e718-42ee-bc55-a1e261c37bfe}";

// Below the extension's key; the key's name is the IID of IPreviewHandler.
constexpr wchar_t SPreviewHandlerKey[] = L"\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}";
constexpr wchar_t SNoPreview[] = L"No preview available.";

// A reference to an object of the handler, released through the guard: by Free, which
// raises a fault of the release, or else by the destructor, which releases what an error
// left behind; a fault there gives way to that error.
template <typename T>
class TForeignRef {
 public:
  TForeignRef() = default;
  ~TForeignRef() {
    try {
      Free();
    } catch (const EExternal&) {
    }
  }
  TForeignRef(const TForeignRef&) = delete;
  TForeignRef& operator=(const TForeignRef&) = delete;

  T* Get() const { return FRef; }
  void** Out() { return reinterpret_cast<void**>(&FRef); }
  // What a failed call wrote here is no reference of ours: it is neither used nor released.
  void Forget() { FRef = nullptr; }
  T* Detach() { return std::exchange(FRef, nullptr); }
  void Free() {
    if (T* object = std::exchange(FRef, nullptr))
      GuardedCall([object] { return object->Release(); });
  }

 private:
  T* FRef = nullptr;
};

// QueryInterface of the handler, guarded: S_OK with out filled, or a failure code with out
// empty, whatever the handler wrote into it.
template <typename T>
HRESULT Query(IUnknown* object, const GUID& iid, TForeignRef<T>& out) {
  const GUID* id = &iid;
  void** result = out.Out();
  HRESULT status = E_UNEXPECTED;
  try {
    status = GuardedCall([object, id, result] { return object->QueryInterface(*id, result); });
  } catch (...) {
    out.Forget();
    throw;
  }
  if (FAILED(status)) out.Forget();
  return status;
}

using TSHCreateItemFromParsingName = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);

// shell32 costs a good part of the start-up: it is loaded on the first item initialisation.
TSHCreateItemFromParsingName ShellItemFromParsingName() {
  static const TModuleHandle shell32(LoadLibraryW(L"shell32.dll"));
  static const auto function =
      shell32 ? reinterpret_cast<TSHCreateItemFromParsingName>(reinterpret_cast<void*>(
                    GetProcAddress(shell32.Get(), "SHCreateItemFromParsingName")))
              : nullptr;
  return function;
}

// The shell item for the path; empty when the shell cannot make one.
Microsoft::WRL::ComPtr<IShellItem> ShellItemOf(const std::wstring& path) {
  Microsoft::WRL::ComPtr<IShellItem> item;
  if (const TSHCreateItemFromParsingName create = ShellItemFromParsingName()) {
    const GUID iid = StringToGUID(SIShellItemGUID);
    create(path.c_str(), nullptr, iid, reinterpret_cast<void**>(item.GetAddressOf()));
  }
  return item;
}

RECT ClientRectOf(HWND wnd) {
  RECT r{};
  GetClientRect(wnd, &r);
  return r;
}

struct TSkippedHandler {
  std::wstring Extension;
  std::wstring GUIDStr;
};

// Only the user-interface thread looks handlers up.
std::vector<TSkippedHandler>& SkippedHandlers() {
  static std::vector<TSkippedHandler> skipped;
  return skipped;
}

bool IsSkipped(const std::wstring& extension, const std::wstring& guidStr) {
  for (const TSkippedHandler& s : SkippedHandlers())
    if (SameFileName(s.Extension, extension) &&
        CompareStringOrdinal(s.GUIDStr.c_str(), -1, guidStr.c_str(), -1, TRUE) == CSTR_EQUAL)
      return true;
  return false;
}

}  // namespace

std::wstring GetPreviewGUIDStr(const std::wstring& FileName) {
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  const std::wstring extension = ExtractFileExt(FileName);
  if (!registry.OpenKeyReadOnly(extension + SPreviewHandlerKey)) return {};
  std::wstring guidStr = registry.ReadString(L"");
  if (IsSkipped(extension, guidStr)) return {};
  return guidStr;
}

void SkipPreviewHandler(const std::wstring& Extension, const std::wstring& GUIDStr) {
  if (!IsSkipped(Extension, GUIDStr)) SkippedHandlers().push_back({Extension, GUIDStr});
}

THostPreviewHandler::THostPreviewHandler(TComponent* AOwner)
    : TCustomControl(AOwner, L"THostPreviewHandler") {}

THostPreviewHandler::~THostPreviewHandler() {
  const TForeignCall call = Marked();
  // A fault is reported once the window is gone: the report's message box runs a message
  // loop, which must not reach a control half freed.
  std::exception_ptr unloadFault;
  try {
    UnloadHandler();
  } catch (...) {
    unloadFault = std::current_exception();
  }
  CloseFileStream();
  DestroyHandle();
  if (unloadFault) Report(unloadFault);
  try {
    ReleaseHandler();
  } catch (...) {
    Report(std::current_exception());
  }
}

void THostPreviewHandler::Report(const std::exception_ptr& fault) noexcept {
  try {
    try {
      std::rethrow_exception(fault);
    } catch (const Exception& e) {
      if (!OnError) throw;
      OnError(this, e);
    }
  } catch (...) {
    HandleCallbackException(this);
  }
}

bool THostPreviewHandler::CanPreview(const std::wstring& Filename) {
  return !GetPreviewGUIDStr(Filename).empty();
}

void THostPreviewHandler::SetFileName(const std::wstring& Value) {
  FFileName = Value;
  HandleNeeded();
  CloseEarlierLoad();
  LoadPreview();
}

void THostPreviewHandler::CloseEarlierLoad() {
  FPreviewGUIDStr.clear();
  Invalidate();
  UnloadAndRelease();
}

void THostPreviewHandler::LoadPreview() {
  FLoaded = false;
  FWindowSet = false;
  FPreviewGUIDStr = GetPreviewGUIDStr(FFileName);
  if (FPreviewGUIDStr.empty()) return;
  const TForeignCall call = Marked();
  CreateHandler(StringToGUID(FPreviewGUIDStr));
  bool initialized = false;
  try {
    initialized = InitializeHandler();
    if (initialized) {
      SetHandlerWindow();
      FWindowSet = true;
      // A paint that came while the handler ran (COM's modal loop dispatches them) did not
      // preview: the next one does.
      Invalidate();
    }
  } catch (...) {
    // A handler that failed to start is not asked to preview at the first paint.
    DropHandlerQuietly();
    CloseFileStream();
    throw;
  }
  if (!initialized) UnloadAndRelease();
}

void THostPreviewHandler::CreateHandler(const GUID& classId) {
  TForeignRef<IUnknown> object;
  const GUID* id = &classId;
  void** created = object.Out();
  const HRESULT result = GuardedCall([id, created] {
    return CoCreateInstance(*id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                            created);
  });
  if (FAILED(result)) object.Forget();
  if (FAILED(result) || !object.Get()) {
    const HRESULT code = FAILED(result) ? result : E_UNEXPECTED;
    throw EOleSysError(OleErrorMessage(code) + L", ClassID: " + GUIDToString(classId), code);
  }
  TForeignRef<IPreviewHandler> handler;
  const HRESULT queried = Query(object.Get(), GUID_IPreviewHandler, handler);
  object.Free();
  if (FAILED(queried) || !handler.Get()) throw EIntfCastError(L"Interface not supported");
  // Takes over the reference: MinGW's ComPtr::Attach would add one (the SDK's does not).
  *FPreviewHandler.GetAddressOf() = handler.Detach();
  // Its windows live in this control; its code lies where its interface's table of methods
  // does, whatever the registration names (a shim, say).
  FViewer.emplace(TForeignKind::fkPreviewHandler, FPreviewGUIDStr);
  FViewer->SetFile(FFileName);
  FViewer->SetWindow(Handle());
  FViewer->SetModule(ModuleOfAddress(*reinterpret_cast<void* const*>(FPreviewHandler.Get())));
}

bool THostPreviewHandler::InitializeHandler() {
  IUnknown* handler = FPreviewHandler.Get();
  if (TForeignRef<IInitializeWithFile> init;
      SUCCEEDED(Query(handler, GUID_IInitializeWithFile, init)) && init.Get()) {
    InitializeWithFile(init.Get());
    init.Free();
    return true;
  }
  if (TForeignRef<IInitializeWithStream> init;
      SUCCEEDED(Query(handler, GUID_IInitializeWithStream, init)) && init.Get()) {
    InitializeWithStream(init.Get());
    init.Free();
    return true;
  }
  if (TForeignRef<IInitializeWithItem> init;
      SUCCEEDED(Query(handler, GUID_IInitializeWithItem, init)) && init.Get()) {
    InitializeWithItem(init.Get());
    init.Free();
    return true;
  }
  return false;
}

void THostPreviewHandler::InitializeWithFile(IInitializeWithFile* init) {
  const wchar_t* path = FFileName.c_str();
  GuardedCall([init, path] { return init->Initialize(path, STGM_READ); });
}

// Others may read, write, delete and rename the file while the preview shows: it is the
// file that the user has highlighted and is about to act on. The handler keeps reading
// through the open handle.
void THostPreviewHandler::InitializeWithStream(IInitializeWithStream* init) {
  FFileStream = std::make_unique<TFileStream>(
      FFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      OPEN_EXISTING);
  FStreamAdapter = TStreamAdapter::Create(*FFileStream, ExpandFileName(FFileName));
  IStream* stream = FStreamAdapter.Get();
  GuardedCall([init, stream] { return init->Initialize(stream, STGM_READ); });
}

// A path that the shell cannot parse still initialises: the handler gets no item.
void THostPreviewHandler::InitializeWithItem(IInitializeWithItem* init) {
  const Microsoft::WRL::ComPtr<IShellItem> item = ShellItemOf(FFileName);
  IShellItem* shellItem = item.Get();
  GuardedCall([init, shellItem] { return init->Initialize(shellItem, STGM_READ); });
}

TForeignCall THostPreviewHandler::Marked() const noexcept {
  return TForeignCall(TForeignKind::fkPreviewHandler, FPreviewGUIDStr, FFileName);
}

void THostPreviewHandler::SetHandlerWindow() {
  IPreviewHandler* handler = FPreviewHandler.Get();
  const HWND wnd = Handle();
  const RECT r = ClientRectOf(wnd);
  const RECT* rect = &r;
  GuardedCall([handler, wnd, rect] { return handler->SetWindow(wnd, rect); });
}

void THostPreviewHandler::UnloadHandler() {
  if (IPreviewHandler* handler = FPreviewHandler.Get())
    GuardedCall([handler] { return handler->Unload(); });
}

void THostPreviewHandler::ReleaseHandler() {
  IPreviewHandler* handler = FPreviewHandler.Detach();
  if (!handler) return;
  const TScopeExit unlisted([this] { FViewer.reset(); });
  GuardedCall([handler] { return handler->Release(); });
}

void THostPreviewHandler::UnloadAndRelease() {
  try {
    UnloadHandler();
  } catch (...) {
    CloseFileStream();
    DestroyHandlerWindows();
    ReleaseHandlerQuietly();
    throw;
  }
  CloseFileStream();
  DestroyHandlerWindows();
  ReleaseHandler();
}

void THostPreviewHandler::DropHandlerQuietly() noexcept {
  try {
    UnloadHandler();
  } catch (const EExternal&) {
  }
  DestroyHandlerWindows();
  ReleaseHandlerQuietly();
}

// Whatever the handler left in our window (after an Unload that faulted, as a rule) goes
// before the handler does: its window procedure may live in code that the release frees.
void THostPreviewHandler::DestroyHandlerWindows() noexcept {
  const HWND wnd = Handle();
  if (!wnd) return;
  while (const HWND child = GetWindow(wnd, GW_CHILD)) {
    try {
      GuardedCall([child] { return DestroyWindow(child); });
      // A window that refuses to go is at least no longer in ours.
      if (IsWindow(child) && GetParent(child) == wnd)
        GuardedCall([child] { return ::SetParent(child, HWND_MESSAGE); });
    } catch (const EExternal&) {
    }
    if (IsWindow(child) && GetParent(child) == wnd) break;
  }
}

void THostPreviewHandler::ReleaseHandlerQuietly() noexcept {
  try {
    ReleaseHandler();
  } catch (const EExternal&) {
  }
}

void THostPreviewHandler::CloseFileStream() noexcept {
  if (FStreamAdapter) {
    FStreamAdapter->Detach();
    FStreamAdapter.Reset();
  }
  FFileStream.reset();
}

void THostPreviewHandler::Paint() {
  if (!FPreviewGUIDStr.empty() && FPreviewHandler && FWindowSet && !FLoaded) {
    // Set first: a paint that arrives while DoPreview runs does not call it again.
    FLoaded = true;
    IPreviewHandler* handler = FPreviewHandler.Get();
    const TForeignCall call = Marked();
    try {
      GuardedCall([handler] { return handler->DoPreview(); });
      GuardedCall([handler] { return handler->SetFocus(); });
    } catch (...) {
      Report(std::current_exception());
    }
  } else if (FPreviewGUIDStr.empty()) {
    const HDC dc = Canvas().Handle();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(clWindowText));
    RECT r{0, 0, Width(), Height()};
    DrawTextW(dc, SNoPreview, 21, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
}

void THostPreviewHandler::FocusPreview() {
  IPreviewHandler* handler = FPreviewHandler.Get();
  if (!handler || !FLoaded) return;
  const TForeignCall call = Marked();
  try {
    GuardedCall([handler] { return handler->SetFocus(); });
  } catch (...) {
    Report(std::current_exception());
  }
}

LRESULT THostPreviewHandler::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_SIZE) return TCustomControl::WndProc(msg, wParam, lParam);
  const LRESULT result = TCustomControl::WndProc(msg, wParam, lParam);
  WMSize();
  return result;
}

void THostPreviewHandler::WMSize() {
  IPreviewHandler* handler = FPreviewHandler.Get();
  if (!handler) return;
  const RECT r = ClientRectOf(Handle());
  const RECT* rect = &r;
  const TForeignCall call = Marked();
  // A resize comes from the window framework, which has nobody to raise the fault to.
  try {
    GuardedCall([handler, rect] { return handler->SetRect(rect); });
  } catch (...) {
    Report(std::current_exception());
  }
}

}  // namespace glint
