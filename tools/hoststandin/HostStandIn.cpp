// HostStandIn: plays a running ZTreeWin instance for Glintbox's tests and demo.
//
// At start it creates a working folder "ZTMP<pid>[_n]" directly inside its temporary
// folder (GetTempPathW: TMP/TEMP decide), writes "ztw.pid" there (its process id in hex
// digits and nothing else), opens a top-level window whose handle goes into every
// pamphlet's HWnd, writes "zbar.dat" beside its own executable (Sequence 1, BlockSize 3,
// empty strings), and prints one line:
//   ready<TAB>pid=<hex><TAB>hwnd=0x<8 hex><TAB>sequence=<n><TAB>sentinel=<path><TAB>folder=<path>
// It removes the working folder when it ends: on "quit", at the end of standard input,
// when its window is closed, or on Ctrl+C. zbar.dat stays, as a real host leaves it.
// Killed from outside, it leaves its working folder behind like a crashed host.
//
// Options:
//   /NoZB           keep no zbar.dat at all (a host started without "/ZB")
//   /PidHex:<hex>   write these bytes into ztw.pid instead of the pid ("/PidHex:" = empty)
//   /Folder:<name>  name of the working folder inside the temporary folder
//   /Script:<file>  take the orders from this UTF-8 file instead of standard input; at
//                   its end the host keeps running until it is closed or told "quit"
//   /Title:<text>   the window's caption
//
// Orders, one a line (UTF-8), the first word in any case; each is answered with one line
// ending in CR LF, "ok ..." or "error <reason>". Blank lines and "#" comments get none.
// zbar.dat is always rewritten in place (the reader holds it open and denies deletion).
//   highlight <path>     ThisPath := path, Command cleared, new Sequence   -> ok <Sequence>
//   command <c>          Command := "^", CommandChar := c, new Sequence    -> ok <Sequence>
//   set <field> <value>  one field, rewritten at once, Sequence unchanged  -> ok <Sequence>
//                        fields: sequence hwnd blocksize revision (decimal or 0x hex),
//                        handshake screenstatus command commandchar page stats (one ASCII
//                        character or 0xHH), block (hex bytes: the BlockSize - 3 bytes),
//                        thispath otherpath entryline (the rest of the line as it stands)
//   bump                 new Sequence, same fields                         -> ok <Sequence>
//   write                the same pamphlet again                           -> ok <Sequence>
//   broken checksum | closing | cut <length> | blocksize2
//                        new Sequence, written once with that fault        -> ok <Sequence>
//   raw <hex bytes>      zbar.dat's whole content, fields unchanged        -> ok
//   pidfile <hex bytes>  ztw.pid's whole content                           -> ok
//   info                 -> ok<TAB>pid=...  (the fields of the ready line)
//   pause <ms>           wait, then answer (for scripted walks)            -> ok
//   quit                 answer, remove the working folder, end            -> ok
// A new Sequence is the last one plus 1, skipping 65535.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hoststandin/HostOrders.h"
#include "hoststandin/StandInDriver.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "platform/Handles.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

constexpr UINT WM_APP_ORDER = WM_APP + 1;
constexpr wchar_t kClassName[] = L"GlintHostStandIn";

constexpr char kUsage[] =
    "usage: HostStandIn [/NoZB] [/PidHex:<hex>] [/Folder:<name>] [/Script:<file>] "
    "[/Title:<text>]\r\n"
    "orders: highlight <path> | command <c> | set <field> <value> | bump | write |\r\n"
    "        broken checksum|closing|cut <n>|blocksize2 | raw <hex> | pidfile <hex> |\r\n"
    "        info | pause <ms> | quit\r\n";

struct TOptions {
  bool KeepsSentinel = true;
  std::optional<std::vector<uint8_t>> PidBytes;
  std::wstring Folder;
  std::wstring Script;
  std::wstring Title = L"ZTreeWin host stand-in";
  bool Help = false;
};

// Answers go to standard output, one line each; nothing is buffered.
void WriteLine(HANDLE out, const std::string& line) {
  const std::string text = line + "\r\n";
  DWORD mode, done;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = Utf8ToUtf16(text);
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
  } else {
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  }
}

bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
  return s.size() >= prefix.size() &&
         CompareStringOrdinal(s.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

TOptions ParseOptions() {
  TOptions o;
  int argc = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &argc),
                                                     &LocalFree);
  for (int i = 1; argv && i < argc; ++i) {
    const std::wstring a = argv.get()[i];
    auto value = [&](const wchar_t* name) { return a.substr(std::wcslen(name)); };
    if (a == L"/?" || SameFileName(a, L"/Help"))
      o.Help = true;
    else if (SameFileName(a, L"/NoZB"))
      o.KeepsSentinel = false;
    else if (StartsWithNoCase(a, L"/PidHex:"))
      o.PidBytes = ParseHexBytes(Utf16ToUtf8(value(L"/PidHex:")));
    else if (StartsWithNoCase(a, L"/Folder:"))
      o.Folder = value(L"/Folder:");
    else if (StartsWithNoCase(a, L"/Script:"))
      o.Script = value(L"/Script:");
    else if (StartsWithNoCase(a, L"/Title:"))
      o.Title = value(L"/Title:");
    else
      throw std::invalid_argument("unknown option " + Utf16ToUtf8(a));
  }
  return o;
}

// Where the orders come from: standard input, or the lines of a script read at start.
class TLineSource {
 public:
  virtual ~TLineSource() = default;
  virtual std::optional<std::string> Next() = 0;
  virtual bool EndsHost() const = 0;  // whether running out of lines ends the host
};

class TStdinLines : public TLineSource {
 public:
  std::optional<std::string> Next() override {
    for (;;) {
      const size_t lf = FBuffer.find('\n');
      if (lf != std::string::npos) {
        std::string line = FBuffer.substr(0, lf);
        FBuffer.erase(0, lf + 1);
        return line;
      }
      if (FEnded) {
        if (FBuffer.empty()) return std::nullopt;
        return std::exchange(FBuffer, std::string());
      }
      FEnded = !Fill();
    }
  }
  bool EndsHost() const override { return true; }

 private:
  bool Fill() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode, got = 0;
    if (GetConsoleMode(in, &mode)) {
      wchar_t wide[512];
      if (!ReadConsoleW(in, wide, 512, &got, nullptr) || got == 0) return false;
      // Ctrl+Z on a line of its own ends console input, as it does for other tools.
      if (got >= 1 && wide[0] == 0x1A) return false;
      FBuffer += Utf16ToUtf8(std::wstring_view(wide, got));
      return true;
    }
    char bytes[4096];
    if (!ReadFile(in, bytes, sizeof bytes, &got, nullptr) || got == 0) return false;
    FBuffer.append(bytes, got);
    return true;
  }

  std::string FBuffer;
  bool FEnded = false;
};

