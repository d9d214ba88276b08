// Glintbox.exe and its watcher, watched from outside: a Lister plugin that never returns (from
// a call or from its window's paint) or whose thread faults takes Glintbox down, and Glintbox
// comes back where it was, without that plugin, says so in the red panel and follows the next
// highlight; a stack overflow never ends it; a crash loop ends in a message box; an end that
// the user asked for, or a TerminateProcess, is not undone. The watcher sees the viewer of the
// file highlighted as Glintbox starts, the calls that give a viewer the focus or unload it,
// and puts each incident down to the viewer whose code it was. Tests that wait for hangs run
// several Glintboxes side by side. A codec that ends Glintbox as it decodes is put down to that
// codec, which the Glintbox started again leaves out for files of that kind.
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Scintilla.h"
#include "app/F_Main.h"
#include "e2e/E2EFixture.h"
#include "fixtures/codec/CodecFixture.h"
#include "fixtures/preview/PreviewFixtureClasses.h"
#include "fixtures/wlx/Runaway.h"
#include "preview/FixtureRegistration.h"
#include "watch/Watcher.h"

namespace glint::e2e {
namespace {

constexpr wchar_t kPluginDialogTitle[] = L"Select lister plugin";
// The file name box of the explorer-style open dialog (cmb13).
constexpr int kFileNameBox = 0x47C;
// Under Wine a process whose parent ends while it is still being started may wait a long time
// before its program begins: the tests that end Glintbox early give its watcher time to start.
constexpr DWORD kWatcherStartMs = 2000;
constexpr DWORD kWatcherGoneMs = 10000;

std::wstring PictureFile(const wchar_t* name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + name;
}

HWND gKeepDesktop = nullptr;

// The dwFlags of the STARTUPINFO that process pid was started with, read from its process
// parameters (RTL_USER_PROCESS_PARAMETERS, whose WindowFlags lie at 0xA4 on x64); nothing
// when they cannot be read.
std::optional<DWORD> StartupFlags(DWORD pid) {
  const TKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  PROCESS_BASIC_INFORMATION basic{};
  if (!process || NtQueryInformationProcess(process.Get(), ProcessBasicInformation, &basic,
                                            sizeof basic, nullptr) != 0)
    return std::nullopt;
  const auto* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
  const char* parameters = nullptr;
  DWORD flags = 0;
  if (!ReadProcessMemory(process.Get(), peb + offsetof(PEB, ProcessParameters), &parameters,
                         sizeof parameters, nullptr) ||
      !ReadProcessMemory(process.Get(), parameters + 0xA4, &flags, sizeof flags, nullptr))
    return std::nullopt;
  return flags;
}

struct TTopWindow {
  HWND Window;
  DWORD Pid;
};

std::vector<TTopWindow> VisibleTopWindows(const wchar_t* className) {
  struct TSearch {
    const wchar_t* ClassName;
    std::vector<TTopWindow> Found;
  } search{className, {}};
  EnumWindows(
      [](HWND wnd, LPARAM param) {
        auto& s = *reinterpret_cast<TSearch*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(wnd, &pid);
        if (IsWindowVisible(wnd) && ClassOf(wnd) == s.ClassName) s.Found.push_back({wnd, pid});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Wine's desktop process ends soon after the last window of other processes goes, which is
// how each of these tests ends; a window of ours keeps it, so that the next test's programs
// do not start while it shuts down.
class TWatcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gKeepDesktop = CreateWindowExW(0, L"STATIC", L"keeps the desktop", WS_POPUP, 0, 0, 1, 1,
                                   nullptr, nullptr, nullptr, nullptr);
  }
  static void TearDownTestSuite() { DestroyWindow(gKeepDesktop); }
};

// One Glintbox of its own beside a host stand-in of its own, and its watcher: several run
// side by side, so that their hangs are waited for once. Make each and start it before the
// next is made: the stand-in keeps its output in the temporary folder of the moment, which is
// the newest sandbox's.
class TWatchedCopy : public TGlintboxWorld {
 public:
  TWatchedCopy() : FPlugins(Utf8ToUtf16(GLINTBOX_TEST_PLUGINS)) {}

  // Nothing of the copy outlives it: its folder goes next.
  ~TWatchedCopy() {
    FGlintbox.reset();
    for (DWORD pid : ProcessesOfCopy()) {
      const TKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
      if (!process) continue;
      TerminateProcess(process.Get(), 1);
      WaitForSingleObject(process.Get(), 5000);
    }
  }

  // The host highlights first, then Glintbox starts.
  void Start(const std::wstring& first) {
    FHost = &StartHost(Utf16ToUtf8(first));
    FApp = &StartGlintbox();
    FPid = FApp->Pid();
    FExe = FSandbox.Base() + FAppFolder + L"\\Glintbox.exe";
  }

  // Start, and wait until Glintbox shows first and its watcher runs.
  void StartShowing(const std::wstring& first) {
    Start(first);
    ASSERT_TRUE(FApp->WaitForCaption(CaptionFor(ExtractFileName(first)), 10000))
        << FApp->Describe();
    FMain = FApp->MainWindow();
    ASSERT_TRUE(WaitUntil([&] { return ProcessesOfCopy().size() == 2; }, 5000))
        << ProcessesOfCopy().size() << " processes of the copy";
  }

  void Show(const std::wstring& path) { Highlight(*FHost, Utf16ToUtf8(path)); }

  // The processes running this copy of Glintbox.exe: Glintbox and its watcher.
  std::vector<DWORD> ProcessesOfCopy() const {
    std::vector<DWORD> found;
    const TFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
      const TKernelHandle process(
          OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
      wchar_t image[MAX_PATH * 2];
      DWORD length = static_cast<DWORD>(std::size(image));
      if (process && QueryFullProcessImageNameW(process.Get(), 0, image, &length) &&
          SameFileName(image, FExe))
        found.push_back(entry.th32ProcessID);
    }
    return found;
  }

  // The main window of a Glintbox of this copy other than the one that was, once it has one.
  TTopWindow WaitForRestarted(DWORD formerPid, DWORD timeoutMs) const {
    TTopWindow found{nullptr, 0};
    WaitUntil(
        [&] {
          const std::vector<DWORD> copies = ProcessesOfCopy();
          for (const TTopWindow& w : VisibleTopWindows(kMainWindowClass))
            if (w.Pid != formerPid && std::count(copies.begin(), copies.end(), w.Pid)) {
              found = w;
              return true;
            }
          return false;
        },
        timeoutMs, 50);
    return found;
  }

  // A message box or dialog of any process of this copy, titled title.
  HWND DialogOfCopy(const wchar_t* title) const {
    const std::vector<DWORD> copies = ProcessesOfCopy();
    for (const TTopWindow& w : VisibleTopWindows(L"#32770"))
      if (CaptionOf(w.Window) == title && std::count(copies.begin(), copies.end(), w.Pid))
        return w.Window;
    return nullptr;
  }

  // Ctrl+L in the main window, the library's path in the dialog, OK.
  void LoadPlugin(HWND main, const std::wstring& library) {
    ASSERT_TRUE(BringToFront(main));
    PressKeys({VK_CONTROL, 'L'});
    HWND dialog = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (dialog = DialogOfCopy(kPluginDialogTitle)) != nullptr; }, 10000))
        << "Ctrl+L opened no dialog";
    ASSERT_TRUE(WaitUntil([&] { return GetDlgItem(dialog, kFileNameBox) != nullptr; }, 5000));
    SendMessageW(GetDlgItem(dialog, kFileNameBox), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(library.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 10000)) << "the dialog stays";
  }

