#pragma once
// What the plugin host's tests share: the fixture plugins, the recorder's log, a parent
// window, the hex forms the recorder logs in, and the process's own memory and handles.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace glint::wlxtest {

// The full Windows path of a fixture plugin ("Recorder.wlx") or of another file there.
std::wstring FixturePath(const std::wstring& name);
// True while the process has the library of that fixture loaded.
bool IsLoaded(const std::wstring& name);

// Points the recorder at a fresh log file for the life of the object.
class TPluginLog {
 public:
  TPluginLog();
  ~TPluginLog();
  TPluginLog(const TPluginLog&) = delete;
  TPluginLog& operator=(const TPluginLog&) = delete;

  std::vector<std::string> Lines() const;
  // The lines logged since the last call.
  std::vector<std::string> TakeNew();

 private:
  std::wstring FPath;
  size_t FTaken = 0;
};

// A visible top-level window of ours, 400 x 300 client pixels, to be the plugin's parent.
class TParentWindow {
 public:
  TParentWindow();
  ~TParentWindow();
  TParentWindow(const TParentWindow&) = delete;
  TParentWindow& operator=(const TParentWindow&) = delete;
  HWND Get() const { return FWnd; }

 private:
  HWND FWnd;
};

void PumpMessages();

// A folder of the test's own under the temporary folder, emptied on creation.
class TScratchFolder {
 public:
  TScratchFolder();
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  std::wstring Path(const std::wstring& name) const { return FPath + name; }
  std::wstring Write(const std::wstring& name, const std::string& bytes) const;

 private:
  std::wstring FPath;
};

// The forms the recorder logs: a handle in hex, "w:" and UTF-16 code units, "a:" and bytes.
std::string Hex(HWND handle);
std::string Wide(const std::wstring& text);
std::string Ansi(const std::string& bytes);
std::string HexBytes(const void* bytes, size_t count);

// The process's working set in bytes, and the number of its kernel handles.
size_t WorkingSet();
size_t HandleCount();

// Pixels of a window's client area as it paints them for WM_PRINTCLIENT.
std::vector<COLORREF> CapturePixels(HWND window);

}  // namespace glint::wlxtest
