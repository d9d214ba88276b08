#pragma once
// Host of one Lister plugin (a "*.wlx" library): loads it, binds its entry points, asks it to
// show files in a window of its own under a parent window of ours, forwards the rest of the
// interface to that window, and at the end closes the window and frees the library.
//
// Plugins are other people's code. Every call into one is made here and nowhere else, each
// through the fault guard, so that a fault inside a plugin reaches the caller as one of our
// exceptions.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "watch/ForeignCall.h"
#include "platform/Handles.h"
#include "platform/Stream.h"

namespace glint {

struct TListDefaultParamStruct {
  int32_t size;
  int32_t PluginInterfaceVersionLow;
  int32_t PluginInterfaceVersionHi;
  char DefaultIniName[260];
};
using PListDefaultParamStruct = TListDefaultParamStruct*;

static_assert(sizeof(TListDefaultParamStruct) == 272);
static_assert(offsetof(TListDefaultParamStruct, PluginInterfaceVersionLow) == 4);
static_assert(offsetof(TListDefaultParamStruct, PluginInterfaceVersionHi) == 8);
static_assert(offsetof(TListDefaultParamStruct, DefaultIniName) == 12);

using TListLoad = HWND(WINAPI*)(HWND ParentWin, char* FileToLoad, int32_t ShowFlags);
using TListLoadW = HWND(WINAPI*)(HWND ParentWin, wchar_t* FileToLoad, int32_t ShowFlags);
using TListLoadNext = int32_t(WINAPI*)(HWND ParentWin, HWND PluginWin, char* FileToLoad,
                                       int32_t ShowFlags);
using TListLoadNextW = int32_t(WINAPI*)(HWND ParentWin, HWND PluginWin, wchar_t* FileToLoad,
                                        int32_t ShowFlags);
using TListCloseWindow = void(WINAPI*)(HWND ListWin);
using TListGetDetectString = void(WINAPI*)(char* DetectString, int32_t MaxLen);
using TListSearchText = int32_t(WINAPI*)(HWND ListWin, char* SearchString, int32_t SearchParameter);
using TListSearchTextW = int32_t(WINAPI*)(HWND ListWin, wchar_t* SearchString,
                                          int32_t SearchParameter);
using TListSearchDialog = int32_t(WINAPI*)(HWND ListWin, int32_t FindNext);
using TListSendCommand = int32_t(WINAPI*)(HWND ListWin, int32_t Command, int32_t Parameter);
using TListPrint = int32_t(WINAPI*)(HWND ListWin, char* FileToPrint, char* DefPrinter,
                                    int32_t PrintFlags, RECT* Margins);
using TListPrintW = int32_t(WINAPI*)(HWND ListWin, wchar_t* FileToPrint, wchar_t* DefPrinter,
                                     int32_t PrintFlags, RECT* Margins);
using TListNotificationReceived = int32_t(WINAPI*)(HWND ListWin, int32_t Message, WPARAM wParam,
                                                   LPARAM lParam);
using TListSetDefaultParams = void(WINAPI*)(PListDefaultParamStruct dps);
using TListGetPreviewBitmap = HBITMAP(WINAPI*)(char* FileToLoad, int32_t Width, int32_t Height,
                                               char* contentbuf, int32_t contentbuflen);
using TListGetPreviewBitmapW = HBITMAP(WINAPI*)(wchar_t* FileToLoad, int32_t Width, int32_t Height,
                                                char* contentbuf, int32_t contentbuflen);

// The entry points, each null when the library does not export it.
struct TMethods {
  TListLoad ListLoad;
  TListLoadW ListLoadW;
  TListLoadNext ListLoadNext;
  TListLoadNextW ListLoadNextW;
  TListCloseWindow ListCloseWindow;
  TListGetDetectString ListGetDetectString;
  TListSearchText ListSearchText;
  TListSearchTextW ListSearchTextW;
  TListSearchDialog ListSearchDialog;
  TListSendCommand ListSendCommand;
  TListPrint ListPrint;
  TListPrintW ListPrintW;
  TListNotificationReceived ListNotificationReceived;
  TListSetDefaultParams ListSetDefaultParams;
  TListGetPreviewBitmap ListGetPreviewBitmap;
  TListGetPreviewBitmapW ListGetPreviewBitmapW;
};

// Frees a plugin library with its detach code guarded. A fault there is dropped: the
// library is being let go either way, and a destructor has no one to report to.
struct TPluginLibraryTraits {
  using Type = HMODULE;
  static HMODULE Invalid() noexcept { return nullptr; }
  static void Close(HMODULE library) noexcept;
};
using TPluginLibrary = TUniqueHandle<TPluginLibraryTraits>;

class TWlxPluginWrapper {
 public:
  // Raises EOSError when the library cannot be loaded, and passes on a fault of the plugin's
  // start-up; no library stays loaded then.
  TWlxPluginWrapper(HWND ParentWin, const std::wstring& Filename,
                    const std::wstring& DefaultIniFile);
  // Closes the plugin's window and frees the library; never raises.
  ~TWlxPluginWrapper();
  TWlxPluginWrapper(const TWlxPluginWrapper&) = delete;
  TWlxPluginWrapper& operator=(const TWlxPluginWrapper&) = delete;