  // A copy of the runaway plugin in the sandbox, under a name of its own.
  std::wstring PluginCopy(const std::wstring& name) {
    const std::wstring copy = FSandbox.Base() + name;
    EXPECT_TRUE(CopyFileW((FPlugins + L"\\Runaway.wlx").c_str(), copy.c_str(), FALSE));
    return copy;
  }

  // An empty file in the sandbox, whose name tells a viewer what to do.
  std::wstring PluginFile(const std::string& name) {
    const std::wstring path = FSandbox.Base() + Utf8ToUtf16(name);
    const TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(file);
    return path;
  }

  // The text of the red panel once it shows, or empty.
  static std::wstring RedPanelText(HWND main) {
    const HWND panel = ChildById(main, idPnlError);
    if (!panel || !WaitUntil([&] { return IsWindowVisible(panel) != FALSE; }, 5000)) return {};
    return ControlText(panel);
  }

  // The red panel of the Glintbox that came back says each of what.
  static void ExpectSaid(HWND back, const std::vector<std::wstring>& what) {
    const std::wstring text = RedPanelText(back);
    for (const std::wstring& part : what)
      EXPECT_NE(text.find(part), std::wstring::npos)
          << "\"" << Utf16ToUtf8(part) << "\" not in \"" << Utf16ToUtf8(text) << "\"";
  }

  // The Glintbox that the watcher started in place of the first, once it shows, whose red
  // panel says each of what; no window when none came within timeoutMs.
  TTopWindow BackSaying(DWORD timeoutMs, const std::vector<std::wstring>& what) const {
    const TTopWindow back = WaitForRestarted(FPid, timeoutMs);
    EXPECT_TRUE(back.Window) << "no Glintbox came back; " << FApp->Describe();
    if (back.Window) ExpectSaid(back.Window, what);
    return back;
  }

