// The plugin host over fixture plugins: what each entry point receives, in which encoding,
// what the host makes of the results, and the plugin's real window.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/wlx/FixturePlugins.h"
#include "lister/WlxPluginWrapper.h"
#include "lister/WlxTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FaultGuard.h"
#include "platform/FileName.h"
#include "platform/Handles.h"
#include "platform/OSError.h"
#include "platform/Stream.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

using namespace wlxtest;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// A name in the Western code page (the test prefix's ANSI code page): "é" has a byte there,
// "Ж" has none and becomes "?".
const std::wstring kOddName = L"C:\\files\\caf\u00E9 \u0416.txt";
// The space after \xE9 ends the hex escape. Where a letter from a to f follows instead, the
// literal has to be split in two, as in the 8-bit names further down.
const std::string kOddNameAnsi = "C:\\files\\caf\xE9 ?.txt";
const std::wstring kIniFile = L"C:\\Programs\\Glintbox\\Glintbox.ini";

// Repeatable content for files and streams. Each byte is the low eight bits of (i * 131 + seed) >>
// 3: with seed 7 the first three are 0x00, 0x11 and 0x21, from 7, 138 and 269. Neighbouring bytes
// differ, so data taken from the wrong offset does not match the expected hex.
std::string Bytes(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

// The record ListSetDefaultParams should receive for an ini name of these ANSI bytes.
std::string ParamsLine(const std::string& iniAnsi) {
  // Value-initialisation sets the fields not assigned below to zero and leaves NULs after the
  // name. The whole record is compared as hex, so stray bytes behind the name in the host's record
  // would fail a test too.
  TListDefaultParamStruct expected{};
  expected.size = 272;
  expected.PluginInterfaceVersionHi = 1;
  // Copies no terminator and checks no length: the name must leave room for at least one of the
  // zero bytes already there.
  std::copy(iniAnsi.begin(), iniAnsi.end(), expected.DefaultIniName);
  return "ListSetDefaultParams " + HexBytes(&expected, sizeof expected);
}

// Holds the parent window and the log for one test. Both exist before the test body creates a
// wrapper, so a plugin finds the log's name in the environment. Wrappers are locals of the test
// body, so they are gone, with their plugin windows, before the parent window is destroyed.
class WlxPluginWrapperTest : public testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so the byte strings are not compared
  // under another code page.
  void SetUp() override { ASSERT_EQ(GetACP(), 1252u) << "the tests expect the Western code page"; }

  // Creates a wrapper and throws away the log lines written up to then, among them the
  // ListSetDefaultParams call made on creation. Unread lines from earlier steps go as well, so
  // read the log before calling this again.
  std::unique_ptr<TWlxPluginWrapper> Make(const std::wstring& plugin,
                                          const std::wstring& ini = kIniFile) {
    auto wrapper = std::make_unique<TWlxPluginWrapper>(FParent.Get(), FixturePath(plugin), ini);
    FLog.TakeNew();
    return wrapper;
  }

  TParentWindow FParent;
  TPluginLog FLog;
};

