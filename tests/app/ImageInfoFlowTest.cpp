// The Image Info window driven by the main window beside a host stand-in: where it opens
// and how it looks; its rows for pictures of known properties, for files shown by a preview
// handler (also one that fails) and by a Lister plugin, for files that show in no viewer;
// the picture's scale following the window's size.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "info/ImageInfoRows.h"
#include "lister/WlxTestSupport.h"
#include "platform/FileName.h"
#include "platform/OSError.h"
#include "platform/TextConv.h"
#include "preview/FixtureRegistration.h"

namespace glint::testing {
namespace {

std::wstring TestPicture(const std::wstring& name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + name;
}

std::wstring Value(int group, const std::wstring& label) {
  for (const auto& [caption, value] : ImageInfoRows(group))
    if (caption == label) return value;
  return L"(no row " + label + L")";
}

bool GroupShown(int group) {
  return !(frmImageInfo->lvwFields.Groups().at(group).State & lgsHidden);
}

// A name for a fixture handler class of the run's registration (the class key's default
// value), for the life of the object.
class THandlerName {
 public:
  THandlerName(const std::wstring& classId, const std::wstring& name) : FKey(L"CLSID\\" + classId) {
    SetClassesValue(FKey, L"", name);
  }
  ~THandlerName() {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + FKey).c_str(), nullptr);
  }
  THandlerName(const THandlerName&) = delete;
  THandlerName& operator=(const THandlerName&) = delete;

 private:
  std::wstring FKey;
};

// The fixture class that previews and the one that faults in Initialize.
const fixture::TFixtureClass& kHandler = fixture::kFixtureClasses[0];
const fixture::TFixtureClass& kFaulting = fixture::kFixtureClasses[6];

class TImageInfoFlow : public TMainFormFixture {
 protected:
  // A host, the Image Info window open, and the file shown.
  void OpenWith(const std::wstring& path) {
    StartHost();
    Show(path);
    frmMain->actViewImageInfo.Execute();
    ASSERT_TRUE(frmImageInfo->Visible());
  }
  void Show(const std::wstring& path) {
    Order("highlight " + Utf16ToUtf8(path));
    frmMain->actRefresh.Execute();
    // The picture first, then our own viewer for what it declines.
    PumpUntil(
        [] {
          return !frmMain->PicturePending() &&
                 !(frmMain->TextReader() && frmMain->TextReader()->Busy());
        },
        10000);
  }
  std::wstring Scratch(const std::wstring& name, const std::string& bytes) {
    const std::wstring path = FSandbox.Base() + name;
    WriteWholeFile(path, bytes);
    return path;
  }
};

TEST_F(TImageInfoFlow, OpensBesideTheMainWindowAsATranslucentToolWindowThatTakesNoKeys) {
  const HWND main = frmMain->Handle();
  SetForegroundWindow(main);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == main; }));
  OpenWith(TestPicture(L"solid.png"));
  const HWND wnd = frmImageInfo->Handle();
  EXPECT_EQ(WindowText(wnd), L"Image Info");
  const auto exStyle = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(GetWindowLongPtrW(wnd, GWL_STYLE) & WS_THICKFRAME);
  // Wine keeps topmost and alpha without drawing them: they are read through the API.
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(wnd, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 192);
  PumpFor(100);
  EXPECT_EQ(GetForegroundWindow(), main);

  RECT own{}, beside{}, work{};
  GetWindowRect(wnd, &own);
  GetWindowRect(main, &beside);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_TRUE(own.left == beside.right || own.right == beside.left)
      << own.left << " against " << beside.left << ".." << beside.right;
  EXPECT_EQ(own.top, beside.top);
  EXPECT_TRUE(own.left >= work.left && own.right <= work.right && own.bottom <= work.bottom);

  // Moved by the user, it reopens where the user left it.
  SetWindowPos(wnd, nullptr, work.left + 100, work.top + 50, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  frmMain->actViewImageInfo.Execute();
  frmMain->actViewImageInfo.Execute();
  GetWindowRect(wnd, &own);
  EXPECT_EQ(own.left, work.left + 100);
  EXPECT_EQ(own.top, work.top + 50);
  EXPECT_TRUE(FReported.empty());
}

struct TPictureCase {
  const wchar_t* File;
  TRows Picture;  // without the decoder and the drawn size
  TRows Metadata;
  const wchar_t* Decoded;
};

