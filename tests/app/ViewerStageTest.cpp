// The viewer stage in the main window beside a host stand-in: the preview handler first,
// the Lister plugin second, the picture last; the red error panel; loading plugins; the
// plugin's window following the panel; where the picture lands on screen.
#include <windows.h>
#include <psapi.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "picture/PictureFit.h"
#include "picture/WICImage.h"
#include "common/Folder.h"
#include "lister/WlxTestSupport.h"
#include "platform/FaultGuard.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextConv.h"
#include "preview/FixtureRegistration.h"

namespace glint::testing {
namespace {

constexpr wchar_t kView[] = L"GlintRecorderView";  // both the handler's and the plugin's view
constexpr wchar_t kHost[] = L"THostPreviewHandler";

std::wstring Picture(const char* name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + Utf8ToUtf16(name);
}

// Direct children of parent with the class name.
std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className) {
  std::vector<HWND> found;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t name[64];
    if (GetClassNameW(c, name, 64) && std::wstring(name) == className) found.push_back(c);
  }
  return found;
}

class Viewer : public TMainFormFixture {
 protected:
  void SetUp() override {
    TMainFormFixture::SetUp();
    StartHost();
  }

  void Highlight(const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
    PumpUntil([] { return !frmMain->PicturePending(); }, 10000);
    PumpFor(30);
  }

  // What the Load plugin dialog's acceptance does, with the application's report behind it.
  void LoadPlugin(const std::wstring& library) {
    frmMain->actFileLoadPlugin.Dialog().FileName = library;
    try {
      frmMain->actFileLoadPlugin.OnAccept(&frmMain->actFileLoadPlugin);
    } catch (...) {
      Application->HandleException(nullptr);
    }
  }

  // A copy of a file of the test run under another name (the plugin looks at names).
  static std::wstring CopyAs(const std::wstring& from, const std::wstring& name) {
    const std::wstring to = MakeFile(name, "");
    CopyFileW(from.c_str(), to.c_str(), FALSE);
    return to;
  }

  HWND Panel() const { return frmMain->pnlPluginParent.Handle(); }
  HWND Box() const { return frmMain->pbxPicture.Handle(); }
  bool PanelShown() const { return IsWindowVisible(Panel()) != FALSE; }
  bool BoxShown() const { return IsWindowVisible(Box()) != FALSE; }
  std::vector<HWND> Hosts() const { return ChildrenOfClass(Panel(), kHost); }
  HWND HandlerView() const {
    const std::vector<HWND> hosts = Hosts();
    if (hosts.size() != 1) return nullptr;
    const std::vector<HWND> views = ChildrenOfClass(hosts[0], kView);
    return views.size() == 1 ? views[0] : nullptr;
  }
  HWND PluginView() const {
    const std::vector<HWND> views = ChildrenOfClass(Panel(), kView);
    return views.size() == 1 ? views[0] : nullptr;
  }
  bool ErrorShown() const { return IsWindowVisible(frmMain->pnlError.Handle()) != FALSE; }
  // The panel's text as other programs read it.
  std::wstring ErrorText() const {
    const HWND panel = frmMain->pnlError.Handle();
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(panel)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(panel, text.data(), static_cast<int>(text.size()))));
    return text;
  }
  int Loads(wlxtest::TPluginLog& log) {
    int n = 0;
    for (const std::string& line : log.TakeNew())
      if (line.rfind("ListLoad", 0) == 0) ++n;
    return n;
  }
};

TEST_F(Viewer, HandlerFirstPluginSecondPictureLast) {
  wlxtest::TPluginLog log;
  LoadPlugin(wlxtest::FixturePath(L"Recorder.wlx"));
  const std::wstring handled = MakeFile(L"first line.gbfile", "first line\n");
  const std::wstring text = MakeFile(L"notes.txt", "some text\n");
  const std::wstring refused = CopyAs(Picture("solid.png"), L"refuse-me.png");

  Highlight(handled);
  ASSERT_TRUE(HandlerView()) << "the preview handler shows the file";
  EXPECT_EQ(WindowText(HandlerView()), L"first line");
  EXPECT_TRUE(PanelShown());
  EXPECT_EQ(Loads(log), 0) << "a file with a handler never reaches the plugin";

  Highlight(text);
  EXPECT_TRUE(Hosts().empty()) << "the handler's host went with its file";
  ASSERT_TRUE(PluginView()) << "the plugin shows the file";
  EXPECT_EQ(WindowText(PluginView()), text);
  EXPECT_TRUE(PanelShown());
  EXPECT_EQ(Loads(log), 1);

  // The plugin declines (ListLoadNext fails): the panel goes and the picture shows.
  Highlight(refused);
  EXPECT_EQ(Loads(log), 1);
  EXPECT_FALSE(PanelShown());
  EXPECT_TRUE(BoxShown());
  EXPECT_EQ(
      TWindowCapture(frmMain->Handle())
          .At(Box(), frmMain->pbxPicture.ClientWidth() / 2, frmMain->pbxPicture.ClientHeight() / 2),
      RGB(255, 0, 0));

  // Back to the file the plugin still has: shown again without asking the plugin.
  Highlight(text);
  EXPECT_EQ(Loads(log), 0);
  EXPECT_TRUE(PanelShown());
  EXPECT_EQ(WindowText(PluginView()), text);
  EXPECT_TRUE(FReported.empty());
}