class TScriptLines : public TLineSource {
 public:
  explicit TScriptLines(const std::wstring& fileName) {
    TFileStream file(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    std::string text;
    char chunk[4096];
    while (const size_t got = file.Read(chunk, sizeof chunk)) text.append(chunk, got);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    size_t start = 0;
    while (start < text.size()) {
      size_t lf = text.find('\n', start);
      if (lf == std::string::npos) lf = text.size();
      FLines.push_back(text.substr(start, lf - start));
      start = lf + 1;
    }
  }
  std::optional<std::string> Next() override {
    if (FNext >= FLines.size()) return std::nullopt;
    return FLines[FNext++];
  }
  bool EndsHost() const override { return false; }

 private:
  std::vector<std::string> FLines;
  size_t FNext = 0;
};

// Rewrites a file in place: a reader may hold it open (sharing read and write but not
// deletion), so it is never deleted or replaced. The end is set only when the file
// shrinks: Wine sets an end at or beyond the size by writing a byte past it and cutting
// it off again, so a reader could see a file one byte longer for a moment.
void RewriteInPlace(const std::wstring& fileName, const std::vector<uint8_t>& bytes) {
  TFileStream file(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  const bool shrinks = file.Size() > static_cast<int64_t>(bytes.size());
  if (file.Write(bytes.data(), bytes.size()) != bytes.size() ||
      (shrinks && !SetEndOfFile(file.Handle())))
    RaiseLastOSError();
}

struct TOrderJob {
  std::string Line;
  std::optional<TOrderResult> Result;
};

class THostWindow {
 public:
  explicit THostWindow(const TOptions& options) : FOptions(options) {}

  // Window, working folder, ztw.pid and zbar.dat; raises when any of them fails.
  void Start() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &THostWindow::WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    FWindow =
        CreateWindowExW(0, kClassName, FOptions.Title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 640, 200, nullptr, nullptr, wc.hInstance, this);
    if (!FWindow) RaiseLastOSError();
    // Window handles carry 32 significant bits, which is what HWnd holds.
    FOrders = std::make_unique<THostOrders>(
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(FWindow)), FOptions.KeepsSentinel);

    const std::wstring pidHex = PidHex();
    CreateWorkingFolder(pidHex);
    RewriteInPlace(FFolder + L"\\ztw.pid",
                   FOptions.PidBytes.value_or(std::vector<uint8_t>(pidHex.begin(), pidHex.end())));
    if (FOptions.KeepsSentinel) {
      FSentinel = ExtractFilePath(ApplicationExeName()) + L"zbar.dat";
      RewriteInPlace(FSentinel, FOrders->Pamphlet());
    }
    FOrders->SetInfo(Utf16ToUtf8(pidHex), Utf16ToUtf8(FSentinel), Utf16ToUtf8(FFolder));
    ShowWindow(FWindow, SW_SHOWNOACTIVATE);
    UpdateWindow(FWindow);
  }

  void RemoveWorkingFolder() {
    if (!FFolder.empty() && standin::RemoveTree(FFolder)) FFolder.clear();
  }

  HWND Window() const { return FWindow; }
  std::string ReadyLine() const { return FOrders->InfoLine("ready"); }

 private:
  static std::wstring PidHex() {
    wchar_t text[16];
    std::swprintf(text, 16, L"%lX", static_cast<unsigned long>(GetCurrentProcessId()));
    return text;
  }

  void CreateWorkingFolder(const std::wstring& pidHex) {
    const std::wstring temp = GetTempDirectory();
    if (temp.empty()) RaiseLastOSError();
    if (!FOptions.Folder.empty()) {
      if (!CreateDirectoryW((temp + FOptions.Folder).c_str(), nullptr)) RaiseLastOSError();
      FFolder = temp + FOptions.Folder;
      return;
    }
    // A killed host leaves its folder behind, and pids are reused: count on.
    for (int n = 0;; ++n) {
      const std::wstring path =
          temp + L"ZTMP" + pidHex + (n ? L"_" + std::to_wstring(n) : std::wstring());
      if (CreateDirectoryW(path.c_str(), nullptr)) {
        FFolder = path;
        return;
      }
      if (GetLastError() != ERROR_ALREADY_EXISTS || n > 1000) RaiseLastOSError();
    }
  }

  void ExecuteOrder(TOrderJob& job) {
    job.Result = FOrders->Execute(job.Line);
    if (!job.Result) return;
    TOrderResult& r = *job.Result;
    try {
      if (r.Sentinel) RewriteInPlace(FSentinel, *r.Sentinel);
      if (r.PidFile) RewriteInPlace(FFolder + L"\\ztw.pid", *r.PidFile);
    } catch (const Exception& e) {
      r.Answer = "error " + Utf16ToUtf8(e.Message());
    }
    InvalidateRect(FWindow, nullptr, TRUE);
  }

