// Plugins that fault inside an entry point: the fault reaches the caller as our exception,
// the host's fields stay as they were, and the process goes on working; faults and loads by
// the thousand leave nothing behind.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fixtures/wlx/FixturePlugins.h"
#include "lister/WlxPluginWrapper.h"
#include "lister/WlxTestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FaultGuard.h"
#include "platform/Stream.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

using namespace wlxtest;

const std::wstring kIniFile = L"C:\\Programs\\Glintbox\\Glintbox.ini";
const std::wstring kFaulty = L"Faulty.wlx";

std::wstring Marked(const char* marker) { return L"C:\\files\\" + Utf8ToUtf16(marker) + L".txt"; }

// What a user needs after a plugin faulted: windows can still be made and shown, messages
// still flow, and a plugin still loads and shows a file.
void ExpectTheProcessStillWorks() {
  TParentWindow parent;
  PumpMessages();
  TWlxPluginWrapper recorder(parent.Get(), FixturePath(L"Recorder.wlx"), kIniFile);
  const HWND window = recorder.Load(L"C:\\after.txt", 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(GetAncestor(window, GA_PARENT), parent.Get());
  PumpMessages();
  EXPECT_FALSE(CapturePixels(window).empty());
}

std::wstring Caption(HWND window) {
  wchar_t text[MAX_PATH] = {};
  GetWindowTextW(window, text, MAX_PATH);
  return text;
}

struct TFaultCase {
  const char* Name;
  const wchar_t* ClassName;
  uint32_t Code;
  std::wstring MessageStart;
  std::wstring MessageEnd;
};

void ExpectFault(const TFaultCase& c, const std::function<void()>& act) {
  SCOPED_TRACE(c.Name);
  try {
    act();
    ADD_FAILURE() << "no exception";
  } catch (const EExternal& e) {
    const std::wstring& text = e.Message();
    EXPECT_EQ(e.ClassName(), c.ClassName);
    EXPECT_EQ(e.ExceptionCode(), c.Code);
    EXPECT_EQ(text.rfind(c.MessageStart, 0), 0u) << Utf16ToUtf8(text);
    EXPECT_NE(text.find(L" in module '" + kFaulty + L"'"), std::wstring::npos) << Utf16ToUtf8(text);
    EXPECT_EQ(text.substr(text.size() - c.MessageEnd.size()), c.MessageEnd) << Utf16ToUtf8(text);
    // The report the user sees names the plugin as well.
    EXPECT_EQ(
        ExceptionDescription(e).rfind(
            L"Exception " + std::wstring(c.ClassName) + L" in module " + kFaulty + L" at ", 0),
        0u)
        << Utf16ToUtf8(ExceptionDescription(e));
  }
}

class WlxFaultTest : public testing::Test {
 protected:
  std::unique_ptr<TWlxPluginWrapper> Make() {
    return std::make_unique<TWlxPluginWrapper>(FParent.Get(), FixturePath(kFaulty), kIniFile);
  }

  TParentWindow FParent;
};

TEST_F(WlxFaultTest, AFaultInAnEntryPointReachesTheCallerAndLeavesTheFieldsAsTheyWere) {
  auto wrapper = Make();
  const HWND window = wrapper->Load(L"C:\\files\\first.txt", 0);
  ASSERT_TRUE(IsWindow(window));

  ExpectFault({"access violation in ListLoadW", L"EAccessViolation", EXCEPTION_ACCESS_VIOLATION,
               L"Access violation at address ", L". Read of address 0000000000000000"},
              [&] { wrapper->Load(Marked(kFaultInLoad), 0); });
  EXPECT_EQ(wrapper->PluginWindow(), window);
  EXPECT_EQ(wrapper->LoadedFilename(), L"C:\\files\\first.txt");

  ExpectFault({"software exception in ListLoadNextW", L"EExternalException", kFaultSoftwareCode,
               L"External exception 0EEDFADE at address ", L"'"},
              [&] { wrapper->LoadNext(Marked(kFaultInLoadNext), 0); });
  EXPECT_EQ(wrapper->PluginWindow(), window);
  EXPECT_EQ(wrapper->LoadedFilename(), L"C:\\files\\first.txt");

  // A C++ exception of the plugin's own runtime: the plugin's destructors run on the way out.
  ExpectFault({"C++ exception in ListLoadNextW", L"EExternalException", 0x20474343,
               L"External exception 20474343 at address ", L"'"},
              [&] { wrapper->LoadNext(Marked(kFaultThrow), 0); });
  EXPECT_EQ(Caption(window), L"cleaned up");
  EXPECT_EQ(wrapper->PluginWindow(), window);
  EXPECT_EQ(wrapper->LoadedFilename(), L"C:\\files\\first.txt");

  TMemoryStream content(std::vector<uint8_t>(100, 'x'));
  content.SetPosition(10);
  ExpectFault({"division by zero in ListGetPreviewBitmapW", L"EExternalException",
               EXCEPTION_INT_DIVIDE_BY_ZERO, L"Integer division by zero at address ", L"'"},
              [&] { wrapper->GetPreviewBitmap(Marked(kFaultInPreview), 8, 8, &content); });
  EXPECT_EQ(content.Position(), 10);
  EXPECT_EQ(wrapper->PluginWindow(), window);
  EXPECT_TRUE(IsWindow(window));

  // The plugin still works after each of them.
  EXPECT_TRUE(wrapper->LoadNext(L"C:\\files\\second.txt", 0));
  EXPECT_EQ(wrapper->LoadedFilename(), L"C:\\files\\second.txt");
  ExpectTheProcessStillWorks();
}

TEST_F(WlxFaultTest, AFaultInCloseWindowStillForgetsAndDestroysTheWindow) {
  auto wrapper = Make();
  const HWND window = wrapper->Load(Marked(kFaultInClose), 0);
  ASSERT_TRUE(IsWindow(window));
  ExpectFault({"illegal instruction in ListCloseWindow", L"EExternalException",
               EXCEPTION_ILLEGAL_INSTRUCTION, L"Illegal instruction at address ", L"'"},
              [&] { wrapper->CloseWindow(); });
  EXPECT_EQ(wrapper->PluginWindow(), nullptr);
  EXPECT_EQ(wrapper->LoadedFilename(), Marked(kFaultInClose));
  EXPECT_FALSE(IsWindow(window)) << "no window of the plugin outlives its library";
  wrapper.reset();
  EXPECT_FALSE(IsLoaded(kFaulty));
  ExpectTheProcessStillWorks();
}

TEST_F(WlxFaultTest, FreeingAPluginThatFaultsWhileClosingFreesItAll) {
  auto wrapper = Make();
  const HWND window = wrapper->Load(Marked(kFaultInClose), 0);
  ASSERT_TRUE(IsWindow(window));
  EXPECT_NO_THROW(wrapper.reset());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsLoaded(kFaulty));
  // The parent goes on living, takes messages and goes away without touching freed code.
  RedrawWindow(FParent.Get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpMessages();
  ExpectTheProcessStillWorks();
}

TEST_F(WlxFaultTest, AFaultInSetDefaultParamsFailsCreateAndFreesTheLibraryOnce) {
  // A reference of our own: freed twice, the library would be gone with it still held.
  const HMODULE ours = LoadLibraryW(FixturePath(kFaulty).c_str());
  ASSERT_NE(ours, nullptr);
  ExpectFault(
      {"access violation in ListSetDefaultParams", L"EAccessViolation", EXCEPTION_ACCESS_VIOLATION,
       L"Access violation at address ", L". Write of address 0000000000000010"},
      [&] {
        TWlxPluginWrapper wrapper(FParent.Get(), FixturePath(kFaulty),
                                  L"C:\\" + Utf8ToUtf16(kFaultInParams) + L".ini");
      });
  EXPECT_EQ(GetModuleHandleW(kFaulty.c_str()), ours);
  FreeLibrary(ours);
  EXPECT_FALSE(IsLoaded(kFaulty));
  ExpectTheProcessStillWorks();
}

// Whatever the plugin did to our windows and left of its own is undone before its code goes.
TEST_F(WlxFaultTest, AFreedPluginLeavesNoWindowOrProcedureBehind) {
  const LONG_PTR ours = GetWindowLongPtrW(FParent.Get(), GWLP_WNDPROC);
  auto wrapper = Make();
  const HWND window = wrapper->Load(L"C:\\files\\" + Utf8ToUtf16(kSubclassParent) + L"-" +
                                        Utf8ToUtf16(kKeepWindowOnClose) + L".txt",
                                    0);
  ASSERT_TRUE(IsWindow(window));
  ASSERT_NE(GetWindowLongPtrW(FParent.Get(), GWLP_WNDPROC), ours) << "the plugin subclassed";
  // Its close leaves the window alive: the host closes it.
  wrapper->CloseWindow();
  EXPECT_FALSE(IsWindow(window));
  wrapper.reset();
  EXPECT_FALSE(IsLoaded(kFaulty));
  EXPECT_EQ(GetWindowLongPtrW(FParent.Get(), GWLP_WNDPROC), ours);
  // Messages to the parent run our code only.
  RedrawWindow(FParent.Get(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SendMessageW(FParent.Get(), WM_SIZE, 0, MAKELPARAM(300, 200));
  PumpMessages();
  ExpectTheProcessStillWorks();
}

// The window a plugin gives for an empty name shows no file, so the next file goes to Load
// again: the first window is closed then, not lost under the second.
TEST_F(WlxFaultTest, AWindowForAnEmptyNameIsClosedByTheNextLoad) {
  auto wrapper = Make();
  const HWND first = wrapper->Load(L"", 0);
  ASSERT_TRUE(IsWindow(first));
  EXPECT_EQ(wrapper->LoadedFilename(), L"");
  const HWND second = wrapper->Load(L"C:\\files\\a.txt", 0);
  ASSERT_TRUE(IsWindow(second));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(wrapper->PluginWindow(), second);
  wrapper.reset();
  EXPECT_FALSE(IsWindow(second));
}

TEST_F(WlxFaultTest, AThousandFaultsInARowLeaveNoMemoryOrHandlesBehind) {
  auto wrapper = Make();
  ASSERT_TRUE(IsWindow(wrapper->Load(L"C:\\files\\first.txt", 0)));
  const std::wstring load = Marked(kFaultInLoad), next = Marked(kFaultInLoadNext),
                     thrown = Marked(kFaultThrow), preview = Marked(kFaultInPreview);
  TMemoryStream content(std::vector<uint8_t>(64, 'x'));
  int caught = 0;
  auto faults = [&](int count) {
    for (int i = 0; i < count; ++i) {
      try {
        switch (i % 4) {
          case 0:
            wrapper->Load(load, 0);
            break;
          case 1:
            wrapper->LoadNext(next, 0);
            break;
          case 2:
            wrapper->LoadNext(thrown, 0);
            break;
          default:
            wrapper->GetPreviewBitmap(preview, 8, 8, &content);
        }
      } catch (const EExternal&) {
        ++caught;
      }
    }
  };
  faults(60);
  const size_t memoryBefore = WorkingSet(), handlesBefore = HandleCount();
  faults(1000);
  const size_t memoryAfter = WorkingSet(), handlesAfter = HandleCount();
  EXPECT_EQ(caught, 1060);
  EXPECT_LT(memoryAfter, memoryBefore + 1024 * 1024)
      << "working set grew from " << memoryBefore << " to " << memoryAfter;
  EXPECT_LE(handlesAfter, handlesBefore + 4)
      << "handles grew from " << handlesBefore << " to " << handlesAfter;
  EXPECT_TRUE(wrapper->LoadNext(L"C:\\files\\second.txt", 0));
  ExpectTheProcessStillWorks();
}

TEST(WlxLifetime, LoadingAndFreeingAThousandTimesLeavesNothingLoaded) {
  TParentWindow parent;
  auto cycle = [&parent](int count) {
    for (int i = 0; i < count; ++i) {
      auto wrapper =
          std::make_unique<TWlxPluginWrapper>(parent.Get(), FixturePath(L"Recorder.wlx"), kIniFile);
      const HWND window = wrapper->Load(L"C:\\files\\a.txt", 0);
      ASSERT_TRUE(IsWindow(window));
      wrapper.reset();
      ASSERT_FALSE(IsWindow(window));
      ASSERT_FALSE(IsLoaded(L"Recorder.wlx")) << "after load " << i;
    }
    PumpMessages();
  };
  cycle(50);
  const size_t memoryBefore = WorkingSet(), handlesBefore = HandleCount();
  cycle(1000);
  const size_t memoryAfter = WorkingSet(), handlesAfter = HandleCount();
  EXPECT_LT(memoryAfter, memoryBefore + 1024 * 1024)
      << "working set grew from " << memoryBefore << " to " << memoryAfter;
  EXPECT_LE(handlesAfter, handlesBefore + 4)
      << "handles grew from " << handlesBefore << " to " << handlesAfter;
  EXPECT_EQ(GetWindow(parent.Get(), GW_CHILD), nullptr) << "no window of a plugin is left";
}

}  // namespace
}  // namespace glint