TEST_F(Viewer, TheSameFileTwiceOpensTheHandlerAndThePictureAnew) {
  const std::wstring handled = MakeFile(L"twice.gbfile", "twice\n");
  Highlight(handled);
  const HWND firstHost = Hosts().at(0);
  TFixtureLog::Reset();
  Order("bump");  // a new pamphlet for the same file
  frmMain->actRefresh.Execute();
  Order("bump");
  frmMain->actRefresh.Execute();
  PumpFor(30);
  ASSERT_EQ(Hosts().size(), 1u);
  EXPECT_NE(Hosts()[0], firstHost);
  const std::vector<std::wstring> calls = TFixtureLog::Calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::wstring& c) { return c.rfind(L"Initialize", 0) == 0; }),
            2)
      << "each update initialised a new handler";

  // A picture is read again: a new file under the same name shows its new colour.
  const std::wstring picture = CopyAs(Picture("solid.png"), L"again.png");
  Highlight(picture);
  const int cx = frmMain->pbxPicture.ClientWidth() / 2, cy = frmMain->pbxPicture.ClientHeight() / 2;
  EXPECT_EQ(TWindowCapture(frmMain->Handle()).At(Box(), cx, cy), RGB(255, 0, 0));
  CopyFileW(Picture("alpha.png").c_str(), picture.c_str(), FALSE);  // blue at the right
  Order("bump");
  frmMain->actRefresh.Execute();
  PumpUntil([] { return !frmMain->PicturePending(); }, 10000);
  PumpFor(30);
  EXPECT_EQ(TWindowCapture(frmMain->Handle()).At(Box(), cx + 10, cy), RGB(0, 0, 255));
  EXPECT_TRUE(FReported.empty());
}

TEST_F(Viewer, WhatNoViewerTakesGoesQuietlyToOurOwn) {
  // A picture first, so that the box's visibility is known.
  Highlight(Picture("solid.png"));
  EXPECT_TRUE(BoxShown());
  EXPECT_FALSE(PanelShown());

  // A registered handler for a file that is gone: the panel stays, empty; no picture tried.
  Highlight(L"C:\\nowhere\\gone.gbfile");
  EXPECT_TRUE(PanelShown());
  EXPECT_TRUE(Hosts().empty());
  EXPECT_TRUE(BoxShown()) << "the picture box keeps its state under the panel";

  // Pictures that cannot be shown: the box hides, quietly, and our viewer shows the bytes.
  for (const char* name : {"broken.png", "text.txt", "huge.png"}) {
    Highlight(Picture(name));
    EXPECT_FALSE(PanelShown()) << name;
    EXPECT_FALSE(BoxShown()) << name;
    EXPECT_FALSE(ErrorShown()) << name;
    EXPECT_TRUE(PumpUntil([] { return frmMain->txvText.Visible(); }, 5000)) << name;
  }
  Highlight(Picture("solid.png"));
  EXPECT_TRUE(BoxShown()) << "the next picture shows";
  EXPECT_FALSE(IsWindowVisible(frmMain->txvText.Handle())) << "and our viewer is gone";
  EXPECT_TRUE(FReported.empty());
}

// Decoders that the test holds, or that fault, where the picture's decoder is made.
HANDLE gDecoderRelease = nullptr;
HRESULT HeldDecoder(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder) {
  WaitForSingleObject(gDecoderRelease, 10000);
  return factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, decoder);
}
HRESULT FaultingDecoder(IWICImagingFactory*, IStream*, IWICBitmapDecoder**) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return E_FAIL;
}

TEST_F(Viewer, APictureArrivesOnlyForTheFileStillShownAndNothingOldIsDrawnMeanwhile) {
  const TKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  gDecoderRelease = release.Get();
  Highlight(Picture("wide.png"));  // green
  const int cx = frmMain->pbxPicture.ClientWidth() / 2, cy = frmMain->pbxPicture.ClientHeight() / 2;
  ASSERT_EQ(TWindowCapture(frmMain->Handle()).At(Box(), cx, cy), RGB(0, 160, 0));

  // Two files while their decodes are held: the caption follows, the green is gone at once.
  frmMain->PictureLoader()->SetDecoderFactory(&HeldDecoder);
  for (const char* name : {"solid.png", "alpha.png"}) {
    Order("highlight " + Utf16ToUtf8(Picture(name)));
    frmMain->actRefresh.Execute();
    PumpFor(50);
    EXPECT_EQ(Caption(), Utf8ToUtf16(name) + L" - Glintbox");
    EXPECT_TRUE(frmMain->PicturePending());
    EXPECT_NE(TWindowCapture(frmMain->Handle()).At(Box(), cx, cy), RGB(0, 160, 0)) << name;
  }
  SetEvent(release.Get());
  ASSERT_TRUE(PumpUntil([] { return !frmMain->PicturePending(); }, 10000));
  PumpFor(200);  // the cancelled decode of solid.png has ended too
  const TWindowCapture shown(frmMain->Handle());
  EXPECT_EQ(shown.At(Box(), cx + 10, cy), RGB(0, 0, 255)) << "alpha.png: blue at the right";
  EXPECT_NE(shown.At(Box(), cx - 10, cy), RGB(255, 0, 0)) << "solid.png never lands";

  // A codec that faults: a picture that cannot be decoded, quietly; the next one shows.
  frmMain->PictureLoader()->SetDecoderFactory(&FaultingDecoder);
  Highlight(Picture("solid.png"));
  EXPECT_FALSE(BoxShown());
  EXPECT_FALSE(ErrorShown());
  frmMain->PictureLoader()->SetDecoderFactory(nullptr);
  Highlight(Picture("three.gif"));
  EXPECT_TRUE(BoxShown());
  EXPECT_TRUE(FReported.empty());
}