  void Paint(HDC dc) {
    const TPamphletFields& f = FOrders->Fields();
    std::wstring text = L"ZTreeWin host stand-in, pid " + PidHex() + L"\nSequence: " +
                        std::to_wstring(f.Sequence) + L"\nThisPath: " + Utf8ToUtf16(f.ThisPath);
    if (f.Command == '^') text += L"\nCommand: ^" + std::wstring(1, wchar_t(f.CommandChar));
    text += FSentinel.empty() ? L"\nNo zbar.dat (/NoZB)" : L"\nSentinel: " + FSentinel;
    text += L"\nWorking folder: " + FFolder;
    RECT rc;
    GetClientRect(FWindow, &rc);
    InflateRect(&rc, -8, -8);
    const HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc,
              DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
  }

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* self = static_cast<THostWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<THostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    try {
      switch (msg) {
        case WM_APP_ORDER:
          if (!self || !self->FOrders) return 0;
          self->ExecuteOrder(*reinterpret_cast<TOrderJob*>(lp));
          return 1;
        case WM_PAINT: {
          PAINTSTRUCT ps;
          const HDC dc = BeginPaint(hwnd, &ps);
          if (self && self->FOrders) self->Paint(dc);
          EndPaint(hwnd, &ps);
          return 0;
        }
        case WM_DESTROY:
          PostQuitMessage(0);
          return 0;
        case WM_NCDESTROY:
          SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
          break;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "HostStandIn: %s\n", e.what());
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  const TOptions& FOptions;
  HWND FWindow = nullptr;
  std::unique_ptr<THostOrders> FOrders;
  std::wstring FFolder;
  std::wstring FSentinel;
};

struct TOrderThread {
  HWND Window;
  TLineSource* Source;
};

// Reads the orders and hands each to the window thread, which owns all the state; a pause
// sleeps here, so the window stays responsive.
DWORD WINAPI RunOrders(void* param) {
  const auto& t = *static_cast<TOrderThread*>(param);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (std::optional<std::string> line = t.Source->Next()) {
    TOrderJob job{std::move(*line), std::nullopt};
    if (!SendMessageW(t.Window, WM_APP_ORDER, 0, reinterpret_cast<LPARAM>(&job))) return 0;
    if (!job.Result) continue;
    if (job.Result->PauseMs) Sleep(job.Result->PauseMs);
    WriteLine(out, job.Result->Answer);
    if (job.Result->Quit) {
      PostMessageW(t.Window, WM_CLOSE, 0, 0);
      return 0;
    }
  }
  if (t.Source->EndsHost()) PostMessageW(t.Window, WM_CLOSE, 0, 0);
  return 0;
}

HWND gWindow = nullptr;
HANDLE gFinished = nullptr;

// Ctrl+C or a closed console: end as after "quit", and give the folder time to go.
BOOL WINAPI OnConsoleControl(DWORD) {
  if (!gWindow) return FALSE;
  PostMessageW(gWindow, WM_CLOSE, 0, 0);
  WaitForSingleObject(gFinished, 5000);
  return TRUE;
}

int Run() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  TOptions options;
  std::unique_ptr<TLineSource> source;
  try {
    options = ParseOptions();
    if (options.Help) {
      WriteLine(out, std::string(kUsage, sizeof kUsage - 3));
      return 0;
    }
    if (options.Script.empty())
      source = std::make_unique<TStdinLines>();
    else
      source = std::make_unique<TScriptLines>(options.Script);
  } catch (const Exception& e) {
    std::fprintf(stderr, "HostStandIn: %s\n%s", Utf16ToUtf8(e.Message()).c_str(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "HostStandIn: %s\n%s", e.what(), kUsage);
    return 2;
  }

  THostWindow host(options);
  try {
    host.Start();
  } catch (const Exception& e) {
    host.RemoveWorkingFolder();
    std::fprintf(stderr, "HostStandIn: %s\n", Utf16ToUtf8(e.Message()).c_str());
    return 2;
  }
  WriteLine(out, host.ReadyLine());

  TKernelHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  gFinished = finished.Get();
  gWindow = host.Window();
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);

  TOrderThread orders{host.Window(), source.get()};
  TKernelHandle thread(CreateThread(nullptr, 0, &RunOrders, &orders, 0, nullptr));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  host.RemoveWorkingFolder();
  SetEvent(finished.Get());
  // The order thread may still be blocked reading standard input; the process ends it.
  ExitProcess(0);
}

}  // namespace
}  // namespace glint

int main() { return glint::Run(); }
