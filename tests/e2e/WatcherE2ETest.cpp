// Glintbox.exe and its watcher, watched from outside: a Lister plugin that never returns (from
// a call or from its window's paint) or whose thread faults takes Glintbox down, and Glintbox
// comes back where it was, without that plugin, says so in the red panel and follows the next
// highlight; a stack overflow never ends it; a crash loop ends in a message box; an end that
// the user asked for, or a TerminateProcess, is not undone.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/F_Main.h"
#include "watch/Watcher.h"
#include "e2e/E2EFixture.h"
#include "fixtures/wlx/Runaway.h"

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

class TWatcherProcess : public TEndToEnd {
 protected:
  // Wine's desktop process ends soon after the last window of other processes goes, which
  // is how each of these tests ends; a window of ours keeps it, so that the next test's
  // programs do not start while it shuts down.
  static void SetUpTestSuite() {
    gKeepDesktop = CreateWindowExW(0, L"STATIC", L"keeps the desktop", WS_POPUP, 0, 0, 1, 1,
                                   nullptr, nullptr, nullptr, nullptr);
  }
  static void TearDownTestSuite() { DestroyWindow(gKeepDesktop); }

  void SetUp() override {
    FPlugins = Utf8ToUtf16(GLINTBOX_TEST_PLUGINS);
    FHost = &StartHost(Utf16ToUtf8(PictureFile(L"solid.png")));
    FApp = &StartGlintbox();
    FExe = FSandbox.Base() + FAppFolder + L"\\Glintbox.exe";
    ASSERT_TRUE(FApp->WaitForCaption(CaptionFor(L"solid.png"), 10000)) << FApp->Describe();
    FMain = FApp->MainWindow();
    FPid = FApp->Pid();
    // The watcher starts at the first pass of the polling loop.
    ASSERT_TRUE(WaitUntil([&] { return ProcessesOfCopy().size() == 2; }, 5000))
        << ProcessesOfCopy().size() << " processes of the copy";
  }

  // Nothing of the copy outlives the test: its folder goes next.
  void TearDown() override {
    FGlintbox.reset();
    for (DWORD pid : ProcessesOfCopy()) {
      const TKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
      if (!process) continue;
      TerminateProcess(process.Get(), 1);
      WaitForSingleObject(process.Get(), 5000);
    }
  }

  // The processes running this test's copy of Glintbox.exe: Glintbox and its watcher.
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

  // A file for the plugin, whose name tells it what to do.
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

  // The restarted Glintbox names the plugin and the file that hung, and follows the next
  // highlight, a file that the plugin would have taken, without it.
  void ExpectHangSaidAndFollowingWithout(HWND back, const std::wstring& plugin,
                                         const std::wstring& file) {
    const std::wstring text = RedPanelText(back);
    EXPECT_NE(text.find(L"stopped responding"), std::wstring::npos) << Utf16ToUtf8(text);
    EXPECT_NE(text.find(plugin), std::wstring::npos) << Utf16ToUtf8(text);
    EXPECT_NE(text.find(file), std::wstring::npos) << Utf16ToUtf8(text);

    Highlight(*FHost, Utf16ToUtf8(PluginFile("after.txt")));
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

TEST_F(TWatcherProcess, APluginThatNeverReturnsIsEndedAndGlintboxComesBackWhereItWas) {
  const RECT place{120, 90, 120 + 720, 90 + 520};
  ASSERT_TRUE(SetWindowPos(FMain, nullptr, place.left, place.top, place.right - place.left,
                           place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE));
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
  RECT now;
  GetWindowRect(back.Window, &now);
  EXPECT_TRUE(EqualRect(&now, &place))
      << now.left << "," << now.top << " " << now.right << "," << now.bottom;

  ExpectHangSaidAndFollowingWithout(back.Window, L"\"Runaway.wlx\"",
                                    L"notes-" kRunawayHang L".txt");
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

}  // namespace
}  // namespace glint::e2e