TEST_F(Viewer, APictureWhoseCodecHangsIsShownByOurViewerOnceItIsWrittenOff) {
  const TKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  gDecoderRelease = release.Get();
  Highlight(Picture("wide.png"));
  frmMain->PictureLoader()->SetDecoderFactory(&HeldDecoder);
  const std::wstring file = MakeFile(L"hung.png", "");
  ASSERT_TRUE(CopyFileW(Picture("solid.png").c_str(), file.c_str(), FALSE));
  Order("highlight " + Utf16ToUtf8(file));
  frmMain->actRefresh.Execute();
  PumpFor(50);
  EXPECT_EQ(Caption(), L"hung.png - Glintbox");
  EXPECT_TRUE(frmMain->PicturePending());
  // Held past the write-off: the hex view shows the file, with no error.
  ASSERT_TRUE(PumpUntil([] { return frmMain->txvText.Visible(); }, 8000));
  EXPECT_FALSE(frmMain->PicturePending());
  EXPECT_FALSE(BoxShown());
  EXPECT_FALSE(ErrorShown());
  SetEvent(release.Get());
  frmMain->PictureLoader()->SetDecoderFactory(nullptr);
  EXPECT_TRUE(FReported.empty());
}

// The picture's verdict held back: a share whose file query stops for the files named so.
HANDLE gQueryRelease = nullptr;
std::optional<TPictureFileState> HeldQuery(const std::wstring& fileName) {
  if (fileName.find(L"held") != std::wstring::npos) WaitForSingleObject(gQueryRelease, 10000);
  return QueryPictureFile(fileName);
}

// What no decoder takes is told by the text's reader from the bytes it reads anyway: the text
// shows while the picture's own verdict is still out. A file that a decoder takes still waits
// for its picture, and never shows as text meanwhile.
TEST_F(Viewer, TextThatNoDecoderTakesDoesNotWaitForThePicturesVerdict) {
  const TKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  gQueryRelease = release.Get();
  Highlight(Picture("solid.png"));  // the decoders' patterns are read
  frmMain->PictureLoader()->SetFileQuery(&HeldQuery);

  // Not Highlight, which waits for the verdict.
  const auto follow = [this](const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
  };
  follow(MakeFile(L"held-notes.txt", "first line\r\nsecond line\r\n"));
  // Well before the held query would give up.
  ASSERT_TRUE(PumpUntil([] { return frmMain->txvText.Visible(); }, 5000));
  EXPECT_EQ(frmMain->txvText.Text(), "first line\r\nsecond line\r\n");
  EXPECT_FALSE(frmMain->PicturePending()) << "the held verdict is no longer waited for";
  EXPECT_FALSE(BoxShown());

  follow(CopyAs(Picture("solid.png"), L"held-photo.png"));
  PumpFor(300);
  EXPECT_TRUE(frmMain->PicturePending());
  EXPECT_FALSE(frmMain->txvText.Visible()) << "a picture's bytes never show as text";
  SetEvent(release.Get());
  ASSERT_TRUE(PumpUntil([] { return !frmMain->PicturePending(); }, 10000));
  EXPECT_TRUE(BoxShown());
  EXPECT_FALSE(frmMain->txvText.Visible());
  frmMain->PictureLoader()->SetFileQuery(&QueryPictureFile);
  EXPECT_TRUE(FReported.empty());
}

