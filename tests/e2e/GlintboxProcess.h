#pragma once
// Glintbox.exe run as its user runs it, in a process of its own, and watched from outside
// through Win32 only: its windows, their captions, styles and states, its message boxes,
// the state of its controls, real key strokes, and its resource use as Windows (or, under
// Wine, Linux) reports it. Nothing here calls into the program.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/Handles.h"

namespace glint::e2e {

// Milliseconds on the performance counter.
class TStopwatch {
 public:
  TStopwatch() { Restart(); }
  void Restart() { QueryPerformanceCounter(&FStart); }
  double ElapsedMs() const;

 private:
  LARGE_INTEGER FStart{};
};

// Checks cond every stepMs until it holds or timeoutMs pass; true when it held.
bool WaitUntil(const std::function<bool()>& cond, DWORD timeoutMs, DWORD stepMs = 1);

// A window's own text, read without a message to its owner: a busy owner cannot delay it.
std::wstring CaptionOf(HWND wnd);
// A control's text by WM_GETTEXT, the way to read a control of another process.
std::wstring ControlText(HWND wnd);
std::wstring ClassOf(HWND wnd);
// The descendant of parent (any depth) with control id id, or null.
HWND ChildById(HWND parent, int id);
std::vector<HWND> Children(HWND parent);

// Entries of process pid in the system's handle table; nothing when it cannot be read.
std::optional<size_t> HandlesInSystemTable(DWORD pid);
// Every window of process pid: its top-level windows and all their descendants.
size_t WindowCount(DWORD pid);

// The window with the keyboard focus in window's thread, read from outside.
HWND FocusOf(HWND window);
// Types the keys as real key strokes: pressed in order, released in reverse.
void PressKeys(std::initializer_list<WORD> keys);
// Asks for wnd in the foreground until it is there (it arrives asynchronously under Wine).
bool BringToFront(HWND wnd, DWORD timeoutMs = 5000);

// Resource use of a process as far as Windows reports it, and as Linux reports it when
// the process runs under Wine.
struct TUsage {
  SIZE_T WorkingSet = 0;
  SIZE_T PrivateBytes = 0;
  DWORD Handles = 0;
  DWORD GdiObjects = 0;
  DWORD UserObjects = 0;
  // The process's entries in the system's handle table, where GetProcessHandleCount
  // reports nothing; nothing when the table cannot be read.
  std::optional<size_t> TableHandles;
  // Windows of the process, top-level and children: the USER objects that Win32 can count.
  size_t Windows = 0;
  std::optional<uint64_t> LinuxRssKb;   // VmRSS
  std::optional<uint64_t> LinuxDataKb;  // VmData: heap and private mappings
  std::optional<size_t> LinuxOpenFiles;
};

// A process as Linux sees it from inside Wine, whose drive Z: is the Linux root.
class TLinuxProcess {
 public:
  // Linux pids of the processes whose command line contains needle, compared without
  // regard to case and with "/" taken as "\", Glintbox's watcher left out. Empty where there
  // is no Z:\proc (Windows).
  static std::vector<unsigned> FindByCommandLine(const std::string& needle);
  explicit TLinuxProcess(unsigned pid) : FPid(pid) {}
  unsigned Pid() const { return FPid; }
  // A "Vm..." field of /proc/PID/status in kB; nothing when it cannot be read.
  std::optional<uint64_t> StatusKb(const std::string& field) const;
  std::optional<size_t> OpenFiles() const;

 private:
  unsigned FPid;
};

// Glintbox.exe started with its own temporary folder, in a job that ends it with the test.
class TGlintbox {
 public:
  // tempFolder becomes the process's TMP and TEMP, where it looks for running hosts.
  TGlintbox(const std::wstring& exe, const std::wstring& tempFolder);
  // Ends the process (and anything it started) unless it has ended.
  ~TGlintbox();
  TGlintbox(const TGlintbox&) = delete;
  TGlintbox& operator=(const TGlintbox&) = delete;

  HANDLE Process() const { return FProcess.Get(); }
  DWORD Pid() const { return FPid; }
  // The visible main window, or null.
  HWND MainWindow() const;
  // The process's top-level window of this class, visible or not, or null.
  HWND TopLevelWindow(const std::wstring& className) const;
  HWND WaitForMainWindow(DWORD timeoutMs = 10000) const;
  // Visible message boxes and dialogs of the process.
  std::vector<HWND> Dialogs() const;
  bool WaitForExit(DWORD timeoutMs);
  bool Running() const;
  DWORD ExitCode() const;

  // Waits until the main window's caption is text; false when it is not within timeoutMs.
  bool WaitForCaption(const std::wstring& text, DWORD timeoutMs = 5000) const;
  // The caption of tab index of the tab control, read from the process's memory.
  std::wstring TabCaption(HWND tabControl, int index) const;
  // The rows of a list view of the process, and the text of one of its cells read from the
  // process's memory. Each is a message that waits for the program's message loop, which
  // the polling loop runs about every 100 ms.
  int ListViewRowCount(HWND listView) const;
  std::wstring ListViewText(HWND listView, int row, int column) const;
  // TB_GETSTATE of a tool bar button of the process; nothing when it does not answer.
  std::optional<BYTE> ButtonState(HWND toolBar, int commandId) const;
  TUsage Usage(const TLinuxProcess* unixSide) const;
  // What the program shows, for failure messages: its caption and any message box.
  std::string Describe() const;

 private:
  TKernelHandle FJob;
  TKernelHandle FProcess;
  DWORD FPid = 0;
};

}  // namespace glint::e2e