// Compares each slot of the method table with the address GetProcAddress reports for the same
// name, over plugins that export everything, the 8-bit forms, two functions or nothing.
TEST_F(WlxPluginWrapperTest, CreateBindsEachEntryPointByItsExportName) {
  struct TCase {
    const wchar_t* Plugin;
    std::vector<const char*> Exports;
  };
  // Index i here and in `slots` below must mean the same entry point, so a new one goes into both
  // lists at the same place.
  const std::vector<const char*> all = {"ListLoad",
                                        "ListLoadW",
                                        "ListLoadNext",
                                        "ListLoadNextW",
                                        "ListCloseWindow",
                                        "ListGetDetectString",
                                        "ListSearchText",
                                        "ListSearchTextW",
                                        "ListSearchDialog",
                                        "ListSendCommand",
                                        "ListPrint",
                                        "ListPrintW",
                                        "ListNotificationReceived",
                                        "ListSetDefaultParams",
                                        "ListGetPreviewBitmap",
                                        "ListGetPreviewBitmapW"};
  const TCase cases[] = {
      {L"Recorder.wlx", all},
      {L"RecorderAnsi.wlx",
       {"ListLoad", "ListLoadNext", "ListCloseWindow", "ListGetDetectString", "ListSearchText",
        "ListSearchDialog", "ListSendCommand", "ListPrint", "ListNotificationReceived",
        "ListSetDefaultParams", "ListGetPreviewBitmap"}},
      {L"RecorderNoClose.wlx", {"ListLoadW", "ListLoadNextW"}},
      {L"Empty.wlx", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "plugin " << Utf16ToUtf8(c.Plugin));
    TWlxPluginWrapper wrapper(FParent.Get(), FixturePath(c.Plugin), kIniFile);
    // Looks the module up by its base name without adding a reference. The handle is good only
    // while the wrapper of this round keeps the library loaded.
    const HMODULE module = GetModuleHandleW(c.Plugin);
    ASSERT_NE(module, nullptr);
    const TMethods& m = wrapper.Methods();
    // The entry points have different function types. Casting them to plain addresses lets one
    // array hold them all and compare them with GetProcAddress.
    auto slot = [](auto entry) { return reinterpret_cast<const void*>(entry); };
    // In the order of `all`.
    const void* slots[] = {slot(m.ListLoad),
                           slot(m.ListLoadW),
                           slot(m.ListLoadNext),
                           slot(m.ListLoadNextW),
                           slot(m.ListCloseWindow),
                           slot(m.ListGetDetectString),
                           slot(m.ListSearchText),
                           slot(m.ListSearchTextW),
                           slot(m.ListSearchDialog),
                           slot(m.ListSendCommand),
                           slot(m.ListPrint),
                           slot(m.ListPrintW),
                           slot(m.ListNotificationReceived),
                           slot(m.ListSetDefaultParams),
                           slot(m.ListGetPreviewBitmap),
                           slot(m.ListGetPreviewBitmapW)};
    for (size_t i = 0; i < all.size(); ++i) {
      const bool exported = std::find_if(c.Exports.begin(), c.Exports.end(), [&](const char* name) {
                              return std::string(name) == all[i];
                            }) != c.Exports.end();
      const void* address = reinterpret_cast<const void*>(GetProcAddress(module, all[i]));
      EXPECT_EQ(slots[i], exported ? address : nullptr) << all[i];
      // Checks the fixture itself: a plugin that exports more or less than its case lists would
      // make the comparison above prove something else.
      EXPECT_EQ(address != nullptr, exported) << all[i];
    }
    EXPECT_EQ(wrapper.Filename(), FixturePath(c.Plugin));
    EXPECT_EQ(wrapper.ParentWindow(), FParent.Get());
    EXPECT_EQ(wrapper.PluginWindow(), nullptr);
    EXPECT_EQ(wrapper.LoadedFilename(), L"");
  }
  // The wrappers of the loop were destroyed at the end of their rounds, so the library must be
  // unloaded by now.
  EXPECT_FALSE(IsLoaded(L"Recorder.wlx"));
}