TEST_F(TImageInfoFlow, PicturesOfKnownPropertiesShowWhatTheirDecoderKnows) {
  const TPictureCase cases[] = {
      {L"text.png",
       {{L"Format", L"PNG Decoder"},
        {L"Pixel format", L"24bpp BGR"},
        {L"Bits per pixel", L"24"},
        {L"Alpha", L"No"},
        {L"Dimensions", L"64 \u00D7 32 pixels"},
        {L"Resolution", L"300 DPI"},
        {L"Frames", L"1"}},
       // Latin-1 text as it stands; a line break shown as a space.
       {{L"Title", L"A test picture"},
        {L"Comment", L"Caf\u00E9 au lait"},
        {L"Description", L"Line one Line two"}},
       L"Windows Imaging Component at full size (64 \u00D7 32 pixels)"},
      {L"gray16.png",
       {{L"Format", L"PNG Decoder"},
        {L"Pixel format", L"16bpp Grayscale"},
        {L"Bits per pixel", L"16"},
        {L"Alpha", L"No"},
        {L"Dimensions", L"40 \u00D7 30 pixels"},
        {L"Resolution", L"96 DPI"},
        {L"Frames", L"1"}},
       {{L"None found", L""}},
       L"Windows Imaging Component at full size (40 \u00D7 30 pixels)"},
      {L"alpha.png",
       {{L"Format", L"PNG Decoder"},
        {L"Pixel format", L"32bpp BGRA"},
        {L"Bits per pixel", L"32"},
        {L"Alpha", L"Yes"},
        {L"Dimensions", L"64 \u00D7 64 pixels"},
        {L"Resolution", L"96 DPI"},
        {L"Frames", L"1"}},
       {{L"None found", L""}},
       L"Windows Imaging Component at full size (64 \u00D7 64 pixels)"},
      {L"three.gif",
       {{L"Format", L"GIF Decoder"},
        {L"Pixel format", L"8bpp Indexed"},
        {L"Bits per pixel", L"8"},
        {L"Alpha", L"No"},
        {L"Dimensions", L"30 \u00D7 20 pixels"},
        {L"Resolution", L"96 DPI"},
        {L"Frames", L"3"},
        // An animation: three frames of 100 ms, looped for ever.
        {L"Plays", L"For ever"},
        {L"Duration", L"0.30 s per pass"}},
       {{L"None found", L""}},
       L"Windows Imaging Component at full size (30 \u00D7 20 pixels)"},
      {L"camera.jpg",
       {{L"Format", L"JPEG Decoder"},
        {L"Pixel format", L"24bpp BGR"},
        {L"Bits per pixel", L"24"},
        {L"Alpha", L"No"},
        {L"Dimensions", L"320 \u00D7 240 pixels"},
        // Orientation 6: shown turned.
        {L"Oriented size", L"240 \u00D7 320 pixels"},
        {L"Resolution", L"96 DPI"},
        {L"Frames", L"1"}},
       kCameraRows,
       // Smaller than the box: decoded whole.
       L"libjpeg-turbo at full size (320 \u00D7 240 pixels)"},
  };
  StartHost();
  frmMain->actViewImageInfo.Execute();
  for (const TPictureCase& c : cases) {
    const std::wstring path = TestPicture(c.File);
    Show(path);
    const std::string name = Utf16ToUtf8(c.File);
    EXPECT_EQ(Value(TfrmImageInfo::igFile, L"Path"), path) << name;
    EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igViewer), (TRows{{L"Shown by", L"Picture"}})) << name;
    ASSERT_TRUE(GroupShown(TfrmImageInfo::igPicture)) << name;
    TRows picture = ImageInfoRows(TfrmImageInfo::igPicture);
    ASSERT_EQ(picture.size(), c.Picture.size() + 2) << name;
    EXPECT_EQ(picture.back().first, L"Drawn at") << name;
    picture.pop_back();
    EXPECT_EQ(picture.back(), (std::pair<std::wstring, std::wstring>{L"Decoded by", c.Decoded}))
        << name;
    picture.pop_back();
    EXPECT_EQ(picture, c.Picture) << name;
    const std::wstring header =
        frmImageInfo->lvwFields.Groups().at(TfrmImageInfo::igMetadata).Header;
    if (header == L"Metadata (unavailable)") {
      // WIC here (Wine's) does not read a JPEG's EXIF: that is said, nothing is made up;
      // the orientation, read from the file's own EXIF segment, is shown.
      EXPECT_STREQ(c.File, L"camera.jpg");
      EXPECT_EQ(
          ImageInfoRows(TfrmImageInfo::igMetadata),
          (TRows{{L"Orientation", L"6 (rotated 90\u00B0 clockwise)"},
                 {L"Unavailable",
                  L"The file holds EXIF metadata, but WIC on this system does not read it."}}));
    } else {
      EXPECT_EQ(header, L"Metadata") << name;
      EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igMetadata), c.Metadata) << name;
    }
  }
  EXPECT_TRUE(FReported.empty());
}

