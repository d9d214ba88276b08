/*
 * Drives a program in a separate process and measures it. TGlintbox keeps the job, the process
 * handle and the pid; window lookups list the desktop's windows anew by that pid, so no window
 * handle is cached between calls. Texts and control states come from messages with a 5 second
 * limit, and those that carry a structure go through TRemoteMemory. Waiting for a window, a
 * caption or the foreground is polling through WaitUntil. Usage joins the Win32 counters with what
 * TLinuxProcess reads below Z:\proc.
 */
#include "e2e/GlintboxProcess.h"

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstddef>
#include <cctype>
#include <iterator>
#include <stdexcept>

#include "app/F_Main.h"
#include "watch/Watcher.h"
#include "common/HandleTable.h"
#include "hoststandin/StandInDriver.h"
#include "platform/OSError.h"
#include "platform/TextConv.h"

namespace glint::e2e {
namespace {

// Call it directly after the API that failed: the error code is fetched here, and another API call
// in between may overwrite it.
[[noreturn]] void FailLastError(const std::string& what) {
  throw std::runtime_error(what + ": " + Utf16ToUtf8(SysErrorMessage(GetLastError())));
}

// EnumWindows walks the windows of all processes, hidden ones too, so the callback keeps those
// whose owner is pid. Callers filter by class or visibility themselves.
std::vector<HWND> TopLevelWindows(DWORD pid) {
  struct TSearch {
    DWORD Pid;
    std::vector<HWND> Found;
  } search{pid, {}};
  EnumWindows(
      [](HWND wnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(wnd, &owner);
        if (owner == s->Pid) s->Found.push_back(wnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Reads until ReadFile delivers 0 bytes instead of asking for the size, since files under /proc
// report a size of 0. A file that cannot be opened gives an empty string, the same as an empty
// file.
std::string ReadWholeFile(const std::wstring& fileName) {
  TFileHandle h(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (h && ReadFile(h.Get(), chunk, sizeof chunk, &got, nullptr) && got)
    bytes.append(chunk, got);
  return bytes;
}

// For matching paths: lower-case ASCII, "\" for "/", blanks for the NULs between arguments.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
    if (c == '\0') c = ' ';
    // tolower is undefined for negative values, which a plain char holds for UTF-8 bytes above
    // 127, hence the cast.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::wstring ProcFolder(unsigned pid) { return L"Z:\\proc\\" + std::to_wstring(pid) + L"\\"; }

// Memory that this test writes into another process and reads back, for a control message
// whose argument must point into the control's own process.
class TRemoteMemory {
 public:
  TRemoteMemory(HANDLE process, SIZE_T size)
      : FProcess(process),
        FAddress(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
    if (!FAddress) FailLastError("VirtualAllocEx");
  }
  // MEM_RELEASE demands a size of 0 and frees the whole reservation.
  ~TRemoteMemory() { VirtualFreeEx(FProcess, FAddress, 0, MEM_RELEASE); }
  TRemoteMemory(const TRemoteMemory&) = delete;
  TRemoteMemory& operator=(const TRemoteMemory&) = delete;

  // An address in the other process: it may be calculated with and sent in a message, but not
  // dereferenced here.
  char* Get() const { return static_cast<char*>(FAddress); }
  void Write(const void* at, const void* data, SIZE_T size) const {
    if (!WriteProcessMemory(FProcess, const_cast<void*>(at), data, size, nullptr))
      FailLastError("WriteProcessMemory");
  }
  void Read(const void* at, void* data, SIZE_T size) const {
    if (!ReadProcessMemory(FProcess, at, data, size, nullptr)) FailLastError("ReadProcessMemory");
  }

 private:
  // Borrowed, not closed here; it must stay open until the destructor has freed the memory.
  HANDLE FProcess;
  void* FAddress;
};

}  // namespace

// Multiplies as double before dividing, which keeps fractions of a millisecond: 25,000 ticks at
// 10,000,000 per second give 2.5.
double TStopwatch::ElapsedMs() const {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - FStart.QuadPart) * 1000.0 /
         static_cast<double>(frequency.QuadPart);
}

// cond comes before the deadline, so a timeout of 0 still checks once, and the last sleep is
// followed by one more check. A slow cond can make the call outlast timeoutMs.
bool WaitUntil(const std::function<bool()>& cond, DWORD timeoutMs, DWORD stepMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (cond()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(stepMs);
  }
}

std::wstring CaptionOf(HWND wnd) {
  wchar_t text[1024];
  const int n = InternalGetWindowText(wnd, text, static_cast<int>(std::size(text)));
  // A failed read returns 0 and becomes an empty string; longer captions are cut at 1023
  // characters.
  return std::wstring(text, n > 0 ? n : 0);
}

// The system itself copies WM_GETTEXT's buffer between processes, so a local array will do here,
// unlike for the tab and list view messages below. A control that hangs or stays silent for 5
// seconds gives an empty string.
std::wstring ControlText(HWND wnd) {
  wchar_t text[1024] = {};
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(wnd, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 5000, &n))
    return {};
  return std::wstring(text, std::min<size_t>(n, std::size(text) - 1));
}

std::wstring ClassOf(HWND wnd) {
  wchar_t name[256];
  const int n = GetClassNameW(wnd, name, static_cast<int>(std::size(name)));
  return std::wstring(name, n > 0 ? n : 0);
}

// EnumChildWindows descends to every depth by itself, so no recursion is needed. Pass a real
// window: with a null parent it lists top-level windows instead.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND wnd, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(wnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND ChildById(HWND parent, int id) {
  for (HWND child : Children(parent))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

std::optional<size_t> HandlesInSystemTable(DWORD pid) {
  const std::optional<std::vector<HANDLE>> handles = testing::HandlesOfProcess(pid);
  if (!handles) return std::nullopt;
  return handles->size();
}

// A main window with 3 descendants and a lone hidden window count as (1 + 3) + (1 + 0) = 5.
size_t WindowCount(DWORD pid) {
  size_t count = 0;
  for (HWND wnd : TopLevelWindows(pid)) count += 1 + Children(wnd).size();
  return count;
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// The strokes go to whichever window has the foreground, so call BringToFront first. For Ctrl,
// Shift, S the list becomes Ctrl down, Shift down, S down, S up, Shift up, Ctrl up.
void PressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  auto add = [&](WORD key, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(in);
  };
  for (WORD key : keys) add(key, false);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) add(*key, true);
  // One call for the whole list keeps other input from slipping in between the strokes. A smaller
  // count returned means that some were not inserted.
  if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
    FailLastError("SendInput");
}

bool BringToFront(HWND wnd, DWORD timeoutMs) {
  // Asked again now and then: a request can be lost while the window is still being shown.
  return WaitUntil(
      [&] {
        if (GetForegroundWindow() == wnd) return true;
        SetForegroundWindow(wnd);
        // This inner wait sets the pace, which is why the outer step is 0: one request about every
        // 250 ms. The outer limit is tested only between rounds and can be passed by one such
        // wait.
        return WaitUntil([&] { return GetForegroundWindow() == wnd; }, 250);
      },
      timeoutMs, 0);
}

std::vector<unsigned> TLinuxProcess::FindByCommandLine(const std::string& needle) {
  const std::string wanted = Folded(needle);
  // Folded like the command lines it is searched in, or a capital letter or "/" in the switch
  // would never match.
  const std::string watcher = Folded(Utf16ToUtf8(kWatchSwitch));
  std::vector<unsigned> found;
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileW(L"Z:\\proc\\*", &data));
  if (!find) return found;
  do {
    const std::wstring name = data.cFileName;
    // Only the all-digit entries of /proc are processes; the test also keeps stoul from throwing
    // on names such as "self".
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      continue;
    const unsigned pid = static_cast<unsigned>(std::stoul(name));
    // A process that ended since it was listed reads as an empty command line and so does not
    // match a non-empty needle.
    const std::string commandLine = Folded(ReadWholeFile(ProcFolder(pid) + L"cmdline"));
    // Glintbox's watcher runs the same program file.
    if (commandLine.find(wanted) != std::string::npos &&
        commandLine.find(watcher) == std::string::npos)
      found.push_back(pid);
  } while (FindNextFileW(find.Get(), &data));
  return found;
}

std::optional<uint64_t> TLinuxProcess::StatusKb(const std::string& field) const {
  const std::string status = ReadWholeFile(ProcFolder(FPid) + L"status");
  // The line break and colon tie the match to a whole field name at the start of a line.
  const size_t at = status.find("\n" + field + ":");
  if (at == std::string::npos) return std::nullopt;
  // Skips the line break, the name and the colon: 5 + 2 = 7 characters for "VmRSS". stoull then
  // passes over the blanks and stops before " kB", so "VmRSS:   5120 kB" gives 5120.
  return std::stoull(status.substr(at + field.size() + 2));
}

std::optional<size_t> TLinuxProcess::OpenFiles() const {
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileW((ProcFolder(FPid) + L"fd\\*").c_str(), &data));
  if (!find) return std::nullopt;
  size_t count = 0;
  do {
    if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0) ++count;
  } while (FindNextFileW(find.Get(), &data));
  return count;
}