// The limit counts bytes after conversion: 259 fit and leave one for the NUL in a 260-byte field,
// while a longer name is replaced by an empty one.
TEST_F(WlxPluginWrapperTest, DefaultParamsCarryTheIniNameInTheAnsiCodePage) {
  // 3 + 240 + 1 = 244 characters. With ".ini" and 11 more the name is 259 long, with 12 more it is
  // 260, one on each side of the limit.
  const std::wstring folder = L"C:\\" + std::wstring(240, L'd') + L"\\";
  struct TCase {
    const char* Name;
    std::wstring Ini;
    std::string Expected;
  };
  const TCase cases[] = {
      {"plain", kIniFile, "C:\\Programs\\Glintbox\\Glintbox.ini"},
      {"outside the code page", L"C:\\Users\\\u0416\u00FC\\Glintbox.ini",
       "C:\\Users\\?\xFC\\Glintbox.ini"},
      {"259 bytes, the most that fits", folder + std::wstring(11, L'x') + L".ini",
       "C:\\" + std::string(240, 'd') + "\\" + std::string(11, 'x') + ".ini"},
      // Cut, it could name another file: the plugin gets no name at all.
      {"260 bytes", folder + std::wstring(12, L'x') + L".ini", ""},
      {"empty", L"", ""},
  };
  // Guards the arithmetic of the boundary case: after an edit to the folder or the file name it
  // might no longer test the limit.
  ASSERT_EQ(cases[2].Expected.size(), 259u);
  for (const TCase& c : cases) {
    // Constructed directly and not through Make, which would take the very log line that is
    // checked next.
    TWlxPluginWrapper wrapper(FParent.Get(), FixturePath(L"Recorder.wlx"), c.Ini);
    EXPECT_THAT(FLog.TakeNew(), ElementsAre(ParamsLine(c.Expected))) << c.Name;
  }
  // The 8-bit-only plugin gets the same record.
  TWlxPluginWrapper ansi(FParent.Get(), FixturePath(L"RecorderAnsi.wlx"), kIniFile);
  EXPECT_THAT(FLog.TakeNew(), ElementsAre(ParamsLine("C:\\Programs\\Glintbox\\Glintbox.ini")));
}

// Every operation once, on the plugin that exports both forms and on the one that has only
// the 8-bit forms: the first gets only wide calls, the second its strings in the code page.
TEST_F(WlxPluginWrapperTest, EachOperationCallsTheWideFormWhenExportedElseThe8BitForm) {
  const std::wstring next = L"C:\\files\\n\u00E4chste \u0416.txt";
  const std::string nextAnsi =
      "C:\\files\\n\xE4"
      "chste ?.txt";
  const std::wstring search = L"Stra\u00DFe \u0416";
  const std::string searchAnsi =
      "Stra\xDF"
      "e ?";
  const std::wstring printer = L"Printer \u00C5 \u0416";
  const std::string printerAnsi = "Printer \xC5 ?";
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide forms" : "8-bit forms");
    // Gives the logged form of a string argument for this round: UTF-16 units for the wide plugin,
    // code page bytes for the other. The prefix differs too, so a call in the wrong form fails
    // even for an empty string.
    auto text = [wide](const std::wstring& w, const std::string& a) {
      return wide ? Wide(w) : Ansi(a);
    };
    const std::string suffix = wide ? "W" : "";
    auto wrapper = Make(wide ? L"Recorder.wlx" : L"RecorderAnsi.wlx");
    const std::string parent = Hex(FParent.Get());

    const HWND window = wrapper->Load(kOddName, 0);
    ASSERT_TRUE(IsWindow(window));
    // Taken now because the expected lines are compared after CloseWindow, when the wrapper no
    // longer holds the handle.
    const std::string win = Hex(window);
    EXPECT_TRUE(wrapper->LoadNext(next, 4));
    EXPECT_TRUE(wrapper->SearchText(search, 3));
    // The same call with another text has to give false, so the result must follow the plugin's
    // answer and not merely the fact that a call was made.
    EXPECT_FALSE(wrapper->SearchText(L"absent", 0));
    EXPECT_TRUE(wrapper->SearchDialog(true));
    EXPECT_FALSE(wrapper->SearchDialog(false));
    EXPECT_TRUE(wrapper->SendCommand(7, 0));
    EXPECT_FALSE(wrapper->SendCommand(7, 2));
    // Print takes no file name. The wrapper adds the one it holds, which is `next` after the
    // LoadNext above, and the expected ListPrint lines check that. The null margins must reach the
    // plugin as a null pointer.
    EXPECT_FALSE(wrapper->Print(printer, 5, nullptr));
    RECT margins = {1, 2, 3, 4};
    EXPECT_TRUE(wrapper->Print(L"", 0, margins));
    // The plugin's number comes back unchanged, negative or at the top of the int range. The
    // all-ones WPARAM is logged as sixteen f digits, so a cut to 32 bits on the way would show.
    EXPECT_EQ(wrapper->NotificationReceived(-1, ~WPARAM{0}, -2), -1);
    EXPECT_EQ(wrapper->NotificationReceived(0x7FFFFFFF, 0, 0), 0x7FFFFFFF);
    // With a stream given, the preview data comes from it and not from the named file: the log
    // must show 3 bytes, 616263.
    TMemoryStream content(std::vector<uint8_t>{'a', 'b', 'c'});
    const HBITMAP preview = wrapper->GetPreviewBitmap(kOddName, 16, 8, &content);
    EXPECT_NE(preview, nullptr);
    // The returned bitmap belongs to the caller, who has to delete it.
    DeleteObject(preview);
    wrapper->GetDetectString();
    wrapper->CloseWindow();

    // ElementsAre demands exactly these lines in this order, so an extra call, such as the 8-bit
    // form after the wide one, fails as well. The 2048 after ListGetDetectString is the buffer
    // size the plugin is told.
    EXPECT_THAT(
        FLog.TakeNew(),
        ElementsAre(
            "ListLoad" + suffix + " " + parent + " " + text(kOddName, kOddNameAnsi) + " 0",
            "ListLoadNext" + suffix + " " + parent + " " + win + " " + text(next, nextAnsi) + " 4",
            "ListSearchText" + suffix + " " + win + " " + text(search, searchAnsi) + " 3",
            "ListSearchText" + suffix + " " + win + " " + text(L"absent", "absent") + " 0",
            "ListSearchDialog " + win + " 1", "ListSearchDialog " + win + " 0",
            "ListSendCommand " + win + " 7 0", "ListSendCommand " + win + " 7 2",
            "ListPrint" + suffix + " " + win + " " + text(next, nextAnsi) + " " +
                text(printer, printerAnsi) + " 5 null",
            "ListPrint" + suffix + " " + win + " " + text(next, nextAnsi) + " " + text(L"", "") +
                " 0 1,2,3,4",
            "ListNotificationReceived " + win + " -1 ffffffffffffffff -2",
            "ListNotificationReceived " + win + " 2147483647 0 0",
            "ListGetPreviewBitmap" + suffix + " " + text(kOddName, kOddNameAnsi) + " 16 8 3 616263",
            "ListGetDetectString 2048", "ListCloseWindow " + win, "WM_DESTROY " + win));
  }
}