  // The window takes no message now: the user-interface thread is stuck.
  static bool WaitUntilStuck(HWND main) {
    return WaitUntil(
        [&] {
          DWORD_PTR result = 0;
          return !SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 300, &result);
        },
        10000);
  }

  // The restarted Glintbox names the plugin and the file that hung, and follows the next
  // highlight, a file that the plugin would have taken, without it.
  void ExpectHangSaidAndFollowingWithout(HWND back, const std::wstring& plugin,
                                         const std::wstring& file) {
    ExpectSaid(back, {L"stopped responding", plugin, file});
    Show(PluginFile("after.txt"));
    EXPECT_TRUE(WaitUntil([&] { return CaptionOf(back) == CaptionFor(L"after.txt"); }, 5000));
    EXPECT_TRUE(VisibleTopWindows(L"GlintRunawayView").empty());
    EXPECT_TRUE(
        WaitUntil([&] { return !IsWindowVisible(ChildById(back, idPnlPluginParent)); }, 5000))
        << "the plugin's panel shows";
    EXPECT_EQ(ProcessesOfCopy().size(), 2u) << "Glintbox and one watcher";
  }

  std::wstring FPlugins;
  std::wstring FExe;
  standin::THostStandIn* FHost = nullptr;
  TGlintbox* FApp = nullptr;
  HWND FMain = nullptr;
  DWORD FPid = 0;
};

// The crashing codec, registered as a WIC decoder in this prefix's machine classes (where
// Wine's HKEY_CLASSES_ROOT reads) for the test, and removed after.
class TCrashingCodec {
 public:
  TCrashingCodec() {
    const std::wstring server = testing::TestFolder() + L"CodecFixture.dll";
    const std::string pattern = fixture::kCodecFixturePattern;
    const std::string mask(pattern.size(), '\xFF');
    SetText(ClassKey(), nullptr, fixture::kCodecFixtureName);
    SetText(ClassKey(), L"FriendlyName", fixture::kCodecFixtureName);
    SetText(ClassKey(), L"ContainerFormat", fixture::kCodecFixtureFormat);
    SetText(ClassKey(), L"FileExtensions", fixture::kCodecFixtureExtension);
    SetText(ClassKey() + L"\\InprocServer32", nullptr, server.c_str());
    SetText(ClassKey() + L"\\InprocServer32", L"ThreadingModel", L"Both");
    const std::wstring patterns = ClassKey() + L"\\Patterns\\0";
    Set(patterns, L"Position", REG_DWORD, DWORD{0});
    Set(patterns, L"Length", REG_DWORD, static_cast<DWORD>(pattern.size()));
    SetBytes(patterns, L"Pattern", pattern);
    SetBytes(patterns, L"Mask", mask);
    SetText(InstanceKey(), L"CLSID", fixture::kCodecFixtureClassId);
    SetText(InstanceKey(), L"FriendlyName", fixture::kCodecFixtureName);
  }
  ~TCrashingCodec() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, InstanceKey().c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey().c_str());
  }
  TCrashingCodec(const TCrashingCodec&) = delete;
  TCrashingCodec& operator=(const TCrashingCodec&) = delete;

 private:
  static std::wstring ClassKey() {
    return std::wstring(L"Software\\Classes\\CLSID\\") + fixture::kCodecFixtureClassId;
  }
  // The decoders' category.
  static std::wstring InstanceKey() {
    return std::wstring(
               L"Software\\Classes\\CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\") +
           fixture::kCodecFixtureClassId;
  }
  static void SetText(const std::wstring& key, const wchar_t* name, const wchar_t* value) {
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value,
                              static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  static void Set(const std::wstring& key, const wchar_t* name, DWORD type, DWORD value) {
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, type, &value, sizeof value),
              ERROR_SUCCESS);
  }
  static void SetBytes(const std::wstring& key, const wchar_t* name, const std::string& bytes) {
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_BINARY, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }
};

// The component's window in a main window, once there is one.
HWND EditorOf(HWND main) {
  const HWND viewer = ChildById(ChildById(main, idTbcPreview), idTxvText);
  return viewer ? FindWindowExW(viewer, nullptr, L"Scintilla", nullptr) : nullptr;
}

class TWatcherProcess : public TWatcherTest, public TWatchedCopy {
 protected:
  void SetUp() override { StartShowing(PictureFile(L"solid.png")); }
};

