/*
 * Turns a snapshot of the shown file into labelled rows of text and puts them into a grouped list.
 * Populate stores the snapshot, collects the rows in FRows by way of the Add...Rows methods and
 * the text helpers, and ends with ShowRows, which refills the list from FRows. SetDrawnSize
 * changes a single stored row later and calls ShowRows again, without reading the file anew.
 * FDrawnRow is an index into FRows, so the two must be reset and filled together.
 */
#include "info/F_ImageInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <iterator>
#include <numeric>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/Registry.h"
#include "platform/ScopeExit.h"
#include "platform/gui/Application.h"
#include "views/FileFacts.h"

namespace glint {

TfrmImageInfo* frmImageInfo = nullptr;

namespace {

// Texts from files and other programs (labels too: a PNG's keywords) are shown as they are,
// on one line and not endlessly.
constexpr size_t kMaxShownText = 1024;

std::wstring OneLine(const std::wstring& text) {
  // The cut comes before the replacement, so a huge text costs no more than its first 1024
  // characters; the ellipsis is added on top of these.
  std::wstring line = text.substr(0, kMaxShownText);
  std::replace_if(
      line.begin(), line.end(), [](wchar_t c) { return c < L' ' || c == 0x7F; }, L' ');
  if (text.size() > kMaxShownText) line += L"\u2026";
  return line;
}

// Up to decimals places, without trailing zeros: 2.8, 50, 29.53.
std::wstring Number(double value, int decimals) {
  wchar_t text[64];
  std::swprintf(text, std::size(text), L"%.*f", decimals, value);
  std::wstring s = text;
  // Zeros are stripped only behind a decimal point, otherwise "50" would become "5". With one
  // decimal, 50 goes from "50.0" to "50." to "50".
  if (s.find(L'.') != std::wstring::npos) {
    s.erase(s.find_last_not_of(L'0') + 1);
    if (s.back() == L'.') s.pop_back();
  }
  return s;
}

std::wstring Dimensions(long width, long height) {
  return std::to_wstring(width) + L" \u00D7 " + std::to_wstring(height);
}

std::wstring ResolutionText(double x, double y) {
  if (x <= 0 || y <= 0) return L"Not given";
  // The rounded texts are compared, not the doubles: 96.01 and 96.04 both read "96" and give a
  // single "96 DPI".
  const std::wstring dpiX = Number(x, 1), dpiY = Number(y, 1);
  return (dpiX == dpiY ? dpiX : dpiX + L" \u00D7 " + dpiY) + L" DPI";
}

// A ShownWidth of 0 means that no turned size is given; the stored width counts then.
UINT ShownWidth(const TPictureInfo& picture) {
  return picture.ShownWidth != 0 ? picture.ShownWidth : picture.Width;
}

std::wstring DrawnText(SIZE drawn, UINT width) {
  if (drawn.cx <= 0 || drawn.cy <= 0 || width == 0) return L"Not drawn";
  // Whole per cent, halves rounded up; tenths below 10 %.
  const double scale = 100.0 * drawn.cx / width;
  // The limit is 9.95 because rounding to tenths would give 10 from there on. 300 of 4000 pixels
  // read "7.5 %", 1000 of 3000 read "33 %".
  const std::wstring percent =
      scale < 9.95 ? Number(std::round(scale * 10) / 10, 1) : std::to_wstring(std::lround(scale));
  return Dimensions(drawn.cx, drawn.cy) + L" (" + percent + L" %)";
}

// Which decoder made the pixels and at what scale: "libjpeg-turbo at 1/4 (1500 × 1000
// pixels)".
std::wstring DecodedText(const TPictureInfo& picture) {
  const std::wstring size =
      L" (" +
      Dimensions(static_cast<long>(picture.DecodedWidth), static_cast<long>(picture.DecodedHeight)) +
      L" pixels)";
  if (picture.JpegScale > 0 && picture.JpegScale < 8) {
    // JpegScale counts eighths, and the greatest common divisor reduces the fraction: 2 becomes
    // 1/4, 6 becomes 3/4, 3 stays 3/8. The values 0 and 8 do not get here.
    const int divisor = std::gcd(picture.JpegScale, 8);
    return picture.Decoder + L" at " + std::to_wstring(picture.JpegScale / divisor) + L"/" +
           std::to_wstring(8 / divisor) + size;
  }
  if (picture.ScaledByCodec) return picture.Decoder + L", scaled by its codec" + size;
  return picture.Decoder + L" at full size" + size;
}

std::wstring ViewerName(TViewerKind viewer) {
  switch (viewer) {
    case TViewerKind::vkPreviewHandler:
      return L"Preview handler";
    case TViewerKind::vkListerPlugin:
      return L"Lister plugin";
    case TViewerKind::vkPicture:
      return L"Picture";
    case TViewerKind::vkTextView:
      return L"Glintbox's text view";
    default:
      return L"Nothing";
  }
}

// The name registered for the class, as the shell would show it; a value that cannot be
// read says why.
std::wstring HandlerName(const std::wstring& classId) {
  // The exception is caught here so that it costs one value; left to Populate, it would end the
  // filling and lose the rows that follow.
  try {
    const std::optional<std::wstring> name = RegisteredClassName(classId);
    if (!name) return L"(not registered)";
    return name->empty() ? L"(no name registered)" : *name;
  } catch (const Exception& e) {
    return e.Message();
  }
}

// A zero denominator gives 0 instead of a division by zero. CoordinateText relies on this, while
// the exposure, f-number and focal length texts test the denominator first.
double Quotient(std::pair<uint32_t, uint32_t> fraction) {
  return fraction.second ? static_cast<double>(fraction.first) / fraction.second : 0;
}

// An EXIF date "2021:05:01 14:03:22" with dashes in the date; any other text as it is.
std::wstring DateText(const std::wstring& text) {
  static constexpr wchar_t kShape[] = L"dddd:dd:dd dd:dd:dd";
  // The array's size includes its NUL, hence the minus 1: at least 19 characters are needed.
  // Anything behind the nineteenth is not checked and stays in the result.
  if (text.size() < std::size(kShape) - 1) return text;
  for (size_t i = 0; i + 1 < std::size(kShape); ++i)
    if (kShape[i] == L'd' ? !std::iswdigit(text[i]) : text[i] != kShape[i]) return text;
  std::wstring date = text;
  date[4] = date[7] = L'-';
  return date;
}

std::wstring OrientationText(uint64_t value) {
  static constexpr const wchar_t* kNames[] = {
      L"normal",
      L"mirrored horizontally",
      L"rotated 180\u00B0",
      L"mirrored vertically",
      L"mirrored horizontally, rotated 270\u00B0 clockwise",
      L"rotated 90\u00B0 clockwise",
      L"mirrored horizontally, rotated 90\u00B0 clockwise",
      L"rotated 270\u00B0 clockwise",
  };
  const std::wstring number = std::to_wstring(value);
  // Names exist for 1 to 8, stored from index 0, so 6 gives "6 (rotated 90° clockwise)". A value
  // outside that range, such as 0 or 9, is shown as a bare number.
  if (value < 1 || value > std::size(kNames)) return number;
  return number + L" (" + kNames[value - 1] + L")";
}

// Seconds as a camera shows them: "1/250 s" below a second, "2.5 s" above.
std::wstring ExposureText(std::pair<uint32_t, uint32_t> f) {
  if (f.second == 0) return L"";
  // The test for a zero numerator must come before the remainder, which would divide by it.
  // 10/2500 divides evenly and becomes "1/250 s"; 3/10 does not and becomes "0.3 s"; 5/2 is not
  // below a second and becomes "2.5 s".
  if (f.first == 0 || f.first >= f.second || f.second % f.first != 0)
    return Number(Quotient(f), f.first >= f.second ? 1 : 4) + L" s";
  return L"1/" + std::to_wstring(f.second / f.first) + L" s";
}

std::wstring FNumberText(std::pair<uint32_t, uint32_t> f) {
  return f.second ? L"f/" + Number(Quotient(f), 1) : L"";
}

std::wstring FocalLengthText(std::pair<uint32_t, uint32_t> f) {
  return f.second ? Number(Quotient(f), 1) + L" mm" : L"";
}

// Degrees, minutes and seconds with the hemisphere: 48° 51' 29.5" N.
std::wstring CoordinateText(const TMetadataValue& angle, const std::wstring& reference) {
  static constexpr const wchar_t* kUnits[] = {L"\u00B0", L"'", L"\""};
  std::wstring text;
  // Takes as many fractions as there are, up to three, so an angle without seconds ends after the
  // minutes. 2950/100 as the third gives 29.5".
  for (size_t i = 0; i < angle.Fractions.size() && i < std::size(kUnits); ++i)
    text += (i ? L" " : L"") + Number(Quotient(angle.Fractions[i]), 2) + kUnits[i];
  if (!text.empty() && !reference.empty()) text += L" " + reference;
  return text;
}

// Returns the first entry with the tag, or null. The pointer leads into picture.Photo, so it must
// not outlive the picture or a change of that list.
const TMetadataValue* Find(const TPictureInfo& picture, TPhotoTag tag) {
  for (const auto& [t, value] : picture.Photo)
    if (t == tag) return &value;
  return nullptr;
}

// A missing tag and a tag without fractions both give an empty text, for which AddMetadataRows
// adds no row.
std::wstring FirstFraction(const TMetadataValue* value,
                           std::wstring (*format)(std::pair<uint32_t, uint32_t>)) {
  return value && !value->Fractions.empty() ? format(value->Fractions.front()) : L"";
}

std::wstring GpsText(const TPictureInfo& picture) {
  // Without its reference an angle is shown with no hemisphere; a reference without an angle gives
  // nothing.
  auto part = [&picture](TPhotoTag angle, TPhotoTag reference) {
    const TMetadataValue* a = Find(picture, angle);
    const TMetadataValue* r = Find(picture, reference);
    return a ? CoordinateText(*a, r ? r->Text : L"") : L"";
  };
  const std::wstring latitude = part(TPhotoTag::ptGpsLatitude, TPhotoTag::ptGpsLatitudeRef);
  const std::wstring longitude = part(TPhotoTag::ptGpsLongitude, TPhotoTag::ptGpsLongitudeRef);
  // At most one of the two has text here, so joining them gives that one without a stray comma.
  if (latitude.empty() || longitude.empty()) return latitude + longitude;
  return latitude + L", " + longitude;
}

}  // namespace

TfrmImageInfo::TfrmImageInfo(TComponent* AOwner)
    : TInfoToolWindow(AOwner, kImageInfoWindowClass, idLvwImageInfo) {
  SetCaption(L"Image Info");
  SetClientSize(440, 480);
  SetUpFields();
}

TfrmImageInfo::~TfrmImageInfo() {
  // The global may point to another instance, which must stay reachable.
  if (frmImageInfo == this) frmImageInfo = nullptr;
}

void TfrmImageInfo::SetUpFields() {
  lvwFields.AddColumn(L"Property");
  lvwFields.AddColumn(L"Value", TAlignment::taLeftJustify, 250);
  lvwFields.AddGroup(igFile, L"File");
  lvwFields.AddGroup(igViewer, L"Viewer");
  // Both picture groups start hidden; ShowRows shows them once the snapshot holds a picture.
  lvwFields.AddGroup(igPicture, L"Picture", lgsHidden);
  lvwFields.AddGroup(igMetadata, L"Metadata", lgsHidden);
  lvwFields.SetGroupView(true);
}

// The first showing opens the window beside the main window, to its right where it fits,
// else to its left; the user's place is kept after that.
void TfrmImageInfo::VisibleChanged() {
  if (Visible() && !FPlacedOnce) {
    // Set before the attempt, so a first showing without a usable main window is not made up for
    // later.
    FPlacedOnce = true;
    PlaceBesideMainForm();
  }
  TInfoToolWindow::VisibleChanged();
}

void TfrmImageInfo::PlaceBesideMainForm() {
  const TForm* mainForm = Application ? Application->MainForm() : nullptr;
  if (!mainForm || mainForm == this || !mainForm->Handle()) return;
  // GetWindowRect needs a real window, and the own one may not exist yet at the first showing.
  HandleNeeded();
  RECT main{}, own{};
  GetWindowRect(mainForm->Handle(), &main);
  GetWindowRect(Handle(), &own);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // The work area leaves out the taskbar; the monitor is the one the main window lies on or is
  // nearest to.
  GetMonitorInfoW(MonitorFromRect(&main, MONITOR_DEFAULTTONEAREST), &monitor);
  const LONG width = own.right - own.left;
  const bool fitsLeft = main.left - width >= monitor.rcWork.left;
  const bool fitsRight = main.right + width <= monitor.rcWork.right;
  // The right side is also taken when neither side fits. With a work area from 0 to 1920, a main
  // window from 100 to 1500 and a width of 450, the right edge would be 1950 and the left one
  // -350, so the window opens at 1500.
  SetDesignedPosition(fitsRight || !fitsLeft ? main.right : main.left - width, main.top);
}

void TfrmImageInfo::Populate(const TShownFile& Shown) {
  // Stored before the rows are made, because AddPictureRows takes the drawn size from FShown and
  // not from its arguments.
  FShown = Shown;
  FRows.clear();
  // An index left from the earlier rows would let SetDrawnSize overwrite an unrelated row or reach
  // past the end.
  FDrawnRow = -1;
  FMetadataHeader = L"Metadata";
  try {
    AddFileRows(Shown.Path);
    AddViewerRows(Shown);
    if (Shown.Picture) {
      AddPictureRows(*Shown.Picture, Shown.Viewer);
      AddMetadataRows(*Shown.Picture);
    }
  } catch (...) {
    // Rows added before the failure stay. The message goes to the viewer group because that one is
    // visible with or without a picture.
    AddRow(igViewer, L"Error", CurrentExceptionDescription());
  }
  ShowRows();
}

void TfrmImageInfo::SetDrawnSize(SIZE Size) {
  // An unchanged size returns early too, which spares the list a complete refill.
  if (FDrawnRow < 0 || !FShown.Picture ||
      (Size.cx == FShown.DrawnSize.cx && Size.cy == FShown.DrawnSize.cy))
    return;
  FShown.DrawnSize = Size;
  // The first subitem is the "Value" column. The stored row is changed, not the list's, so that
  // ShowRows has the current text.
  FRows[FDrawnRow].SubItems.at(0) = DrawnText(Size, ShownWidth(*FShown.Picture));
  ShowRows();
}

void TfrmImageInfo::AddRow(TGroup group, const std::wstring& label, const std::wstring& value) {
  FRows.push_back({OneLine(label), {OneLine(value)}, group});
}

void TfrmImageInfo::AddFileRows(const std::wstring& path) {
  AddRow(igFile, L"Path", path);
  if (path.empty()) return;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A file that has vanished or cannot be reached gets the system's reason as its status, and the
  // rows that need its data are left out.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    AddRow(igFile, L"Status", SysErrorMessage(GetLastError()));
    return;
  }
  // Windows gives no meaningful size for a directory.
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    AddRow(igFile, L"Size",
           SizeText(JoinHalves(data.nFileSizeHigh, data.nFileSizeLow)));
  AddRow(igFile, L"Modified", TimeText(data.ftLastWriteTime));
  AddRow(igFile, L"Attributes", AttributesText(data.dwFileAttributes));
}