// Checks the window in three ways: its place under the parent, its caption, and the pixels it
// paints.
TEST_F(WlxPluginWrapperTest, LoadGivesAChildWindowThatShowsTheFile) {
  for (const wchar_t* file : {L"C:\\files\\first.txt", L"C:\\files\\toplevel.txt"}) {
    SCOPED_TRACE(Utf16ToUtf8(file));
    auto wrapper = Make(L"Recorder.wlx");
    const HWND window = wrapper->Load(file, 0);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(wrapper->PluginWindow(), window);
    EXPECT_EQ(wrapper->LoadedFilename(), file);
    // The plugin that made a window of its own without a parent has it moved under ours.
    EXPECT_EQ(GetAncestor(window, GA_PARENT), FParent.Get());
    wchar_t caption[MAX_PATH] = {};
    GetWindowTextW(window, caption, MAX_PATH);
    EXPECT_STREQ(caption, file);
    // Lets the messages queued by creating and moving the window run before its picture is taken.
    PumpMessages();
    const std::vector<COLORREF> pixels = CapturePixels(window);
    ASSERT_FALSE(pixels.empty());
    const auto fill = std::count(pixels.begin(), pixels.end(), kRecorderFill);
    const auto ink = std::count(pixels.begin(), pixels.end(), kRecorderInk);
    // More than half of the area must have the background colour, which rules out a blank or
    // foreign picture. The cast keeps the comparison signed, like the result of std::count.
    EXPECT_GT(fill, static_cast<ptrdiff_t>(pixels.size() / 2));
    EXPECT_GT(ink, 20) << "the file name is drawn";
  }
}