TEST_F(TWatcherProcess, APluginThatNeverReturnsIsEndedAndGlintboxComesBackWhereItWas) {
  const RECT place{120, 90, 120 + 720, 90 + 520};
  ASSERT_TRUE(SetWindowPos(FMain, nullptr, place.left, place.top, place.right - place.left,
                           place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE));
  // Where the window is is taken down once a second at most: a move in the last second
  // before a hang may be lost.
  Sleep(1500);
  const std::wstring plugin = PluginCopy(L"Runaway.wlx");
  LoadPlugin(FMain, plugin);
  Highlight(*FHost, Utf16ToUtf8(PluginFile("notes-" kRunawayHang ".txt")));
  ASSERT_TRUE(FApp->WaitForCaption(CaptionFor(L"notes-" kRunawayHang L".txt")));
  TStopwatch sinceHang;

  const TTopWindow back = WaitForRestarted(FPid, kHangMs + 15000);
  ASSERT_TRUE(back.Window) << "no Glintbox came back; " << FApp->Describe();
  E2E_FIGURE("Glintbox back %.0f ms after the plugin hung (limit %u ms)", sinceHang.ElapsedMs(),
             kHangMs);
  EXPECT_GE(sinceHang.ElapsedMs(), kHangMs - 500.0);
  EXPECT_TRUE(FApp->WaitForExit(1000)) << "the hung Glintbox is still there";
  EXPECT_EQ(FApp->ExitCode(), kHungExitCode) << "a log tells a hang by its exit code";
  RECT now;
  GetWindowRect(back.Window, &now);
  EXPECT_TRUE(EqualRect(&now, &place))
      << now.left << "," << now.top << " " << now.right << "," << now.bottom;

  ExpectHangSaidAndFollowingWithout(back.Window, L"\"Runaway.wlx\"",
                                    L"notes-" kRunawayHang L".txt");
}

// Our own text component whose first paint of a new text never returns (the runaway plugin
// declines the file and takes the component's window over): a hang of the text view, and the
// Glintbox that comes back shows that kind of file without colours, and goes on following.
TEST_F(TWatcherProcess, ATextComponentThatSpinsAtItsFirstPaintEndsInARestartWithoutColours) {
  LoadPlugin(FMain, PluginCopy(L"Runaway.wlx"));
  const std::wstring json = FSandbox.Base() + L"data-" kRunawaySpinTextPaint L".json";
  {
    const std::string text = "{\"name\": \"value\", \"list\": [1, 2, 3]}\n";
    const TFileHandle file(CreateFileW(json.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  }
  Show(json);
  ASSERT_TRUE(FApp->WaitForCaption(CaptionFor(ExtractFileName(json))));
  ASSERT_TRUE(WaitUntilStuck(FMain)) << "the component's paint returned";

  const TTopWindow back =
      BackSaying(kHangMs + 20000, {L"stopped responding in the text view",
                                   L"while it showed \"data-" kRunawaySpinTextPaint L".json\"",
                                   L"It was started again without colours for \".json\" files."});
  ASSERT_TRUE(back.Window);
  EXPECT_TRUE(FApp->WaitForExit(1000)) << "the hung Glintbox is still there";
  EXPECT_EQ(FApp->ExitCode(), kHungExitCode);

  // The file shows again, as plain text.
  HWND editor = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (HWND child : Children(back.Window))
          if (ClassOf(child) == kEditorClass) editor = child;
        return editor && IsWindowVisible(editor) && SendMessageW(editor, SCI_GETLENGTH, 0, 0) > 0;
      },
      10000))
      << "the text view does not show the file";
  const auto length = SendMessageW(editor, SCI_GETLENGTH, 0, 0);
  for (LRESULT at = 0; at < length; ++at)
    EXPECT_EQ(SendMessageW(editor, SCI_GETSTYLEAT, static_cast<WPARAM>(at), 0), 0)
        << "coloured at " << at;

  Show(PluginFile("after.txt"));
  EXPECT_TRUE(WaitUntil([&] { return CaptionOf(back.Window) == CaptionFor(L"after.txt"); }, 5000));
  EXPECT_EQ(ProcessesOfCopy().size(), 2u) << "Glintbox and one watcher";
}