void TfrmImageInfo::AddViewerRows(const TShownFile& shown) {
  AddRow(igViewer, L"Shown by", ViewerName(shown.Viewer));
  if (shown.Viewer == TViewerKind::vkPreviewHandler) {
    AddRow(igViewer, L"Handler CLSID", shown.HandlerCLSID);
    AddRow(igViewer, L"Handler name", HandlerName(shown.HandlerCLSID));
  } else if (shown.Viewer == TViewerKind::vkListerPlugin) {
    AddRow(igViewer, L"Plugin library", shown.PluginLibrary);
  }
  for (const auto& [label, value] : shown.ViewerFacts) AddRow(igViewer, label, value);
  if (!shown.Error.empty()) AddRow(igViewer, L"Error", shown.Error);
}

namespace {

// How many times an animation's frames are played through.
std::wstring PlaysText(int plays) {
  if (plays == 0) return L"For ever";
  return plays == 1 ? L"Once" : std::to_wstring(plays) + L" times";
}

// One pass of an animation, in seconds to the hundredth.
std::wstring DurationText(uint64_t ms) {
  wchar_t text[64];
  // The hundredths are cut, not rounded, and padded to two digits: 1239 ms read "1.23 s", 1050 ms
  // read "1.05 s".
  swprintf(text, 64, L"%llu.%02llu s per pass", static_cast<unsigned long long>(ms / 1000),
           static_cast<unsigned long long>(ms % 1000 / 10));
  return text;
}

}  // namespace