// "W × H (S %)" as numbers.
struct TDrawn {
  int Width = 0, Height = 0, Scale = 0;
};
TDrawn ParseDrawn(const std::wstring& text) {
  TDrawn d;
  EXPECT_EQ(std::swscanf(text.c_str(), L"%d \u00D7 %d (%d %%)", &d.Width, &d.Height, &d.Scale), 3)
      << Utf16ToUtf8(text);
  return d;
}

// The picture fills the box along one side, keeps its proportions, and the scale is its
// drawn width against its own.
void ExpectFitted(const TDrawn& d, int width, int height) {
  const int boxWidth = frmMain->pbxPicture.ClientWidth();
  const int boxHeight = frmMain->pbxPicture.ClientHeight();
  EXPECT_TRUE((d.Width == boxWidth && d.Height <= boxHeight) ||
              (d.Height == boxHeight && d.Width <= boxWidth))
      << d.Width << "x" << d.Height << " in " << boxWidth << "x" << boxHeight;
  EXPECT_NEAR(d.Width * height, d.Height * width, width);
  EXPECT_EQ(d.Scale, static_cast<int>(std::lround(100.0 * d.Width / width)));
}

TEST_F(TImageInfoFlow, TheScaleFollowsTheSizeThePictureIsDrawnAt) {
  OpenWith(TestPicture(L"photo.jpg"));
  const TDrawn before = ParseDrawn(Value(TfrmImageInfo::igPicture, L"Drawn at"));
  ExpectFitted(before, 1600, 1200);
  EXPECT_LT(before.Scale, 100);

  frmMain->SetClientSize(900, 700);
  PumpFor(50);
  const TDrawn after = ParseDrawn(Value(TfrmImageInfo::igPicture, L"Drawn at"));
  ExpectFitted(after, 1600, 1200);
  EXPECT_GT(after.Scale, before.Scale);

  Show(TestPicture(L"three.gif"));
  EXPECT_EQ(Value(TfrmImageInfo::igPicture, L"Drawn at"), L"30 \u00D7 20 (100 %)")
      << "a small picture is never enlarged";
  EXPECT_TRUE(FReported.empty());
}

TEST_F(TImageInfoFlow, OpenedAfterAPictureWasShownItTellsAllOfThatPicture) {
  StartHost();
  Show(TestPicture(L"three.gif"));
  frmMain->actViewImageInfo.Execute();
  EXPECT_EQ(Value(TfrmImageInfo::igPicture, L"Format"), L"GIF Decoder");
  EXPECT_EQ(Value(TfrmImageInfo::igPicture, L"Frames"), L"3");
  EXPECT_EQ(Value(TfrmImageInfo::igMetadata, L"None found"), L"");
  EXPECT_TRUE(FReported.empty());
}

TEST_F(TImageInfoFlow, AFileShownByAPreviewHandlerNamesTheHandlerOrItsError) {
  ASSERT_EQ(kFaulting.FaultAt, fixture::TFaultAt::Initialize);
  const THandlerName name(kHandler.ClassId, L"Glintbox test handler");
  // Picture bytes under a handler's extension: the handler shows them, no decoder reads them.
  const std::vector<uint8_t> picture = ReadWholeFile(TestPicture(L"solid.png"));
  OpenWith(Scratch(L"shown" + std::wstring(kHandler.Extension),
                   std::string(picture.begin(), picture.end())));
  EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igViewer),
            (TRows{{L"Shown by", L"Preview handler"},
                   {L"Handler CLSID", kHandler.ClassId},
                   {L"Handler name", L"Glintbox test handler"}}));
  EXPECT_FALSE(GroupShown(TfrmImageInfo::igPicture));
  EXPECT_FALSE(GroupShown(TfrmImageInfo::igMetadata));
  EXPECT_TRUE(ImageInfoRows(TfrmImageInfo::igPicture).empty());

  Show(Scratch(L"faults" + std::wstring(kFaulting.Extension), "first line\r\n"));
  ASSERT_TRUE(frmMain->pnlError.Visible());
  std::wstring error = frmMain->pnlError.Caption();
  for (wchar_t& c : error)
    if (c == L'\r' || c == L'\n') c = L' ';
  EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igViewer),
            (TRows{{L"Shown by", L"Preview handler"},
                   {L"Handler CLSID", kFaulting.ClassId},
                   {L"Handler name", L"(no name registered)"},
                   {L"Error", error}}));
  EXPECT_TRUE(FReported.empty());
}