// No call of ours is running while the window hangs: the message loop handed it its paint.
TEST_F(TWatcherProcess, APluginWindowThatNeverReturnsFromItsPaintIsAHangOfThatPlugin) {
  LoadPlugin(FMain, PluginCopy(L"Painter.wlx"));
  Highlight(*FHost, Utf16ToUtf8(PluginFile("notes-" kRunawayHangPaint ".txt")));
  ASSERT_TRUE(FApp->WaitForCaption(CaptionFor(L"notes-" kRunawayHangPaint L".txt")));

  const TTopWindow back = WaitForRestarted(FPid, kHangMs + 15000);
  ASSERT_TRUE(back.Window) << "no Glintbox came back; " << FApp->Describe();
  EXPECT_TRUE(FApp->WaitForExit(1000)) << "the hung Glintbox is still there";
  ExpectHangSaidAndFollowingWithout(back.Window, L"\"Painter.wlx\"",
                                    L"notes-" kRunawayHangPaint L".txt");
}

TEST_F(TWatcherProcess, ACrashOfThePluginsThreadIsACrashAndTheWindowStateAndToolWindowsComeBack) {
  PressKeys({VK_CONTROL, VK_SHIFT, 'S'});
  ASSERT_TRUE(WaitUntil(
      [&] {
        return FApp->TopLevelWindow(L"TfrmInfoSentinel") &&
               IsWindowVisible(FApp->TopLevelWindow(L"TfrmInfoSentinel"));
      },
      5000));
  ShowWindow(FMain, SW_MAXIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsZoomed(FMain) != FALSE; }, 5000));
  // Where the window is, and what is open, is taken down once a second at most.
  Sleep(1500);
  LoadPlugin(FMain, PluginCopy(L"Deep.wlx"));
  TStopwatch sinceCrash;
  Highlight(*FHost, Utf16ToUtf8(PluginFile(kRunawayThreadCrash ".txt")));

  const TTopWindow back = WaitForRestarted(FPid, 15000);
  ASSERT_TRUE(back.Window) << "no Glintbox came back; " << FApp->Describe();
  E2E_FIGURE("Glintbox back %.0f ms after the highlight that crashed it", sinceCrash.ElapsedMs());
  EXPECT_TRUE(WaitUntil([&] { return IsZoomed(back.Window) != FALSE; }, 5000));
  const std::wstring text = RedPanelText(back.Window);
  EXPECT_NE(text.find(L"crashed"), std::wstring::npos) << Utf16ToUtf8(text);
  EXPECT_NE(text.find(L"\"Deep.wlx\""), std::wstring::npos) << Utf16ToUtf8(text);
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const TTopWindow& w : VisibleTopWindows(L"TfrmInfoSentinel"))
          if (w.Pid == back.Pid) return true;
        return false;
      },
      5000))
      << "the Sentinel window is not open again";

  Highlight(*FHost, Utf16ToUtf8(PictureFile(L"solid.png")));
  EXPECT_TRUE(WaitUntil([&] { return CaptionOf(back.Window) == CaptionFor(L"solid.png"); }, 5000));
}

// A stack overflow inside the plugin: the fault guard around the call may stop it (Windows
// leaves room for that, and so does Wine as a rule), or the process dies of it and the
// watcher brings Glintbox back. Either way Glintbox names the plugin and goes on following.
TEST_F(TWatcherProcess, AStackOverflowNeverEndsGlintbox) {
  LoadPlugin(FMain, PluginCopy(L"Deep.wlx"));
  Highlight(*FHost, Utf16ToUtf8(PluginFile(kRunawayOverflow ".txt")));
  const auto panelSays = [](HWND window) {
    const HWND panel = ChildById(window, idPnlError);
    return panel && IsWindowVisible(panel) ? ControlText(panel) : std::wstring();
  };
  HWND main = nullptr;
  std::wstring said;
  ASSERT_TRUE(WaitUntil(
      [&] {
        said = FApp->Running() ? panelSays(FMain) : std::wstring();
        if (said.find(L"Stack overflow") != std::wstring::npos) {
          main = FMain;
          return true;
        }
        const TTopWindow back = WaitForRestarted(FPid, 0);
        if (!back.Window) return false;
        said = panelSays(back.Window);
        main = back.Window;
        return said.find(L"crashed") != std::wstring::npos;
      },
      15000))
      << "neither the error nor a Glintbox back; " << FApp->Describe();
  EXPECT_NE(said.find(L"Deep.wlx"), std::wstring::npos) << Utf16ToUtf8(said);
  Highlight(*FHost, Utf16ToUtf8(PictureFile(L"solid.png")));
  EXPECT_TRUE(WaitUntil([&] { return CaptionOf(main) == CaptionFor(L"solid.png"); }, 5000));
}