  HWND Load(const std::wstring& FileToLoad, int32_t ShowFlags);
  // Makes the plugin's window fill its parent's client area; the plugin learns of it
  // through its window's WM_SIZE, as plugins expect of their host.
  void FillParent();
  // Shows or hides the plugin's window (without activating it), for a host that shows other
  // viewers in the same parent: a plugin's window often lacks WS_CLIPSIBLINGS and would
  // paint over them.
  void SetWindowVisible(bool Visible);
  bool LoadNext(const std::wstring& FileToLoad, int32_t ShowFlags);
  // Whether the plugin can show another file in its window (exports either ListLoadNext).
  bool HasLoadNext() const noexcept { return FMethods.ListLoadNextW || FMethods.ListLoadNext; }
  // For a plugin without ListLoadNext: its window is closed and the file loaded into a new
  // one. LoadedFilename then names the file, or is empty when the plugin declined it, so
  // that no caller takes the closed window for one that still shows the old file.
  HWND Reload(const std::wstring& FileToLoad, int32_t ShowFlags);
  // Gives the plugin's window the keyboard focus.
  void FocusWindow();
  void CloseWindow();
  std::wstring GetDetectString();
  bool SearchText(const std::wstring& SearchString, int32_t SearchParameter);
  bool SearchDialog(bool FindNext);
  bool SendCommand(int32_t Command, int32_t Parameter);
  bool Print(const std::wstring& DefPrinter, int32_t PrintFlags, RECT* Margins);
  bool Print(const std::wstring& DefPrinter, int32_t PrintFlags, RECT& Margins);
  int64_t NotificationReceived(int32_t Message, WPARAM wParam, LPARAM lParam);
  // ContentBuffer may be null: the file is then read. A caller's stream is read from its
  // start and left where it was.
  HBITMAP GetPreviewBitmap(const std::wstring& FileToLoad, int32_t Width, int32_t Height,
                           TStream* ContentBuffer);

  const std::wstring& Filename() const noexcept { return FFilename; }
  HWND ParentWindow() const noexcept { return FParentWin; }
  HWND PluginWindow() const noexcept { return FPluginWin; }
  const TMethods& Methods() const noexcept { return FMethods; }
  const std::wstring& LoadedFilename() const noexcept { return FLoadedFile; }

 private:
  // Marks a call into the plugin about File, for a watcher outside the process.
  TForeignCall Marked(const std::wstring& File) const noexcept;
  // Tells the list of viewers which window the plugin has now and which file it shows.
  void ListWindowAndFile();
  void BindMethods();
  void SetDefaultParams();
  void LeaveNothingBehind() noexcept;
  // ListCloseWindow, and the window destroyed when that left it.
  void CloseListWindow(HWND window);

  std::wstring FFilename;
  HWND FParentWin = nullptr;
  std::wstring FDefaultIniFile;
  TPluginLibrary FDLL;
  TMethods FMethods{};
  HWND FPluginWin = nullptr;
  std::wstring FLoadedFile;
  // The plugin on the list of viewers loaded: its library, its window, its file.
  TForeignViewer FViewer;
  // The parent window and those above it, with the procedure each had when we came.
  std::vector<std::pair<HWND, LONG_PTR>> FParentProcs;
};

}  // namespace glint