void TfrmImageInfo::AddPictureRows(const TPictureInfo& picture, TViewerKind viewer) {
  AddRow(igPicture, L"Format", picture.ContainerFormat);
  AddRow(igPicture, L"Pixel format", picture.PixelFormat);
  AddRow(igPicture, L"Bits per pixel", std::to_wstring(picture.BitsPerPixel));
  AddRow(igPicture, L"Alpha", picture.HasAlpha ? L"Yes" : L"No");
  AddRow(
      igPicture, L"Dimensions",
      Dimensions(static_cast<long>(picture.Width), static_cast<long>(picture.Height)) + L" pixels");
  // A picture that its EXIF orientation turns is shown, and fitted, at the turned size.
  if (picture.ShownWidth != 0 &&
      (picture.ShownWidth != picture.Width || picture.ShownHeight != picture.Height))
    AddRow(
        igPicture, L"Oriented size",
        Dimensions(static_cast<long>(picture.ShownWidth), static_cast<long>(picture.ShownHeight)) +
            L" pixels");
  AddRow(igPicture, L"Resolution", ResolutionText(picture.DpiX, picture.DpiY));
  AddRow(igPicture, L"Frames", std::to_wstring(picture.FrameCount));
  if (picture.Animated) {
    AddRow(igPicture, L"Plays", PlaysText(picture.Plays));
    AddRow(igPicture, L"Duration", DurationText(picture.DurationMs));
  }
  // The rows below tell of our own decoding and drawing. For another viewer FDrawnRow stays -1,
  // which makes SetDrawnSize do nothing.
  if (viewer != TViewerKind::vkPicture) return;
  if (!picture.Decoder.empty()) AddRow(igPicture, L"Decoded by", DecodedText(picture));
  if (!picture.DecoderWarning.empty()) AddRow(igPicture, L"Decoder warning", picture.DecoderWarning);
  if (!picture.DecoderNote.empty()) AddRow(igPicture, L"Shows", picture.DecoderNote);
  // Taken just before the row is added, the count is that row's index. It stays right because
  // later rows are appended behind it.
  FDrawnRow = static_cast<int>(FRows.size());
  AddRow(igPicture, L"Drawn at", DrawnText(FShown.DrawnSize, ShownWidth(picture)));
}