TEST_F(TWatcherProcess, ThreeCrashesWithinAMinuteEndInAMessageBox) {
  HWND main = FMain;
  DWORD pid = FPid;
  const wchar_t* plugins[] = {L"First.wlx", L"Second.wlx", L"Third.wlx"};
  for (int crash = 0; crash < 3; ++crash) {
    LoadPlugin(main, PluginCopy(plugins[crash]));
    Highlight(*FHost,
              Utf16ToUtf8(PluginFile(kRunawayThreadCrash "-" + std::to_string(crash) + ".txt")));
    if (crash == 2) break;
    const TTopWindow back = WaitForRestarted(pid, 15000);
    ASSERT_TRUE(back.Window) << "no Glintbox after crash " << crash + 1;
    main = back.Window;
    pid = back.Pid;
    ASSERT_TRUE(WaitUntil([&] { return !RedPanelText(main).empty(); }, 5000));
  }

  HWND box = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (box = DialogOfCopy(L"Glintbox")) != nullptr; }, 15000))
      << "no message box after three crashes";
  // The box is found as soon as it shows; its text may come a moment later.
  std::wstring said;
  WaitUntil(
      [&] {
        said.clear();
        for (HWND child : Children(box)) said += ControlText(child) + L"\n";
        return said.find(L"within a minute") != std::wstring::npos;
      },
      5000);
  EXPECT_NE(said.find(L"3 times within a minute"), std::wstring::npos) << Utf16ToUtf8(said);
  EXPECT_NE(said.find(L"\"Third.wlx\""), std::wstring::npos) << Utf16ToUtf8(said);
  EXPECT_EQ(ProcessesOfCopy().size(), 1u) << "only the watcher, with its box";
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOfCopy().empty(); }, 5000))
      << "the watcher stays after its box";
}

// A codec that ends Glintbox as it decodes a file, with no report that any handler could
// make (as a corrupt heap or a fail-fast ends it): the watcher puts it down to the codec on
// the decoding thread, and the Glintbox it starts again shows the file in our own viewer,
// names the codec, and stays up while that file, another of its kind and a picture of
// another kind are shown.
TEST_F(TWatcherProcess, ACodecThatEndsGlintboxIsLeftOutForFilesOfItsKind) {
  const TCrashingCodec codec;
  const std::string text =
      std::string(fixture::kCodecFixturePattern) + "\nnot a picture after all\n";
  const auto codecFile = [&](const std::string& name) {
    const std::wstring path = PluginFile(name);
    const TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    return path;
  };
  const std::wstring crash = codecFile("crash.gbcodec");
  const std::wstring again = codecFile("again.gbcodec");
  Show(crash);

  const TTopWindow back =
      BackSaying(20000, {L"crashed", L"in the codec \"Glintbox fixture codec that crashes\"",
                         L"while it decoded \"crash.gbcodec\"",
                         L"It was started again without that codec for \".gbcodec\" files."});
  ASSERT_TRUE(back.Window);
  EXPECT_TRUE(FApp->WaitForExit(1000)) << "the crashed Glintbox is still there";
  HWND editor = nullptr;
  EXPECT_TRUE(WaitUntil(
      [&] {
        return (editor = EditorOf(back.Window)) && IsWindowVisible(editor) &&
               ControlText(editor) == Utf8ToUtf16(text);
      },
      10000))
      << "the file is not shown as text";

  for (const std::wstring& next : {again, PictureFile(L"solid.png"), crash}) {
    Show(next);
    EXPECT_TRUE(WaitUntil(
        [&] { return CaptionOf(back.Window) == CaptionFor(ExtractFileName(next)); }, 5000))
        << Utf16ToUtf8(next);
  }
  Sleep(1500);
  EXPECT_EQ(ProcessesOfCopy().size(), 2u) << "Glintbox and one watcher";
  EXPECT_FALSE(WaitForRestarted(back.Pid, 0).Window) << "started yet again";
  EXPECT_FALSE(DialogOfCopy(L"Glintbox")) << "the watcher gave up";
}

// Closed by the user, or ended from outside as the Task Manager ends it: neither comes back,
// and the watcher goes too.
TEST_F(TWatcherProcess, AnEndThatWasAskedForIsNotUndone) {
  Sleep(kWatcherStartMs);
  PostMessageW(FMain, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(FApp->WaitForExit(5000));
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOfCopy().empty(); }, kWatcherGoneMs))
      << ProcessesOfCopy().size() << " processes left";
}

TEST_F(TWatcherProcess, ATerminatedGlintboxIsNotStartedAgain) {
  Sleep(kWatcherStartMs);
  ASSERT_TRUE(TerminateProcess(FApp->Process(), 1));
  ASSERT_TRUE(FApp->WaitForExit(5000));
  EXPECT_TRUE(WaitUntil([&] { return ProcessesOfCopy().empty(); }, kWatcherGoneMs))
      << ProcessesOfCopy().size() << " processes left";
  EXPECT_FALSE(WaitForRestarted(FPid, 1500).Window);
}