TGlintbox::TGlintbox(const std::wstring& exe, const std::wstring& tempFolder) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  standin::TJobProcess child = standin::StartInJob(
      exe, L"", standin::EnvironmentWithTemp(tempFolder), si, false, 0, Utf16ToUtf8(exe));
  FJob = std::move(child.Job);
  FProcess = std::move(child.Process);
  FPid = child.Pid;
}

TGlintbox::~TGlintbox() {
  // Ending the job ends every process in it. Termination is asynchronous, so the wait lets the
  // program be gone before the handles close and the test goes on.
  TerminateJobObject(FJob.Get(), 1);
  WaitForSingleObject(FProcess.Get(), 5000);
}

HWND TGlintbox::MainWindow() const {
  for (HWND wnd : TopLevelWindows(FPid))
    if (ClassOf(wnd) == kMainWindowClass && IsWindowVisible(wnd)) return wnd;
  return nullptr;
}

HWND TGlintbox::TopLevelWindow(const std::wstring& className) const {
  for (HWND wnd : TopLevelWindows(FPid))
    if (ClassOf(wnd) == className) return wnd;
  return nullptr;
}

HWND TGlintbox::WaitForMainWindow(DWORD timeoutMs) const {
  HWND found = nullptr;
  // The lambda stores each lookup in found, so after a timeout the result is the last one, null.
  WaitUntil([&] { return (found = MainWindow()) != nullptr; }, timeoutMs);
  return found;
}