void TfrmImageInfo::AddMetadataRows(const TPictureInfo& picture) {
  // Remembered to tell at the end whether this method added a row at all.
  const size_t before = FRows.size();
  auto add = [this](const wchar_t* label, const std::wstring& value) {
    if (!value.empty()) AddRow(igMetadata, label, value);
  };
  auto text = [&picture](TPhotoTag tag) {
    const TMetadataValue* value = Find(picture, tag);
    return value ? value->Text : L"";
  };
  const TMetadataValue* orientation = Find(picture, TPhotoTag::ptOrientation);
  add(L"Date taken", DateText(text(TPhotoTag::ptDateTaken)));
  add(L"Camera maker", text(TPhotoTag::ptCameraMaker));
  add(L"Camera model", text(TPhotoTag::ptCameraModel));
  add(L"Orientation", orientation && !orientation->Numbers.empty()
                          ? OrientationText(orientation->Numbers.front())
                          : L"");
  add(L"Exposure time", FirstFraction(Find(picture, TPhotoTag::ptExposureTime), ExposureText));
  add(L"F-stop", FirstFraction(Find(picture, TPhotoTag::ptFNumber), FNumberText));
  add(L"Focal length", FirstFraction(Find(picture, TPhotoTag::ptFocalLength), FocalLengthText));
  add(L"GPS position", GpsText(picture));
  // These go straight to AddRow, so a keyword with an empty value is still listed, unlike the tags
  // above.
  for (const auto& [keyword, value] : picture.Texts) AddRow(igMetadata, keyword, value);
  if (!picture.MetadataUnavailable.empty()) {
    // Rows found so far stay beside the reason. The header is merely stored here; ShowRows puts it
    // into the list.
    FMetadataHeader = L"Metadata (unavailable)";
    AddRow(igMetadata, L"Unavailable", picture.MetadataUnavailable);
  } else if (FRows.size() == before) {
    AddRow(igMetadata, L"None found", L"");
  }
}

void TfrmImageInfo::ShowRows() {
  lvwFields.BeginUpdate();
  // Ends the update on an exception as well; otherwise the list would be left in its updating
  // state.
  const TScopeExit endUpdate([this] { lvwFields.EndUpdate(); });
  lvwFields.ClearItems();
  const bool picture = FShown.Picture.has_value();
  lvwFields.SetGroupState(igPicture, picture ? lgsNormal : lgsHidden);
  lvwFields.SetGroupState(igMetadata, picture ? lgsNormal : lgsHidden);
  lvwFields.SetGroupHeader(igMetadata, FMetadataHeader);
  for (const TListItem& row : FRows) lvwFields.AddItem(row);
  // Has to follow the rows, since the widths depend on their contents.
  FitColumns();
}

}  // namespace glint