// The watcher shows no window: starting it sets no "working in background" pointer.
TEST_F(TWatcherProcess, TheWatcherStartsWithoutTheBusyPointer) {
  DWORD watcher = 0;
  for (DWORD pid : ProcessesOfCopy())
    if (pid != FPid) watcher = pid;
  ASSERT_NE(watcher, 0u);
  const std::optional<DWORD> flags = StartupFlags(watcher);
  ASSERT_TRUE(flags);
  EXPECT_TRUE(*flags & STARTF_FORCEOFFFEEDBACK) << std::hex << *flags;
}

using TWatcherSideBySide = TWatcherTest;

// ZTreeWin highlights the file before Glintbox starts: a handler that never returns from its
// Initialize, one that crashes in it (before Glintbox's first heartbeat), and one whose own
// thread faults after DoPreview, each take down the first Glintbox, which comes back without
// that handler for that kind of file, naming it by the name it is registered under.
TEST_F(TWatcherSideBySide, TheViewerOfTheFileHighlightedAtStartIsWatched) {
  TWatchedCopy hang;
  hang.Start(hang.PluginFile("first.gbhanginit"));
  TWatchedCopy early;
  early.Start(early.PluginFile("first.gbcrashinit"));
  TWatchedCopy crash;
  crash.Start(crash.PluginFile("first.gbthreadfault"));

  EXPECT_TRUE(early
                  .BackSaying(20000, {L"crashed (Access violation) in the preview handler "
                                      L"\"Glintbox fixture that crashes as it starts\"",
                                      L"while it showed \"first.gbcrashinit\""})
                  .Window);
  const TTopWindow crashBack = crash.BackSaying(
      20000, {L"crashed (Access violation) in the preview handler \"Glintbox fixture with a "
              L"faulting thread\"",
              L"while it showed \"first.gbthreadfault\"",
              L"It was started again without that handler for \".gbthreadfault\" files."});
  const TTopWindow hangBack = hang.BackSaying(
      kHangMs + 20000,
      {L"stopped responding in the preview handler \"Glintbox fixture that never starts\"",
       L"while it showed \"first.gbhanginit\"",
       L"It was started again without that handler for \".gbhanginit\" files."});
  ASSERT_TRUE(crashBack.Window && hangBack.Window);
  EXPECT_TRUE(hang.FApp->WaitForExit(1000)) << "the hung Glintbox is still there";
  EXPECT_EQ(hang.FApp->ExitCode(), kHungExitCode);

  // The files stay highlighted, and more of their kind come: shown by nothing now, and
  // neither Glintbox goes down again.
  const struct {
    TWatchedCopy& Copy;
    const TTopWindow& Back;
    const wchar_t* Next;
  } followers[] = {{hang, hangBack, L"second.gbhanginit"},
                   {crash, crashBack, L"second.gbthreadfault"}};
  for (const auto& f : followers) f.Copy.Show(f.Copy.PluginFile(Utf16ToUtf8(f.Next)));
  for (const auto& f : followers)
    EXPECT_TRUE(WaitUntil([&] { return CaptionOf(f.Back.Window) == CaptionFor(f.Next); }, 5000));
  Sleep(fixture::kThreadFaultDelayMs + 600);
  for (const auto& f : followers) {
    EXPECT_EQ(f.Copy.ProcessesOfCopy().size(), 2u) << "Glintbox and one watcher";
    EXPECT_FALSE(f.Copy.WaitForRestarted(f.Back.Pid, 0).Window) << "started yet again";
    EXPECT_FALSE(IsWindowVisible(ChildById(f.Back.Window, idPnlPluginParent)))
        << "a handler shows the file";
  }
}