std::vector<HWND> TGlintbox::Dialogs() const {
  std::vector<HWND> found;
  for (HWND wnd : TopLevelWindows(FPid))
    if (ClassOf(wnd) == L"#32770" && IsWindowVisible(wnd)) found.push_back(wnd);
  return found;
}

bool TGlintbox::WaitForExit(DWORD timeoutMs) {
  return WaitForSingleObject(FProcess.Get(), timeoutMs) == WAIT_OBJECT_0;
}

// A process handle is signalled once the process has ended, so a wait of 0 ms that times out means
// it still runs.
bool TGlintbox::Running() const { return WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT; }

// Gives STILL_ACTIVE (259) while the process runs; ask Running first, as Describe does.
DWORD TGlintbox::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(FProcess.Get(), &code);
  return code;
}

bool TGlintbox::WaitForCaption(const std::wstring& text, DWORD timeoutMs) const {
  // The main window is looked up in each round, so the wait may start before it exists or span its
  // replacement.
  return WaitUntil([&] { return CaptionOf(MainWindow()) == text; }, timeoutMs);
}

// One remote block holds the TCITEMW and, right behind it, room for 512 characters. The structure
// is written there, the control fills in the text in its own process, and the text is read back.
std::wstring TGlintbox::TabCaption(HWND tabControl, int index) const {
  constexpr int kChars = 512;
  TRemoteMemory remote(FProcess.Get(), sizeof(TCITEMW) + kChars * sizeof(wchar_t));
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  // Must be the remote address, because the control follows this pointer in its own process.
  item.pszText = reinterpret_cast<wchar_t*>(remote.Get() + sizeof(TCITEMW));
  item.cchTextMax = kChars;
  remote.Write(remote.Get(), &item, sizeof item);
  DWORD_PTR ok = 0;
  // Two failures are told apart from success: the message was not answered in time, or the answer
  // was FALSE, as for an index without a tab.
  if (!SendMessageTimeoutW(tabControl, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(remote.Get()),
                           SMTO_ABORTIFHUNG, 5000, &ok) ||
      !ok)
    throw std::runtime_error("the tab control did not answer TCM_GETITEMW");
  wchar_t text[kChars] = {};
  remote.Read(item.pszText, text, sizeof text);
  text[kChars - 1] = L'\0';
  return text;
}