// A successful LoadNext keeps the window and replaces the stored name. A refused one must leave
// window, stored name and caption at the last file that was accepted.
TEST_F(WlxPluginWrapperTest, LoadNextShowsTheNextFileInTheSameWindowOrChangesNothing) {
  auto wrapper = Make(L"Recorder.wlx");
  const HWND window = wrapper->Load(L"C:\\a.txt", 0);
  ASSERT_TRUE(IsWindow(window));
  // Reads the caption afresh on each call, so the same lambda serves before and after the refused
  // file.
  auto caption = [window] {
    wchar_t text[MAX_PATH] = {};
    GetWindowTextW(window, text, MAX_PATH);
    return std::wstring(text);
  };

  EXPECT_TRUE(wrapper->LoadNext(L"C:\\b.txt", 0));
  EXPECT_EQ(wrapper->PluginWindow(), window);
  EXPECT_EQ(wrapper->LoadedFilename(), L"C:\\b.txt");
  EXPECT_EQ(caption(), L"C:\\b.txt");

  EXPECT_FALSE(wrapper->LoadNext(L"C:\\refuse.txt", 0));
  EXPECT_EQ(wrapper->PluginWindow(), window);
  EXPECT_EQ(wrapper->LoadedFilename(), L"C:\\b.txt");
  EXPECT_TRUE(IsWindow(window)) << "a refused file leaves the window open";
  EXPECT_EQ(caption(), L"C:\\b.txt");
}

// Without ListLoadNext the next file needs a new window: the old one is closed first, and a
// file the plugin declines leaves no name, so that no one takes the closed window as showing it.
TEST_F(WlxPluginWrapperTest, ReloadReplacesTheWindowAndTheFileFollows) {
  auto wrapper = Make(L"RecorderNoNext.wlx");
  EXPECT_FALSE(wrapper->HasLoadNext());
  EXPECT_TRUE(Make(L"Recorder.wlx")->HasLoadNext());
  // This plugin has only the 8-bit ListLoadNext, so either form is enough for HasLoadNext.
  EXPECT_TRUE(Make(L"RecorderAnsi.wlx")->HasLoadNext());
  const HWND first = wrapper->Load(L"C:\\a.txt", 0);
  ASSERT_TRUE(IsWindow(first));
  // Drops the line of the first Load, so that the list below holds what Reload alone causes.
  FLog.TakeNew();

  const HWND second = wrapper->Reload(L"C:\\b.txt", 0);
  ASSERT_TRUE(IsWindow(second));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(wrapper->PluginWindow(), second);
  EXPECT_EQ(GetParent(second), FParent.Get());
  EXPECT_EQ(wrapper->LoadedFilename(), L"C:\\b.txt");
  // The order matters: the old window is closed and destroyed before the plugin is asked for the
  // new one.
  EXPECT_THAT(FLog.TakeNew(),
              ElementsAre("ListCloseWindow " + Hex(first), "WM_DESTROY " + Hex(first),
                          "ListLoadW " + Hex(FParent.Get()) + " " + Wide(L"C:\\b.txt") + " 0"));

  // The old window is already closed when the plugin declines, so unlike a refused LoadNext there
  // is nothing to fall back to: handle and name are both cleared.
  EXPECT_EQ(wrapper->Reload(L"C:\\nowindow.txt", 0), nullptr);
  EXPECT_FALSE(IsWindow(second));
  EXPECT_EQ(wrapper->PluginWindow(), nullptr);
  EXPECT_EQ(wrapper->LoadedFilename(), L"");
}

