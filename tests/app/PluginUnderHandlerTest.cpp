// The loaded plugin's window stays in the panel while a preview handler shows other files.
// Many plugins make their window without WS_CLIPSIBLINGS, and such a window paints over
// its siblings whenever it repaints (the window is resized, say): the handler's preview
// then disappears under the plugin's view of an older file.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "AppTestSupport.h"
#include "fixtures/preview/PreviewFixtureClasses.h"
#include "platform/FileStream.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"

namespace glint::testing {
namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes\\";

std::wstring WindowsPath(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

void SetClassesValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClasses + key).c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const TRegKey owner(h);
  RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The fixture's handler that draws the first line of a file, registered for .gbfile in
// this prefix for the test (under HKLM: Wine does not merge the user's classes).
class THandlerRegistration {
 public:
  THandlerRegistration() {
    const fixture::TFixtureClass& c = fixture::kFixtureClasses[0];
    const std::wstring server = L"CLSID\\" + std::wstring(c.ClassId) + L"\\InprocServer32";
    SetClassesValue(server, L"", WindowsPath(L"" GLINTBOX_PREVIEW_FIXTURE));
    SetClassesValue(server, L"ThreadingModel", L"Apartment");
    SetClassesValue(
        c.Extension + std::wstring(L"\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}"), L"",
        c.ClassId);
  }
  ~THandlerRegistration() {
    const fixture::TFixtureClass& c = fixture::kFixtureClasses[0];
    for (const std::wstring& key : {kClasses + std::wstring(c.Extension),
                                    kClasses + (L"CLSID\\" + std::wstring(c.ClassId))}) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    }
  }
  THandlerRegistration(const THandlerRegistration&) = delete;
  THandlerRegistration& operator=(const THandlerRegistration&) = delete;
};

class TPluginUnderHandler : public TMainFormFixture {
 protected:
  std::wstring WriteFile(const std::wstring& name, const char* text) {
    const std::wstring path = FSandbox.Base() + name;
    TFileStream file(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    file.Write(text, std::char_traits<char>::length(text));
    return path;
  }

  void Show(const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
    PumpFor(100);
  }

  // What the panel shows a quarter into it, away from any text: read from the window's
  // pixels, where the windows inside it have drawn.
  COLORREF PanelPixel() {
    const HWND panel = frmMain->pnlPluginParent.Handle();
    RECT r;
    GetClientRect(panel, &r);
    const TWindowDC dc(panel);
    return GetPixel(dc.Get(), r.right / 4, r.bottom / 4);
  }

  bool PanelShows(COLORREF colour) {
    return PumpUntil([&] { return PanelPixel() == colour; }, 3000);
  }

  THandlerRegistration FRegistration;
};

TEST_F(TPluginUnderHandler, IsHiddenWhileAHandlerShowsAFileAndBackWhenThePluginShowsOneAgain) {
  StartHost();
  const std::wstring text = WriteFile(L"notes.txt", "some text\r\n");
  const std::wstring report = WriteFile(L"report.gbfile", "drawn by the handler\r\n");
  // The faulting fixture plugin faults only on marked names; otherwise it shows the file's
  // name on the window colour, in a window without WS_CLIPSIBLINGS.
  frmMain->actFileLoadPlugin.Dialog().FileName = WindowsPath(GLINTBOX_WLX_FIXTURES L"/Faulty.wlx");
  frmMain->actFileLoadPluginAccept(nullptr);
  Show(text);
  const HWND plugin = GetWindow(frmMain->pnlPluginParent.Handle(), GW_CHILD);
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(IsWindowVisible(plugin));
  const COLORREF pluginColour = GetSysColor(COLOR_WINDOW);
  ASSERT_NE(pluginColour, fixture::kViewColor);
  EXPECT_TRUE(PanelShows(pluginColour));

  Show(report);
  EXPECT_TRUE(PanelShows(fixture::kViewColor));
  // A new size repaints both windows.
  frmMain->SetClientSize(frmMain->ClientWidth() + 60, frmMain->ClientHeight() + 40);
  RedrawWindow(frmMain->Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_TRUE(PanelShows(fixture::kViewColor)) << "the plugin's window painted over the handler";

  // The same file as the plugin shows: the plugin is not called, its window comes back.
  Show(text);
  EXPECT_TRUE(IsWindowVisible(plugin));
  EXPECT_TRUE(PanelShows(pluginColour));
  EXPECT_TRUE(FReported.empty());
}

}  // namespace
}  // namespace glint::testing