TEST_F(Viewer, ErrorsShowInTheRedPanelWithTheStandardDescription) {
  struct TCase {
    const char* Name;
    std::wstring File;
    bool WithPlugin;
    const wchar_t* ClassName;
    const wchar_t* MessageStart;
    const wchar_t* Module;
  };
  const TCase cases[] = {
      {"no server", MakeFile(L"x.gbnodll", "x\n"), false, L"EOleSysError", L"", L""},
      {"wrong value type", MakeFile(L"x.gbdword", "x\n"), false, L"ERegistryException",
       L"Invalid data type for ''", L""},
      {"handler faults", MakeFile(L"x.gbfaultinit", "x\n"), false, L"EAccessViolation",
       L"Access violation at address ", L"PreviewFixture.dll"},
      {"plugin faults", MakeFile(L"fault-load.txt", "x\n"), true, L"EAccessViolation",
       L"Access violation at address ", L"Faulty.wlx"},
  };
  for (const TCase& c : cases) {
    if (c.WithPlugin) LoadPlugin(wlxtest::FixturePath(L"Faulty.wlx"));
    Highlight(c.File);
    ASSERT_TRUE(ErrorShown()) << c.Name;
    const std::wstring text = ErrorText();
    const std::wstring head = L"Exception " + std::wstring(c.ClassName) + L" in module ";
    EXPECT_EQ(text.rfind(head, 0), 0u) << c.Name << ": " << Utf16ToUtf8(text);
    EXPECT_NE(text.find(L".\r\n" + std::wstring(c.MessageStart)), std::wstring::npos)
        << c.Name << ": " << Utf16ToUtf8(text);
    EXPECT_NE(text.find(c.Module), std::wstring::npos) << c.Name;
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n") << c.Name;
    EXPECT_EQ(frmMain->pnlError.Font().Color, TColor{0x0000FF}) << c.Name << ": pure red";
    // The next viewer stage hides the panel; a double-click hides it too.
    Highlight(MakeFile(L"plain.gbfile", "plain\n"));
    EXPECT_FALSE(ErrorShown()) << c.Name;
    Highlight(c.File);
    SendMessageW(frmMain->pnlError.Handle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(ErrorShown()) << c.Name;
  }
  EXPECT_TRUE(FReported.empty()) << "viewer errors never reach the message box";
}

TEST_F(Viewer, AnErrorTextIsCutAt1024Characters) {
  // A stream handler whose file is locked: the open error names the file's whole path, and
  // the path is long.
  std::wstring folder = L"\\\\?\\" + ExpandFileName(MakeFile(L"long", "")) + L"-dir";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  for (int i = 0; i < 5; ++i) {
    folder += L"\\" + std::wstring(200, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  const std::wstring file = folder + L"\\locked.gbstream";
  TFileHandle lock(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(lock);
  Highlight(file);
  ASSERT_TRUE(ErrorShown());
  const std::wstring text = ErrorText();
  EXPECT_EQ(text.size(), 1024u);
  EXPECT_EQ(text.rfind(L"Exception EFOpenError in module ", 0), 0u) << Utf16ToUtf8(text);
  EXPECT_NE(text.find(L"Cannot open file \""), std::wstring::npos);
}

TEST_F(Viewer, LoadingAPluginReplacesTheFirstAndShowsNothingUntilTheNextUpdate) {
  wlxtest::TPluginLog log;
  const std::wstring text = MakeFile(L"plugin.txt", "text\n");
  LoadPlugin(wlxtest::FixturePath(L"Recorder.wlx"));
  Highlight(text);
  const HWND first = PluginView();
  ASSERT_TRUE(first);
  EXPECT_EQ(Loads(log), 1);

  LoadPlugin(wlxtest::FixturePath(L"RecorderAnsi.wlx"));
  EXPECT_FALSE(IsWindow(first)) << "the first plugin's window closed";
  EXPECT_FALSE(wlxtest::IsLoaded(L"Recorder.wlx")) << "and its library unloaded";
  EXPECT_TRUE(PanelShown());
  EXPECT_EQ(PluginView(), nullptr) << "the new plugin is not shown the current file";
  EXPECT_EQ(Loads(log), 0);
  Highlight(text);
  EXPECT_EQ(Loads(log), 1);
  ASSERT_TRUE(PluginView());

  // A file that is no library: the default report; the old plugin is gone already.
  LoadPlugin(Picture("text.txt"));
  ASSERT_EQ(FReported.size(), 1u);
  EXPECT_EQ(FReported[0].rfind(L"System Error.  Code: ", 0), 0u) << Utf16ToUtf8(FReported[0]);
  EXPECT_FALSE(wlxtest::IsLoaded(L"RecorderAnsi.wlx"));
  EXPECT_TRUE(PanelShown());
  Highlight(Picture("solid.png"));
  EXPECT_FALSE(PanelShown()) << "no plugin: the picture shows";
  EXPECT_TRUE(BoxShown());
}

TEST_F(Viewer, ThePluginWindowFillsThePanelWhateverChangesItsSize) {
  LoadPlugin(wlxtest::FixturePath(L"Recorder.wlx"));
  Highlight(MakeFile(L"resize.txt", "x\n"));
  const HWND view = PluginView();
  ASSERT_TRUE(view);
  auto fills = [&] {
    RECT panel, plugin;
    GetClientRect(Panel(), &panel);
    GetWindowRect(view, &plugin);
    MapWindowPoints(HWND_DESKTOP, Panel(), reinterpret_cast<POINT*>(&plugin), 2);
    return EqualRect(&panel, &plugin) != FALSE;
  };
  EXPECT_TRUE(fills()) << "after Load";
  RECT r;
  GetWindowRect(frmMain->Handle(), &r);
  SetWindowPos(frmMain->Handle(), nullptr, 0, 0, r.right - r.left + 150, r.bottom - r.top + 90,
               SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(fills()) << "after a resize";
  frmMain->actViewFullScreen.Execute();
  EXPECT_TRUE(fills()) << "in full screen";
  frmMain->actViewFullScreen.Execute();
  GetWindowRect(frmMain->Handle(), &r);
  r.right = r.left + (r.right - r.left) * 3 / 2;
  r.bottom = r.top + (r.bottom - r.top) * 3 / 2;
  SendMessageW(frmMain->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&r));
  EXPECT_TRUE(fills()) << "at another DPI";
}

// Many plugins make their window without WS_CLIPSIBLINGS (the faulting fixture among them):
// left visible under the handler's host, it paints its view of an older file over the
// preview at the next repaint.
TEST_F(Viewer, ThePluginsWindowHidesWhileAHandlerShowsAFileAndComesBackWithItsFile) {
  LoadPlugin(wlxtest::FixturePath(L"Faulty.wlx"));
  const std::wstring text = MakeFile(L"under.txt", "some text\n");
  const std::wstring handled = MakeFile(L"over.gbfile", "drawn by the handler\n");
  Highlight(text);
  const HWND plugin = GetWindow(Panel(), GW_CHILD);
  ASSERT_TRUE(plugin);
  // The faulting fixture draws nothing but the window colour where it does not fault.
  const COLORREF pluginColour = GetSysColor(COLOR_WINDOW);
  ASSERT_NE(pluginColour, fixture::kViewColor);
  auto panelShows = [&](COLORREF colour) {
    return PumpUntil(
        [&] {
          // From the screen, where the windows' paints land, not from a printed copy.
          const TWindowDC dc(Panel());
          return GetPixel(dc.Get(), frmMain->pnlPluginParent.ClientWidth() / 4,
                          frmMain->pnlPluginParent.ClientHeight() / 4) == colour;
        },
        3000);
  };
  EXPECT_TRUE(panelShows(pluginColour));

  Highlight(handled);
  EXPECT_TRUE(panelShows(fixture::kViewColor));
  // A new size repaints both windows.
  frmMain->SetClientSize(frmMain->ClientWidth() + 60, frmMain->ClientHeight() + 40);
  RedrawWindow(frmMain->Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_TRUE(panelShows(fixture::kViewColor)) << "the plugin's window painted over the handler";

  // The file that the plugin still has: not asked again, its window back.
  Highlight(text);
  EXPECT_TRUE(IsWindowVisible(plugin));
  EXPECT_TRUE(panelShows(pluginColour));
  EXPECT_TRUE(FReported.empty());
}

// Deep trees: a picture, a file with a preview handler, a plugin's library and the file it
// shows, each at a path of more than 300 characters.
TEST_F(Viewer, FilesAndPluginsBeyondMaxPathAreShown) {
  const std::wstring base = ExtractFilePath(MakeFile(L"anchor", ""));
  const std::wstring deep = MakeDeepFolder(base, 300);
  ASSERT_FALSE(deep.empty());
  const std::wstring inside = deep.substr(base.size());  // for MakeFile, relative to base

  const std::wstring picture = deep + L"solid picture.png";
  ASSERT_GT(picture.size(), 300u);
  ASSERT_TRUE(CopyFileW(Picture("solid.png").c_str(), picture.c_str(), FALSE));
  Highlight(picture);
  // The picture may come from a decoder beside the polling loop: wait for it on screen.
  const bool onScreen = PumpUntil(
      [&] {
        if (!BoxShown()) return false;
        const TWindowDC dc(Box());
        return GetPixel(dc.Get(), frmMain->pbxPicture.ClientWidth() / 2,
                        frmMain->pbxPicture.ClientHeight() / 2) == RGB(255, 0, 0);
      },
      5000);
  EXPECT_TRUE(onScreen) << "the picture at " << picture.size() << " characters";

  const std::wstring handled = MakeFile(inside + L"drawn by the handler.gbfile", "deep down\n");
  Highlight(handled);
  ASSERT_TRUE(HandlerView());
  EXPECT_EQ(WindowText(HandlerView()), L"deep down");

  // Another name than the fixture's, so that its library cannot stand in for this one.
  const std::wstring library = deep + L"Deep Recorder.wlx";
  ASSERT_TRUE(CopyFileW(wlxtest::FixturePath(L"Recorder.wlx").c_str(), library.c_str(), FALSE));
  LoadPlugin(library);
  EXPECT_TRUE(wlxtest::IsLoaded(L"Deep Recorder.wlx"));
  const std::wstring text = MakeFile(inside + L"shown by the plugin.txt", "text\n");
  Highlight(text);
  ASSERT_TRUE(PluginView());
  EXPECT_EQ(WindowText(PluginView()), text);
  EXPECT_TRUE(FReported.empty()) << Utf16ToUtf8(FReported.empty() ? L"" : FReported[0]);
}

TEST_F(Viewer, ThePictureLandsWhereTheFitSays) {
  struct TCase {
    const char* Name;
    int Width, Height;
    COLORREF Color;
  };
  // Solid pictures: one smaller than the box, one wider and one taller than its proportions.
  const TCase cases[] = {{"solid.png", 200, 100, RGB(255, 0, 0)},
                         {"wide.png", 2400, 600, RGB(0, 160, 0)},
                         {"tall.png", 300, 1200, RGB(0, 0, 160)}};
  for (const TCase& c : cases) {
    Highlight(Picture(c.Name));
    ASSERT_TRUE(BoxShown()) << c.Name;
    const RECT want = FitPictureRect(frmMain->pbxPicture.ClientWidth(),
                                     frmMain->pbxPicture.ClientHeight(), c.Width, c.Height);
    const RECT got = TWindowCapture(frmMain->Handle()).BoundsOf(Box(), c.Color);
    EXPECT_NEAR(got.left, want.left, 1) << c.Name;
    EXPECT_NEAR(got.top, want.top, 1) << c.Name;
    EXPECT_NEAR(got.right, want.right, 1) << c.Name;
    EXPECT_NEAR(got.bottom, want.bottom, 1) << c.Name;
  }
}

// How dark a pixel is: the frame of the framed pictures is black.
bool Dark(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 120; }

TEST_F(Viewer, A24MegapixelJpegOfEveryKindIsDrawnFittedToThePixel) {
  // 6000 x 4000 in a black frame 60 pixels wide: at the box's scale the frame is a few pixels
  // wide, so the picture's first and last rows and columns are dark and what lies beside
  // them is not. Cut short, the file has no bottom edge; its top half is there.
  struct TCase {
    const char* Name;
    bool Whole;
  };
  const TCase cases[] = {{"framed.jpg", true},
                         {"framed-progressive.jpg", true},
                         {"framed-cmyk.jpg", true},
                         {"framed-cut.jpg", false}};
  for (const TCase& c : cases) {
    // From a file that no viewer shows, so that the box is hidden when the picture is asked for.
    Highlight(MakeFile(L"before.txt", "text\n"));
    const int decodes = frmMain->PictureLoader() ? frmMain->PictureLoader()->DecodesStarted() : 0;
    Highlight(Picture(c.Name));
    ASSERT_TRUE(BoxShown()) << c.Name;
    EXPECT_EQ(frmMain->PictureLoader()->DecodesStarted(), decodes + 1)
        << c.Name << ": decoded twice";
    const RECT want = FitPictureRect(frmMain->pbxPicture.ClientWidth(),
                                     frmMain->pbxPicture.ClientHeight(), 6000, 4000);
    const auto* picture = dynamic_cast<const TWICImage*>(frmMain->Graphic());
    ASSERT_TRUE(picture && picture->Info()) << c.Name;
    EXPECT_EQ(picture->Info()->Decoder, L"libjpeg-turbo") << c.Name;
    // Decoded at the size it is drawn at: the paint scales nothing.
    EXPECT_EQ(picture->DecodedSize().cx, want.right - want.left) << c.Name;
    EXPECT_EQ(picture->DecodedSize().cy, want.bottom - want.top) << c.Name;
    const TWindowCapture capture(frmMain->Handle());
    const LONG midX = (want.left + want.right) / 2, midY = (want.top + want.bottom) / 2;
    EXPECT_TRUE(Dark(capture.At(Box(), midX, want.top))) << c.Name;
    if (want.top > 0) {
      EXPECT_FALSE(Dark(capture.At(Box(), midX, want.top - 1))) << c.Name;
    }
    EXPECT_TRUE(Dark(capture.At(Box(), want.left, want.top + 40))) << c.Name;
    EXPECT_TRUE(Dark(capture.At(Box(), want.right - 1, want.top + 40))) << c.Name;
    if (want.left > 0) {
      EXPECT_FALSE(Dark(capture.At(Box(), want.left - 1, want.top + 40))) << c.Name;
    }
    if (c.Whole) {
      EXPECT_TRUE(Dark(capture.At(Box(), midX, want.bottom - 1))) << c.Name;
      if (want.bottom < frmMain->pbxPicture.ClientHeight()) {
        EXPECT_FALSE(Dark(capture.At(Box(), midX, want.bottom))) << c.Name;
      }
      // Between red at the top and blue at the bottom: purple in the middle.
      const COLORREF middle = capture.At(Box(), midX, midY);
      EXPECT_NEAR(GetRValue(middle), 128, 30) << c.Name;
      EXPECT_NEAR(GetBValue(middle), 128, 30) << c.Name;
    }
    EXPECT_TRUE(FReported.empty()) << c.Name;
  }
}

TEST_F(Viewer, AGrownBoxDrawsTheCopyItHasUntilTheLoaderBringsALargerOne) {
  Highlight(Picture("framed.jpg"));
  ASSERT_TRUE(BoxShown());
  const auto* before = dynamic_cast<const TWICImage*>(frmMain->Graphic());
  ASSERT_TRUE(before);
  const SIZE small = before->DecodedSize();
  const int decodes = frmMain->PictureLoader()->DecodesStarted();
  RECT r;
  GetWindowRect(frmMain->Handle(), &r);
  SetWindowPos(frmMain->Handle(), nullptr, 0, 0, r.right - r.left + 300, r.bottom - r.top + 200,
               SWP_NOMOVE | SWP_NOZORDER);
  // The paint right after the resize stretches the copy at hand: no decode inside it.
  UpdateWindow(Box());
  EXPECT_EQ(frmMain->Graphic(), before);
  EXPECT_EQ(before->DecodedSize().cx, small.cx);
  EXPECT_TRUE(frmMain->PicturePending()) << "no larger copy was asked for";
  ASSERT_TRUE(PumpUntil([] { return !frmMain->PicturePending(); }, 10000));
  EXPECT_EQ(frmMain->PictureLoader()->DecodesStarted(), decodes + 1);
  const auto* after = dynamic_cast<const TWICImage*>(frmMain->Graphic());
  ASSERT_TRUE(after);
  // Shown and kept, the picture's pixels exist once beside the drawn bitmap.
  EXPECT_TRUE(frmMain->PictureLoader()->Keeps(after->Picture().get()));
  EXPECT_EQ(after->Picture().use_count(), 2);
  const RECT want = FitPictureRect(frmMain->pbxPicture.ClientWidth(),
                                   frmMain->pbxPicture.ClientHeight(), 6000, 4000);
  EXPECT_EQ(after->DecodedSize().cx, want.right - want.left);
  EXPECT_GT(after->DecodedSize().cx, small.cx);
  // Smaller again: the copy at hand is scaled down, nothing is decoded.
  SetWindowPos(frmMain->Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER);
  PumpFor(50);
  EXPECT_FALSE(frmMain->PicturePending());
  EXPECT_EQ(frmMain->PictureLoader()->DecodesStarted(), decodes + 1);
}

// Every viewer, over and over: nothing that the viewers open stays behind them.
TEST_F(Viewer, AThousandUpdatesAcrossEveryViewerLeaveNothingBehind) {
  LoadPlugin(wlxtest::FixturePath(L"Recorder.wlx"));
  // With a plugin loaded, pictures reach the picture box only when the plugin declines them.
  const std::vector<std::wstring> files = {
      MakeFile(L"grow.gbfile", "grow\n"), CopyAs(Picture("solid.png"), L"refuse-solid.png"),
      MakeFile(L"grow-a.txt", "a\n"), CopyAs(Picture("broken.png"), L"refuse-broken.png"),
      MakeFile(L"grow-b.txt", "b\n")};
  auto windows = [] {
    size_t count = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND wnd, LPARAM counter) {
          auto* n = reinterpret_cast<size_t*>(counter);
          ++*n;
          EnumChildWindows(
              wnd, [](HWND, LPARAM c) { return ++*reinterpret_cast<size_t*>(c), TRUE; }, counter);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
  };
  auto update = [&](int i) {
    Order("highlight " + Utf16ToUtf8(files[static_cast<size_t>(i) % files.size()]));
    frmMain->actRefresh.Execute();
    PumpUntil([] { return !frmMain->PicturePending(); }, 10000);
  };
  for (int i = 0; i < 50; ++i) update(i);
  const size_t memory = wlxtest::WorkingSet(), handles = wlxtest::HandleCount(),
               windowCount = windows();
  for (int i = 0; i < 1000; ++i) update(i);
  EXPECT_LT(wlxtest::WorkingSet(), memory + 4 * 1024 * 1024)
      << "working set " << memory << " -> " << wlxtest::WorkingSet();
  EXPECT_LE(wlxtest::HandleCount(), handles + 2) << handles << " -> " << wlxtest::HandleCount();
  EXPECT_EQ(windows(), windowCount);
  EXPECT_FALSE(ErrorShown());
  EXPECT_TRUE(FReported.empty());
}

// In the real polling loop: faulting viewers show in the red panel, and the following goes
// on with the next highlights.
TEST_F(Viewer, FaultingViewersNeverStopTheFollowing) {
  LoadPlugin(wlxtest::FixturePath(L"Faulty.wlx"));
  const std::vector<std::wstring> files = {MakeFile(L"fault-load.txt", "x\n"),
                                           MakeFile(L"x.gbfaultpreview", "x\n"),
                                           Picture("huge.png"), Picture("solid.png")};
  Order("highlight " + Utf16ToUtf8(files[0]));
  CreateDataModule(true);
  // The plugin's fault and the handler's (at its first paint) show; a picture too large to
  // decode is no error.
  const std::vector<bool> expected = {true, true, false, false};
  std::vector<bool> errorSeen(files.size(), false);
  const HWND main = frmMain->Handle();
  const HWND panel = frmMain->pnlError.Handle();
  std::atomic<bool> done{false};
  std::thread user([&] {
    for (size_t i = 0; i < files.size(); ++i) {
      const std::wstring caption = ExtractFileName(files[i]) + L" - Glintbox";
      for (int t = 0; t < 500 && WindowText(main) != caption; ++t) Sleep(10);
      // Long enough for an error to show, however loaded the machine.
      for (int t = 0; t < (expected[i] ? 500 : 30) && !IsWindowVisible(panel); ++t) Sleep(10);
      errorSeen[i] = IsWindowVisible(panel) != FALSE;
      if (i + 1 < files.size()) FHost->Order("highlight " + Utf16ToUtf8(files[i + 1]));
    }
    done = true;
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  Application->Run();
  user.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(errorSeen, expected);
  EXPECT_EQ(WindowText(main), L"solid.png - Glintbox");
  EXPECT_TRUE(BoxShown());
}

// Viewers that misbehave after our call returned, in the real polling loop: each file's
// viewer error shows once in the red panel (never a message box), a quit that a viewer
// posts is ignored and noted, no core spins, and the next highlighted picture is on screen
// without anyone clicking; the user still closes Glintbox as ever.
TEST_F(Viewer, ViewersThatMisbehaveLaterShowOnceAndNeverStopTheFollowing) {
  LoadPlugin(wlxtest::FixturePath(L"Faulty.wlx"));
  struct TCase {
    std::wstring File;
    std::wstring ErrorStart;  // empty: no error
  };
  const std::wstring pluginFault = L"Exception EAccessViolation in module Faulty.wlx at ";
  const std::vector<TCase> cases = {
      {MakeFile(L"fault-paint.txt", "x\n"), pluginFault},
      {MakeFile(L"fault-windows.txt", "x\n"), pluginFault},
      {MakeFile(L"fault-timer.txt", "x\n"), pluginFault},
      {MakeFile(L"x.gbfaultpaint", "x\n"),
       L"Exception EAccessViolation in module PreviewFixture.dll at "},
      {MakeFile(L"post-quit.txt", "x\n"),
       L"The Lister plugin Faulty.wlx asked Glintbox to quit. Glintbox goes on."},
      {MakeFile(L"x.gbquit", "x\n"), L"The preview handler {"},
      {CopyAs(Picture("solid.png"), L"refuse-solid.png"), L""},
  };
  Order("highlight " + Utf16ToUtf8(cases[0].File));
  CreateDataModule(true);
  std::vector<std::wstring> seen(cases.size());
  std::vector<double> cpuShare(cases.size(), 0);
  const HWND main = frmMain->Handle();
  std::atomic<bool> done{false};
  auto cpuTime = [] {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto value = [](FILETIME t) {
      return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return value(kernel) + value(user);
  };
  std::thread user([&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::wstring caption = ExtractFileName(cases[i].File) + L" - Glintbox";
      for (int t = 0; t < 500 && WindowText(main) != caption; ++t) Sleep(10);
      const bool error = !cases[i].ErrorStart.empty();
      for (int t = 0; t < (error ? 500 : 30) && !ErrorShown(); ++t) Sleep(10);
      // The viewer keeps faulting (paints, ticks) while it stays: what does it cost?
      const ULONGLONG before = cpuTime();
      Sleep(400);
      cpuShare[i] = static_cast<double>(cpuTime() - before) / (400 * 10000.0);
      seen[i] = ErrorShown() ? ErrorText() : L"";
      if (i + 1 < cases.size()) FHost->Order("highlight " + Utf16ToUtf8(cases[i + 1].File));
    }
    done = true;
    PostMessageW(main, WM_CLOSE, 0, 0);
  });
  Application->Run();
  user.join();
  EXPECT_TRUE(done);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(Utf16ToUtf8(cases[i].File));
    if (cases[i].ErrorStart.empty())
      EXPECT_EQ(seen[i], L"");
    else
      EXPECT_EQ(seen[i].rfind(cases[i].ErrorStart, 0), 0u) << Utf16ToUtf8(seen[i]);
    EXPECT_LT(cpuShare[i], 0.5) << "a core spins";
  }
  EXPECT_TRUE(FReported.empty()) << Utf16ToUtf8(FReported.front());
  EXPECT_EQ(WindowText(main), L"refuse-solid.png - Glintbox");
  EXPECT_FALSE(PanelShown());
  EXPECT_TRUE(BoxShown());
}

// A plugin that subclassed the panel and is replaced (Ctrl+L): the panel's procedure is
// ours again before the library goes, and the panel goes on working for the next plugin.
// A handler that faults in SetRect when the window is resized: the red panel.
TEST_F(Viewer, APluginOrHandlerLeavesNothingBehindAndAResizeFaultShowsInThePanel) {
  const LONG_PTR ours = GetWindowLongPtrW(Panel(), GWLP_WNDPROC);
  LoadPlugin(wlxtest::FixturePath(L"Faulty.wlx"));
  Highlight(MakeFile(L"subclass-parent-keep-window.txt", "x\n"));
  ASSERT_NE(GetWindowLongPtrW(Panel(), GWLP_WNDPROC), ours) << "the plugin subclassed";
  const std::vector<HWND> faulty = ChildrenOfClass(Panel(), L"GlintFaultyView");
  ASSERT_EQ(faulty.size(), 1u);
  const HWND left = faulty[0];
  LoadPlugin(wlxtest::FixturePath(L"Recorder.wlx"));
  EXPECT_EQ(GetWindowLongPtrW(Panel(), GWLP_WNDPROC), ours);
  EXPECT_FALSE(IsWindow(left)) << "the window its close left alive";
  EXPECT_FALSE(wlxtest::IsLoaded(L"Faulty.wlx"));
  const std::wstring text = MakeFile(L"notes.txt", "x\n");
  Highlight(text);
  ASSERT_TRUE(PluginView());
  EXPECT_EQ(WindowText(PluginView()), text);

  Highlight(MakeFile(L"x.gbfaultsetrect", "x\n"));
  ASSERT_FALSE(ErrorShown());
  frmMain->SetClientSize(500, 330);
  PumpFor(50);
  ASSERT_TRUE(ErrorShown());
  EXPECT_EQ(ErrorText().rfind(L"Exception EAccessViolation in module PreviewFixture.dll at ", 0),
            0u)
      << Utf16ToUtf8(ErrorText());
  EXPECT_TRUE(FReported.empty());
}

}  // namespace
}  // namespace glint::testing