// The wrapper hands back whatever value the plugin returned, but stores a file name only when that
// value is a real window.
TEST_F(WlxPluginWrapperTest, LoadWithoutAWindowKeepsThePluginsValueAndNoFile) {
  // A precondition of the second case: if the value happened to be a live window, Load would
  // rightly store the file name.
  ASSERT_FALSE(IsWindow(kRecorderNotAWindow));
  struct TCase {
    const wchar_t* File;
    HWND Expected;
  };
  for (const TCase& c :
       {TCase{L"C:\\nowindow.txt", nullptr}, TCase{L"C:\\notawindow.txt", kRecorderNotAWindow}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.File));
    auto wrapper = Make(L"Recorder.wlx");
    EXPECT_EQ(wrapper->Load(c.File, 0), c.Expected);
    EXPECT_EQ(wrapper->PluginWindow(), c.Expected);
    EXPECT_EQ(wrapper->LoadedFilename(), L"");
    // The value goes on to the plugin as it stands.
    EXPECT_FALSE(wrapper->LoadNext(L"C:\\refuse.txt", 2));
    EXPECT_EQ(wrapper->LoadedFilename(), L"");
    // The missing window does not stop the call: the plugin gets the stored value and its answer
    // counts.
    EXPECT_TRUE(wrapper->SendCommand(1, 0));
    EXPECT_THAT(FLog.TakeNew(),
                ElementsAre("ListLoadW " + Hex(FParent.Get()) + " " + Wide(c.File) + " 0",
                            "ListLoadNextW " + Hex(FParent.Get()) + " " + Hex(c.Expected) + " " +
                                Wide(L"C:\\refuse.txt") + " 2",
                            "ListSendCommand " + Hex(c.Expected) + " 1 0"));
  }
}

// Without a loaded file the plugin is still called, with a null window and an empty file name.
TEST_F(WlxPluginWrapperTest, BeforeAnyLoadTheWindowIsNoneAndPrintHasNoFile) {
  auto wrapper = Make(L"Recorder.wlx");
  EXPECT_TRUE(wrapper->Print(L"P", 0, nullptr));
  EXPECT_TRUE(wrapper->SearchDialog(true));
  wrapper->CloseWindow();
  // Freed before the log is read, so a close call made by CloseWindow or by the destructor for a
  // window that never existed would appear in it.
  wrapper.reset();
  EXPECT_THAT(FLog.TakeNew(),
              ElementsAre("ListPrintW 0 " + Wide(L"") + " " + Wide(L"P") + " 0 null",
                          "ListSearchDialog 0 1"));
}

// The window has to go whether or not the plugin exports ListCloseWindow. The file name stays, in
// contrast to a Reload that fails.
TEST_F(WlxPluginWrapperTest, CloseWindowClosesOnceAndKeepsTheFileName) {
  struct TCase {
    const wchar_t* Plugin;
    bool HasClose;
  };
  for (const TCase& c : {TCase{L"Recorder.wlx", true}, TCase{L"RecorderNoClose.wlx", false}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.Plugin));
    auto wrapper = Make(c.Plugin);
    const HWND window = wrapper->Load(L"C:\\a.txt", 0);
    ASSERT_TRUE(IsWindow(window));
    FLog.TakeNew();
    wrapper->CloseWindow();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(wrapper->PluginWindow(), nullptr);
    EXPECT_EQ(wrapper->LoadedFilename(), L"C:\\a.txt");
    std::vector<std::string> expected;
    if (c.HasClose) expected.push_back("ListCloseWindow " + Hex(window));
    // WM_DESTROY is expected for both plugins: without ListCloseWindow the wrapper has to destroy
    // the window itself.
    expected.push_back("WM_DESTROY " + Hex(window));
    EXPECT_THAT(FLog.TakeNew(), ElementsAreArray(expected));
    wrapper->CloseWindow();
    EXPECT_THAT(FLog.TakeNew(), IsEmpty()) << "a second close does nothing";
  }
}

// Destroying the wrapper without a CloseWindow call must close the window while the library is
// still loaded, since the plugin's code handles both the close call and WM_DESTROY. The log shows
// that both ran.
TEST_F(WlxPluginWrapperTest, FreeingClosesTheWindowAndUnloadsTheLibrary) {
  auto wrapper = Make(L"Recorder.wlx");
  const HWND window = wrapper->Load(L"C:\\a.txt", 0);
  ASSERT_TRUE(IsWindow(window));
  FLog.TakeNew();
  wrapper.reset();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsLoaded(L"Recorder.wlx"));
  EXPECT_THAT(FLog.TakeNew(),
              ElementsAre("ListCloseWindow " + Hex(window), "WM_DESTROY " + Hex(window)));
}

