#include "lister/WlxPluginWrapper.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/AnsiText.h"
#include "platform/FaultGuard.h"
#include "platform/FileStream.h"
#include "platform/OSError.h"
#include "platform/ScopeExit.h"

namespace glint {
namespace {

constexpr int32_t kDetectStringSize = 2048;
constexpr int64_t kPreviewContentLimit = 8192;

template <typename T>
void Bind(HMODULE library, const char* name, T& slot) {
  slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

HMODULE LoadPluginLibrary(const std::wstring& fileName) {
  const wchar_t* name = fileName.c_str();
  // The library's start-up code is the plugin's too.
  const HMODULE library = GuardedCall([name] { return LoadLibraryW(name); });
  if (!library) RaiseLastOSError();
  return library;
}

// The record's name field holds 259 bytes and a NUL. A longer name would have to be cut, and
// a cut path can name another file that the plugin would then read or write: the plugin gets
// no name instead, as if the host had none to give.
void FillDefaultIniName(TListDefaultParamStruct& params, const std::wstring& iniFile) {
  const std::string ansi = Utf16ToAnsi(iniFile);
  if (ansi.size() < sizeof params.DefaultIniName)
    std::memcpy(params.DefaultIniName, ansi.data(), ansi.size());
}

// The first bytes of the stream, at most the limit; the stream is left where it was.
int32_t ReadContent(TStream& source, char* content) {
  const int32_t length =
      static_cast<int32_t>(std::clamp<int64_t>(source.Size(), 0, kPreviewContentLimit));
  const int64_t position = source.Position();
  try {
    source.SetPosition(0);
    source.ReadBuffer(content, static_cast<size_t>(length));
  } catch (...) {
    source.SetPosition(position);
    throw;
  }
  source.SetPosition(position);
  return length;
}

// The plugin's window procedure runs inside, so it is guarded like an entry point.
void DestroyPluginWindow(HWND window) {
  GuardedCall([window] { return DestroyWindow(window); });
}

LONG_PTR WindowProcOf(HWND window) {
  // A procedure set through the 8-bit API is read back as itself only through that API.
  return IsWindowUnicode(window) ? GetWindowLongPtrW(window, GWLP_WNDPROC)
                                 : GetWindowLongPtrA(window, GWLP_WNDPROC);
}

bool InModule(LONG_PTR address, HMODULE module) {
  HMODULE found = nullptr;
  return GetModuleHandleExW(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
             reinterpret_cast<LPCWSTR>(address), &found) &&
         found == module;
}

struct TModuleWindows {
  HMODULE Module;
  std::vector<HWND> Found;
};

// Only windows of a class of the module: one of ours that it subclassed is not its to take.
BOOL CALLBACK CollectIfOfModule(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TModuleWindows*>(context);
  const LONG_PTR classProc = IsWindowUnicode(window)
                                 ? static_cast<LONG_PTR>(GetClassLongPtrW(window, GCLP_WNDPROC))
                                 : static_cast<LONG_PTR>(GetClassLongPtrA(window, GCLP_WNDPROC));
  if (InModule(classProc, search->Module)) search->Found.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM context) {
  CollectIfOfModule(window, context);
  EnumChildWindows(window, CollectIfOfModule, context);
  return TRUE;
}

// The windows of this thread, top-level and children, of classes whose procedure lies in the
// module.
std::vector<HWND> WindowsOfModule(HMODULE module) {
  TModuleWindows search{module, {}};
  EnumThreadWindows(GetCurrentThreadId(), CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

}  // namespace

void TPluginLibraryTraits::Close(HMODULE library) noexcept {
  try {
    GuardedCall([library] { return FreeLibrary(library); });
  } catch (...) {
    // Dropped, as the traits say: there is nothing left to do with this library.
  }
}

TWlxPluginWrapper::TWlxPluginWrapper(HWND ParentWin, const std::wstring& Filename,
                                     const std::wstring& DefaultIniFile)
    : FFilename(Filename),
      FParentWin(ParentWin),
      FDefaultIniFile(DefaultIniFile),
      FViewer(TForeignKind::fkListerPlugin, Filename) {
  // Plugins subclass the window they are given (or one above it): its procedure must be
  // ours again once the library is gone.
  for (HWND w = FParentWin; w && IsWindow(w); w = GetAncestor(w, GA_PARENT)) {
    if (w == GetDesktopWindow()) break;
    FParentProcs.push_back({w, WindowProcOf(w)});
  }
  const TForeignCall call = Marked(FLoadedFile);
  FDLL.Reset(LoadPluginLibrary(FFilename));
  FViewer.SetModule(FDLL.Get());
  try {
    BindMethods();
    SetDefaultParams();
  } catch (...) {
    // The constructor does not complete: the library goes now, its detach code inside the
    // mark like every other call into it.
    FDLL.Reset();
    throw;
  }
}

TWlxPluginWrapper::~TWlxPluginWrapper() {
  const TForeignCall call = Marked(FLoadedFile);
  try {
    CloseWindow();
  } catch (...) {
    // CloseWindow has already destroyed what it could of the plugin's window, and a
    // destructor has no one to report the plugin's fault to.
  }
  LeaveNothingBehind();
  // Its detach code (DllMain) runs inside the mark too: one that never returns is a hang of
  // this plugin.
  FDLL.Reset();
  FViewer.SetModule(nullptr);
}

// After the library is freed, any message to a window of its code would run code that is
// gone: its windows go now, and the procedures it put on ours come off.
void TWlxPluginWrapper::LeaveNothingBehind() noexcept {
  const HMODULE library = FDLL.Get();
  if (!library) return;
  for (const auto& [window, proc] : FParentProcs)
    if (IsWindow(window) && WindowProcOf(window) != proc && InModule(WindowProcOf(window), library))
      SetWindowLongPtrW(window, GWLP_WNDPROC, proc);
  for (HWND window : WindowsOfModule(library)) {
    if (!IsWindow(window)) continue;  // gone with a parent destroyed before it
    try {
      DestroyPluginWindow(window);
    } catch (...) {
      // Destroyed all the same: the fault came from its last messages.
    }
  }
}

TForeignCall TWlxPluginWrapper::Marked(const std::wstring& File) const noexcept {
  return TForeignCall(TForeignKind::fkListerPlugin, FFilename, File);
}

void TWlxPluginWrapper::ListWindowAndFile() {
  FViewer.SetWindow(IsWindow(FPluginWin) ? FPluginWin : nullptr);
  FViewer.SetFile(FLoadedFile);
}

void TWlxPluginWrapper::BindMethods() {
  const HMODULE library = FDLL.Get();
  TMethods& m = FMethods;
  Bind(library, "ListLoad", m.ListLoad);
  Bind(library, "ListLoadW", m.ListLoadW);
  Bind(library, "ListLoadNext", m.ListLoadNext);
  Bind(library, "ListLoadNextW", m.ListLoadNextW);
  Bind(library, "ListCloseWindow", m.ListCloseWindow);
  Bind(library, "ListGetDetectString", m.ListGetDetectString);
  Bind(library, "ListSearchText", m.ListSearchText);
  Bind(library, "ListSearchTextW", m.ListSearchTextW);
  Bind(library, "ListSearchDialog", m.ListSearchDialog);
  Bind(library, "ListSendCommand", m.ListSendCommand);
  Bind(library, "ListPrint", m.ListPrint);
  Bind(library, "ListPrintW", m.ListPrintW);
  Bind(library, "ListNotificationReceived", m.ListNotificationReceived);
  Bind(library, "ListSetDefaultParams", m.ListSetDefaultParams);
  Bind(library, "ListGetPreviewBitmap", m.ListGetPreviewBitmap);
  Bind(library, "ListGetPreviewBitmapW", m.ListGetPreviewBitmapW);
}

void TWlxPluginWrapper::SetDefaultParams() {
  const TListSetDefaultParams entry = FMethods.ListSetDefaultParams;
  if (!entry) return;
  TListDefaultParamStruct params{};
  params.size = sizeof params;
  params.PluginInterfaceVersionLow = 0;
  params.PluginInterfaceVersionHi = 1;
  FillDefaultIniName(params, FDefaultIniFile);
  TListDefaultParamStruct* record = &params;
  GuardedCall([entry, record] { entry(record); });
}

HWND TWlxPluginWrapper::Load(const std::wstring& FileToLoad, int32_t ShowFlags) {
  const HWND earlier = FPluginWin;
  const TForeignCall call = Marked(FileToLoad);
  const HWND parent = FParentWin;
  HWND result = nullptr;
  if (const TListLoadW entry = FMethods.ListLoadW) {
    std::wstring name = FileToLoad;
    wchar_t* text = name.data();
    result = GuardedCall([=] { return entry(parent, text, ShowFlags); });
  } else if (const TListLoad entry = FMethods.ListLoad) {
    std::string name = Utf16ToAnsi(FileToLoad);
    char* text = name.data();
    result = GuardedCall([=] { return entry(parent, text, ShowFlags); });
  }
  FPluginWin = result;
  if (IsWindow(result)) {
    FLoadedFile = FileToLoad;
    // The plugin has its window by now: were SetParent to fault inside the plugin's window
    // procedure, the wrapper still owns the window and closes it.
    GuardedCall([result, parent] { return SetParent(result, parent); });
  }
  // A window from an earlier Load (one that showed no file, for an empty name) would be
  // lost under the new one and never closed.
  if (earlier && earlier != result && IsWindow(earlier)) {
    try {
      CloseListWindow(earlier);
    } catch (const EExternal&) {
      // Destroyed all the same; the new window is what the caller asked about.
    }
  }
  ListWindowAndFile();
  return result;
}

void TWlxPluginWrapper::FillParent() {
  const TForeignCall call = Marked(FLoadedFile);
  const HWND window = FPluginWin;
  if (!IsWindow(window)) return;
  RECT r;
  GetClientRect(FParentWin, &r);
  GuardedCall([window, r] { return MoveWindow(window, 0, 0, r.right, r.bottom, TRUE); });
}

void TWlxPluginWrapper::SetWindowVisible(bool Visible) {
  const TForeignCall call = Marked(FLoadedFile);
  const HWND window = FPluginWin;
  if (!IsWindow(window)) return;
  const int show = Visible ? SW_SHOWNA : SW_HIDE;
  GuardedCall([window, show] { return ShowWindow(window, show); });
}

bool TWlxPluginWrapper::LoadNext(const std::wstring& FileToLoad, int32_t ShowFlags) {
  const TForeignCall call = Marked(FileToLoad);
  const HWND parent = FParentWin;
  const HWND window = FPluginWin;
  int32_t status;
  if (const TListLoadNextW entry = FMethods.ListLoadNextW) {
    std::wstring name = FileToLoad;
    wchar_t* text = name.data();
    status = GuardedCall([=] { return entry(parent, window, text, ShowFlags); });
  } else if (const TListLoadNext entry = FMethods.ListLoadNext) {
    std::string name = Utf16ToAnsi(FileToLoad);
    char* text = name.data();
    status = GuardedCall([=] { return entry(parent, window, text, ShowFlags); });
  } else {
    return false;
  }
  if (status != 0) return false;
  FLoadedFile = FileToLoad;
  ListWindowAndFile();
  return true;
}

HWND TWlxPluginWrapper::Reload(const std::wstring& FileToLoad, int32_t ShowFlags) {
  CloseWindow();
  FLoadedFile.clear();
  ListWindowAndFile();
  return Load(FileToLoad, ShowFlags);
}

void TWlxPluginWrapper::FocusWindow() {
  const TForeignCall call = Marked(FLoadedFile);
  const HWND window = FPluginWin;
  if (!IsWindow(window)) return;
  // The plugin's window procedure gets WM_SETFOCUS inside.
  GuardedCall([window] { return ::SetFocus(window); });
}

void TWlxPluginWrapper::CloseWindow() {
  const TForeignCall call = Marked(FLoadedFile);
  const HWND window = FPluginWin;
  if (!window) return;
  TScopeExit forget([this] {
    FPluginWin = nullptr;
    FViewer.SetWindow(nullptr);
  });
  CloseListWindow(window);
}

void TWlxPluginWrapper::CloseListWindow(HWND window) {
  const TListCloseWindow entry = FMethods.ListCloseWindow;
  if (!entry) {
    DestroyPluginWindow(window);
    return;
  }
  try {
    GuardedCall([entry, window] { entry(window); });
  } catch (...) {
    // A window left behind by a failed close would keep a window procedure inside a library
    // that is freed later; the next message to it would run code that is gone.
    if (IsWindow(window)) DestroyPluginWindow(window);
    throw;
  }
  // Some plugins return from their close with the window still there: it goes the same way.
  if (IsWindow(window)) DestroyPluginWindow(window);
}

std::wstring TWlxPluginWrapper::GetDetectString() {
  const TForeignCall call = Marked(FLoadedFile);
  const TListGetDetectString entry = FMethods.ListGetDetectString;
  if (!entry) return {};
  // One NUL behind the buffer, for plugins that fill it to the end.
  std::array<char, kDetectStringSize + 1> buffer{};
  char* text = buffer.data();
  GuardedCall([entry, text] { entry(text, kDetectStringSize); });
  return AnsiToUtf16(std::string_view(text, strnlen(text, kDetectStringSize)));
}

bool TWlxPluginWrapper::SearchText(const std::wstring& SearchString, int32_t SearchParameter) {
  const TForeignCall call = Marked(FLoadedFile);
  const HWND window = FPluginWin;
  if (const TListSearchTextW entry = FMethods.ListSearchTextW) {
    std::wstring search = SearchString;
    wchar_t* text = search.data();
    return GuardedCall([=] { return entry(window, text, SearchParameter); }) == 0;
  }
  if (const TListSearchText entry = FMethods.ListSearchText) {
    std::string search = Utf16ToAnsi(SearchString);
    char* text = search.data();
    return GuardedCall([=] { return entry(window, text, SearchParameter); }) == 0;
  }
  return false;
}

bool TWlxPluginWrapper::SearchDialog(bool FindNext) {
  const TForeignCall call = Marked(FLoadedFile);
  const TListSearchDialog entry = FMethods.ListSearchDialog;
  if (!entry) return false;
  const HWND window = FPluginWin;
  const int32_t findNext = FindNext ? 1 : 0;
  return GuardedCall([=] { return entry(window, findNext); }) == 0;
}

bool TWlxPluginWrapper::SendCommand(int32_t Command, int32_t Parameter) {
  const TForeignCall call = Marked(FLoadedFile);
  const TListSendCommand entry = FMethods.ListSendCommand;
  if (!entry) return false;
  const HWND window = FPluginWin;
  return GuardedCall([=] { return entry(window, Command, Parameter); }) == 0;
}

bool TWlxPluginWrapper::Print(const std::wstring& DefPrinter, int32_t PrintFlags, RECT* Margins) {
  const TForeignCall call = Marked(FLoadedFile);
  const HWND window = FPluginWin;
  if (const TListPrintW entry = FMethods.ListPrintW) {
    std::wstring file = FLoadedFile;
    std::wstring printer = DefPrinter;
    wchar_t* fileText = file.data();
    wchar_t* printerText = printer.data();
    return GuardedCall([=] { return entry(window, fileText, printerText, PrintFlags, Margins); }) ==
           0;
  }
  if (const TListPrint entry = FMethods.ListPrint) {
    std::string file = Utf16ToAnsi(FLoadedFile);
    std::string printer = Utf16ToAnsi(DefPrinter);
    char* fileText = file.data();
    char* printerText = printer.data();
    return GuardedCall([=] { return entry(window, fileText, printerText, PrintFlags, Margins); }) ==
           0;
  }
  return false;
}

bool TWlxPluginWrapper::Print(const std::wstring& DefPrinter, int32_t PrintFlags, RECT& Margins) {
  return Print(DefPrinter, PrintFlags, &Margins);
}

int64_t TWlxPluginWrapper::NotificationReceived(int32_t Message, WPARAM wParam, LPARAM lParam) {
  const TForeignCall call = Marked(FLoadedFile);
  const TListNotificationReceived entry = FMethods.ListNotificationReceived;
  if (!entry) return 0;
  const HWND window = FPluginWin;
  const int32_t result = GuardedCall([=] { return entry(window, Message, wParam, lParam); });
  return static_cast<int64_t>(result);
}

HBITMAP TWlxPluginWrapper::GetPreviewBitmap(const std::wstring& FileToLoad, int32_t Width,
                                            int32_t Height, TStream* ContentBuffer) {
  const TForeignCall call = Marked(FileToLoad);
  const TListGetPreviewBitmapW wideEntry = FMethods.ListGetPreviewBitmapW;
  const TListGetPreviewBitmap ansiEntry = FMethods.ListGetPreviewBitmap;
  if (!wideEntry && !ansiEntry) return nullptr;

  std::unique_ptr<TFileStream> file;
  TStream* source = ContentBuffer;
  if (!source) {
    file = std::make_unique<TFileStream>(FileToLoad, GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    source = file.get();
  }
  std::array<char, kPreviewContentLimit> content{};
  char* buffer = content.data();
  const int32_t length = ReadContent(*source, buffer);

  if (wideEntry) {
    std::wstring name = FileToLoad;
    wchar_t* text = name.data();
    return GuardedCall([=] { return wideEntry(text, Width, Height, buffer, length); });
  }
  std::string name = Utf16ToAnsi(FileToLoad);
  char* text = name.data();
  return GuardedCall([=] { return ansiEntry(text, Width, Height, buffer, length); });
}

}  // namespace glint