// A crash outside any call of ours, and a hang in a window that no call of ours entered, are
// put down to the viewer whose code it was: a plugin's thread that raises an exception
// through the system after its load returned, and a plugin's timer that fires while a
// preview handler shows the next file over the plugin's hidden window.
TEST_F(TWatcherSideBySide, AnIncidentIsPutDownToTheViewerWhoseCodeItWas) {
  TWatchedCopy raising;
  raising.StartShowing(PictureFile(L"solid.png"));
  TWatchedCopy ticking;
  ticking.StartShowing(PictureFile(L"solid.png"));

  raising.LoadPlugin(raising.FMain, raising.PluginCopy(L"Raising.wlx"));
  raising.Show(raising.PluginFile("notes-" kRunawayRaiseThread ".txt"));

  ticking.LoadPlugin(ticking.FMain, ticking.PluginCopy(L"Ticking.wlx"));
  ticking.Show(ticking.PluginFile("notes-" kRunawayHangTimer ".txt"));
  ASSERT_TRUE(ticking.FApp->WaitForCaption(CaptionFor(L"notes-" kRunawayHangTimer L".txt")));
  ticking.Show(ticking.PluginFile("next.gbfile"));
  ASSERT_TRUE(ticking.FApp->WaitForCaption(CaptionFor(L"next.gbfile")));

  raising.BackSaying(20000, {L"crashed (exception E0475242) in the Lister plugin \"Raising.wlx\"",
                             L"while it showed \"notes-" kRunawayRaiseThread L".txt\"",
                             L"It was started again without the plugin."});
  const TTopWindow tickingBack = ticking.BackSaying(
      kHangMs + 20000, {L"stopped responding in the Lister plugin \"Ticking.wlx\"",
                        L"while it showed \"notes-" kRunawayHangTimer L".txt\"",
                        L"It was started again without the plugin."});
  ASSERT_TRUE(tickingBack.Window);
  // The innocent handler still shows its files.
  ticking.Show(ticking.PluginFile("later.gbfile"));
  EXPECT_TRUE(WaitUntil(
      [&] { return CaptionOf(tickingBack.Window) == CaptionFor(L"later.gbfile"); }, 5000));
  EXPECT_TRUE(WaitUntil(
      [&] { return IsWindowVisible(ChildById(tickingBack.Window, idPnlPluginParent)) != FALSE; },
      5000))
      << "the handler does not show the file";
}

// Calls that give a viewer the keys or let it go run its code as much as a load does: a
// plugin's window that never returns from WM_SETFOCUS as Glintbox, in front, shows it the
// file; a handler's SetFocus that never returns as ZTreeWin's "^Z" brings Glintbox to the
// front; a plugin's DllMain that never returns as Ctrl+L replaces the plugin.
TEST_F(TWatcherSideBySide, AHangAsAViewerGetsTheKeysOrIsUnloadedIsSeen) {
  TWatchedCopy pluginFocus;
  pluginFocus.StartShowing(PictureFile(L"solid.png"));
  TWatchedCopy handlerFocus;
  handlerFocus.StartShowing(PictureFile(L"solid.png"));
  TWatchedCopy unload;
  unload.StartShowing(PictureFile(L"solid.png"));

  // The handler's first SetFocus follows its DoPreview, at the first paint: that one returns.
  handlerFocus.Show(handlerFocus.PluginFile("first.gbhangfocus"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (HWND child : Children(handlerFocus.FMain))
          if (ClassOf(child) == fixture::kViewClassName) return true;
        return false;
      },
      10000))
      << "the handler never drew";

  pluginFocus.LoadPlugin(pluginFocus.FMain, pluginFocus.PluginCopy(L"Focused.wlx"));
  pluginFocus.Show(pluginFocus.PluginFile("notes-" kRunawayHangFocus ".txt"));
  ASSERT_TRUE(TWatchedCopy::WaitUntilStuck(pluginFocus.FMain)) << "the plugin got no focus";

  unload.LoadPlugin(unload.FMain, unload.PluginCopy(L"Unloading.wlx"));
  unload.Show(unload.PluginFile("notes-" kRunawayHangUnload ".txt"));
  ASSERT_TRUE(unload.FApp->WaitForCaption(CaptionFor(L"notes-" kRunawayHangUnload L".txt")));
  unload.LoadPlugin(unload.FMain, unload.PluginCopy(L"Other.wlx"));
  ASSERT_TRUE(TWatchedCopy::WaitUntilStuck(unload.FMain)) << "the plugin was unloaded";

  ASSERT_TRUE(BringToFront(handlerFocus.FHost->Info().Window));
  handlerFocus.FHost->OrderSequence("command Z");
  ASSERT_TRUE(TWatchedCopy::WaitUntilStuck(handlerFocus.FMain)) << "the handler got no focus";

  pluginFocus.BackSaying(kHangMs + 20000,
                         {L"stopped responding in the Lister plugin \"Focused.wlx\"",
                          L"while it showed \"notes-" kRunawayHangFocus L".txt\""});
  unload.BackSaying(kHangMs + 20000, {L"stopped responding in the Lister plugin \"Unloading.wlx\"",
                                      L"while it showed \"notes-" kRunawayHangUnload L".txt\""});
  handlerFocus.BackSaying(
      kHangMs + 20000,
      {L"stopped responding in the preview handler \"Glintbox fixture that keeps the focus\"",
       L"while it showed \"first.gbhangfocus\""});
}

}  // namespace
}  // namespace glint::e2e