// With a null slot an operation returns false, null, 0 or an empty string and does not fail. Both
// overloads of Print are covered.
TEST_F(WlxPluginWrapperTest, ALibraryWithoutEntryPointsGivesTheDefaults) {
  auto wrapper = Make(L"Empty.wlx");
  EXPECT_EQ(wrapper->Load(L"C:\\a.txt", 0), nullptr);
  EXPECT_EQ(wrapper->PluginWindow(), nullptr);
  EXPECT_EQ(wrapper->LoadedFilename(), L"");
  EXPECT_FALSE(wrapper->LoadNext(L"C:\\b.txt", 0));
  EXPECT_FALSE(wrapper->SearchText(L"x", 0));
  EXPECT_FALSE(wrapper->SearchDialog(true));
  EXPECT_FALSE(wrapper->SendCommand(0, 0));
  EXPECT_FALSE(wrapper->Print(L"", 0, nullptr));
  RECT margins = {};
  EXPECT_FALSE(wrapper->Print(L"", 0, margins));
  EXPECT_EQ(wrapper->GetDetectString(), L"");
  EXPECT_EQ(wrapper->NotificationReceived(-1, 0, 0), 0);
  // No file is opened: this one does not exist.
  EXPECT_EQ(wrapper->GetPreviewBitmap(L"C:\\no such folder\\x.png", 10, 10, nullptr), nullptr);
  wrapper->CloseWindow();
  wrapper.reset();
  EXPECT_FALSE(IsLoaded(L"Empty.wlx"));
}

// The plugin need not terminate its string: the conversion has to stop at the end of the buffer
// when it meets no NUL before.
TEST_F(WlxPluginWrapperTest, DetectStringIsReadUpToItsNulOrTheWholeBuffer) {
  std::wstring full;
  const std::wstring pattern = L"EXT=\"TXT\" | FIND(\"caf\u00E9\") & ";
  while (full.size() < 2048) full += pattern;
  // The pattern has 27 characters, so the loop stops after 76 copies at 2052 and this cuts 4. In
  // the Western code page each character is one byte, so 2048 characters stand for exactly 2048
  // bytes.
  full.resize(2048);
  auto wide = Make(L"Recorder.wlx");
  EXPECT_EQ(wide->GetDetectString(), full) << "all 2048 bytes, without a NUL from the plugin";
  auto ansi = Make(L"RecorderAnsi.wlx");
  EXPECT_EQ(ansi->GetDetectString(), L"EXT=\"INI\"");
}

// An empty file still leads to a call, with a length of 0. The large file of 1,048,576 bytes is
// passed only up to the limit.
TEST_F(WlxPluginWrapperTest, PreviewBitmapGetsAtMost8192BytesOfTheFile) {
  TScratchFolder folder;
  auto wrapper = Make(L"Recorder.wlx");
  struct TCase {
    const wchar_t* Name;
    size_t Size;
    size_t Passed;
  };
  for (const TCase& c : {TCase{L"empty.bin", 0, 0}, TCase{L"small.bin", 100, 100},
                         TCase{L"large.bin", 1 << 20, 8192}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.Name));
    const std::string bytes = Bytes(c.Size, static_cast<unsigned>(c.Size));
    const std::wstring path = folder.Write(c.Name, bytes);
    {
      // Others may go on writing the file while the plugin reads it.
      TFileHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
      // Without this handle the test would prove nothing about sharing: it holds write access, so
      // the wrapper's own open succeeds only if it allows other writers.
      ASSERT_TRUE(writer);
      const HBITMAP preview = wrapper->GetPreviewBitmap(path, 40, 30, nullptr);
      BITMAP info = {};
      // GetObjectW returns the number of bytes it stored, so this also fails for a null or foreign
      // handle before the size is compared.
      ASSERT_EQ(GetObjectW(preview, sizeof info, &info), static_cast<int>(sizeof info));
      EXPECT_EQ(info.bmWidth, 40);
      EXPECT_EQ(info.bmHeight, 30);
      DeleteObject(preview);
    }
    EXPECT_THAT(FLog.TakeNew(),
                ElementsAre("ListGetPreviewBitmapW " + Wide(path) + " 40 30 " +
                            std::to_string(c.Passed) + " " + HexBytes(bytes.data(), c.Passed)));
    // Closed again: nobody keeps it open now.
    TFileHandle exclusive(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // An open with share mode 0 fails while another handle to the file exists. The writer's handle
    // ended with the block above, so a failure here points to one the wrapper kept.
    EXPECT_TRUE(exclusive);
  }
}