TEST_F(TImageInfoFlow, AFileShownByAListerPluginNamesItsLibrary) {
  const std::wstring plugin = wlxtest::FixturePath(L"Recorder.wlx");
  frmMain->actFileLoadPlugin.Dialog().FileName = plugin;
  frmMain->actFileLoadPlugin.OnAccept(nullptr);
  OpenWith(Scratch(L"notes.txt", "some notes\r\n"));
  EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igViewer),
            (TRows{{L"Shown by", L"Lister plugin"}, {L"Plugin library", plugin}}));
  EXPECT_FALSE(GroupShown(TfrmImageInfo::igPicture));

  // Declined by the plugin and no picture: our text view shows it and tells how.
  Show(Scratch(L"refuse.txt", "declined\r\n"));
  EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igViewer),
            (TRows{{L"Shown by", L"Glintbox's text view"},
                   {L"Shown as", L"Text"},
                   {L"Encoding", L"UTF-8 (no mark; plain ASCII)"},
                   {L"Line endings", L"CR LF 1"},
                   {L"Lines read", L"2"},
                   {L"Colours", L"plain text"},
                   {L"Cut", L"no: the whole file is shown"}}));
  EXPECT_TRUE(FReported.empty());
}

TEST_F(TImageInfoFlow, AFileThatShowsInNoViewerStillTellsTheFile) {
  const std::wstring path = Scratch(L"big.dat", std::string(1234567, 'x'));
  {
    TFileHandle file(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    // 2021-05-01 14:03:22 UTC.
    SYSTEMTIME utc{2021, 5, 6, 1, 14, 3, 22, 0};
    FILETIME time{};
    SystemTimeToFileTime(&utc, &time);
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &time));
  }
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  OpenWith(path);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igViewer).at(0),
            (std::pair<std::wstring, std::wstring>{L"Shown by", L"Glintbox's text view"}));
  EXPECT_FALSE(GroupShown(TfrmImageInfo::igPicture));
  const TRows file = ImageInfoRows(TfrmImageInfo::igFile);
  ASSERT_EQ(file.size(), 4u);
  EXPECT_EQ(file[0], (std::pair<std::wstring, std::wstring>{L"Path", path}));
  EXPECT_EQ(file[1],
            (std::pair<std::wstring, std::wstring>{L"Size", L"1.2 MB (1,234,567 bytes)"}));
  EXPECT_EQ(file[2].first, L"Modified");
  // Local time in the user's format: the time zone moves the hours, not the year or seconds.
  EXPECT_NE(file[2].second.find(L"2021"), std::wstring::npos) << Utf16ToUtf8(file[2].second);
  EXPECT_NE(file[2].second.find(L":22"), std::wstring::npos) << Utf16ToUtf8(file[2].second);
  EXPECT_EQ(file[3].first, L"Attributes");
  EXPECT_EQ(file[3].second.rfind(L"Read-only", 0), 0u) << Utf16ToUtf8(file[3].second);

  // A file gone by the time it is highlighted.
  const std::wstring gone = FSandbox.Base() + L"gone.png";
  Show(gone);
  EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igFile),
            (TRows{{L"Path", gone}, {L"Status", SysErrorMessage(ERROR_FILE_NOT_FOUND)}}));
  const TRows viewer = ImageInfoRows(TfrmImageInfo::igViewer);
  ASSERT_EQ(viewer.size(), 3u);
  EXPECT_EQ(viewer[1], (std::pair<std::wstring, std::wstring>{L"Shown as", L"Card"}));
  EXPECT_NE(viewer[2].second.find(L"The file is gone"), std::wstring::npos);
  EXPECT_TRUE(FReported.empty());
}

}  // namespace
}  // namespace glint::testing