int TGlintbox::ListViewRowCount(HWND listView) const {
  DWORD_PTR count = 0;
  if (!SendMessageTimeoutW(listView, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count))
    throw std::runtime_error("the list view did not answer LVM_GETITEMCOUNT");
  return static_cast<int>(count);
}

// Works like TabCaption, but the row travels in the message and the column in iSubItem. The reply
// is the text's length, with no separate sign of failure.
std::wstring TGlintbox::ListViewText(HWND listView, int row, int column) const {
  constexpr int kChars = 2048;
  TRemoteMemory remote(FProcess.Get(), sizeof(LVITEMW) + kChars * sizeof(wchar_t));
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = reinterpret_cast<wchar_t*>(remote.Get() + sizeof(LVITEMW));
  item.cchTextMax = kChars;
  remote.Write(remote.Get(), &item, sizeof item);
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(listView, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote.Get()),
                           SMTO_ABORTIFHUNG, 5000, &length))
    throw std::runtime_error("the list view did not answer LVM_GETITEMTEXTW");
  wchar_t text[kChars] = {};
  // Reads only the text and its terminator: a length of 5 takes 6 characters, 12 bytes. The cap
  // keeps a long text within both buffers.
  remote.Read(item.pszText, text, std::min<size_t>(length + 1, kChars) * sizeof(wchar_t));
  text[kChars - 1] = L'\0';
  return text;
}

std::optional<BYTE> TGlintbox::ButtonState(HWND toolBar, int commandId) const {
  DWORD_PTR state = 0;
  // The control answers -1 for a command it does not have; the reply arrives unsigned, hence the
  // cast before comparing.
  if (!SendMessageTimeoutW(toolBar, TB_GETSTATE, commandId, 0, SMTO_ABORTIFHUNG, 5000, &state) ||
      static_cast<LRESULT>(state) == -1)
    return std::nullopt;
  return static_cast<BYTE>(state);
}

// Looks at Running first, since a program that has ended has no windows to describe. Buttons are
// children of a box too, so their captions appear among its lines.
std::string TGlintbox::Describe() const {
  if (!Running()) return "the program has ended with exit code " + std::to_string(ExitCode());
  std::string text = "caption \"" + Utf16ToUtf8(CaptionOf(MainWindow())) + "\"";
  for (HWND box : Dialogs()) {
    text += "; message box \"" + Utf16ToUtf8(CaptionOf(box)) + "\":";
    for (HWND child : Children(box))
      if (const std::wstring line = ControlText(child); !line.empty())
        text += " \"" + Utf16ToUtf8(line) + "\"";
  }
  return text;
}

// A Win32 counter that is not reported stays or comes back as 0, which CheckFlat shows as "not
// reported" when both samples have it. Pass null for unixSide to leave the Linux figures empty.
TUsage TGlintbox::Usage(const TLinuxProcess* unixSide) const {
  TUsage u;
  PROCESS_MEMORY_COUNTERS_EX memory = {};
  // The size tells the API that the extended structure is meant, the one with PrivateUsage; the
  // cast below only satisfies the signature.
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(FProcess.Get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                           sizeof memory)) {
    u.WorkingSet = memory.WorkingSetSize;
    u.PrivateBytes = memory.PrivateUsage;
  }
  GetProcessHandleCount(FProcess.Get(), &u.Handles);
  u.GdiObjects = GetGuiResources(FProcess.Get(), GR_GDIOBJECTS);
  u.UserObjects = GetGuiResources(FProcess.Get(), GR_USEROBJECTS);
  u.TableHandles = HandlesInSystemTable(FPid);
  u.Windows = WindowCount(FPid);
  if (unixSide) {
    u.LinuxRssKb = unixSide->StatusKb("VmRSS");
    u.LinuxDataKb = unixSide->StatusKb("VmData");
    u.LinuxOpenFiles = unixSide->OpenFiles();
  }
  return u;
}

}  // namespace glint::e2e