// The data starts at the beginning of the stream, not at its current position, and the position is
// put back afterwards. With 10000 bytes the stream is longer than the 8192 passed on.
TEST_F(WlxPluginWrapperTest, PreviewBitmapReadsACallersStreamAndLeavesItWhereItWas) {
  auto wrapper = Make(L"Recorder.wlx");
  const std::string bytes = Bytes(10000, 7);
  TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  stream.SetPosition(37);
  // The file is not opened: it does not exist.
  const std::wstring name = L"C:\\no such folder\\picture.png";
  DeleteObject(wrapper->GetPreviewBitmap(name, 8, 8, &stream));
  EXPECT_EQ(stream.Position(), 37);
  EXPECT_EQ(stream.Size(), 10000);
  EXPECT_THAT(FLog.TakeNew(), ElementsAre("ListGetPreviewBitmapW " + Wide(name) + " 8 8 8192 " +
                                          HexBytes(bytes.data(), 8192)));
}

// The file is opened before the plugin is called, so a failed open ends in an exception and an
// empty log.
TEST_F(WlxPluginWrapperTest, PreviewBitmapOfAFileThatCannotBeOpenedCallsNothing) {
  auto wrapper = Make(L"Recorder.wlx");
  const std::wstring name = L"C:\\no such folder\\picture.png";
  try {
    wrapper->GetPreviewBitmap(name, 8, 8, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EFOpenError& e) {
    // The handler would also accept a class derived from EFOpenError. The name pins the exact one.
    EXPECT_EQ(e.ClassName(), L"EFOpenError");
    // The folder is missing, not just the file, so Windows reports ERROR_PATH_NOT_FOUND and not
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(e.Message(),
              L"Cannot open file \"" + name + L"\". " + SysErrorMessage(ERROR_PATH_NOT_FOUND));
  }
  EXPECT_THAT(FLog.TakeNew(), IsEmpty());
}

TEST_F(WlxPluginWrapperTest, CreateRaisesTheSystemErrorForWhatIsNoLoadable64BitLibrary) {
  TScratchFolder folder;
  struct TCase {
    const char* Name;
    std::wstring File;
    uint32_t Code;
  };
  // Path only builds a name, so the first file does not exist, while Write creates the second. A
  // 32-bit DLL gives a 64-bit process the same error as a file that is no library at all.
  const TCase cases[] = {
      {"missing file", folder.Path(L"Missing.wlx"), ERROR_MOD_NOT_FOUND},
      {"text file", folder.Write(L"Text.wlx", "This is not a library.\r\n"), ERROR_BAD_EXE_FORMAT},
      {"32-bit library", FixturePath(L"Plugin32.wlx"), ERROR_BAD_EXE_FORMAT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TWlxPluginWrapper wrapper(FParent.Get(), c.File, kIniFile);
      ADD_FAILURE() << "created";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ClassName(), L"EOSError");
      EXPECT_EQ(e.ErrorCode(), c.Code);
      // The same function builds the expected message below, so an empty text on both sides would
      // otherwise go unnoticed.
      EXPECT_FALSE(SysErrorMessage(c.Code).empty());
      EXPECT_EQ(e.Message(), L"System Error.  Code: " + std::to_wstring(c.Code) + L".\r\n" +
                                 SysErrorMessage(c.Code));
    }
    // A constructor that throws must leave no module behind. The lookup takes the base name, like
    // the one for the loaded plugins.
    EXPECT_EQ(GetModuleHandleW(ExtractFileName(c.File).c_str()), nullptr);
  }
}

}  // namespace
}  // namespace glint
