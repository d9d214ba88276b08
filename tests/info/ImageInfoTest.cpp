// The Image Info window in this process: the EXIF items of a photo as WIC on Windows gives
// them through its metadata query reader (played here by a stand-in, since Wine's JPEG
// decoder gives none), read by the picture's capture and shown in the "Metadata" group;
// and texts from files shown on one line and cut.
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "info/ImageInfoRows.h"
#include "info/InfoWindowFixture.h"
#include "platform/TextConv.h"

namespace glint::testing {
namespace {

using TFraction = std::pair<uint32_t, uint32_t>;

constexpr GUID kJpeg = {
    0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
constexpr GUID kTiff = {
    0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
constexpr GUID kPng = {
    0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};

// Values as WIC gives them: ASCII as VT_LPSTR, SHORT as VT_UI2, RATIONAL as VT_UI8 with the
// numerator in the low half, several rationals as a vector of those; all memory the
// caller's to free.
using TValue = std::function<void(PROPVARIANT*)>;

// The text is captured by value, so one TValue can answer many times, each time with a new block
// of memory. The size of text.size() + 1 takes in the closing zero that VT_LPSTR needs.
TValue Ascii(const std::string& text) {
  return [text](PROPVARIANT* v) {
    v->vt = VT_LPSTR;
    // CoTaskMemAlloc is required here, because PropVariantClear frees the string with
    // CoTaskMemFree.
    v->pszVal = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
    std::memcpy(v->pszVal, text.c_str(), text.size() + 1);
  };
}

TValue Short(USHORT value) {
  return [value](PROPVARIANT* v) {
    v->vt = VT_UI2;
    v->uiVal = value;
  };
}

// Packs numerator and denominator into 64 bits: {1, 250} gives low part 1 and high part 250, which
// is 250 * 2^32 + 1.
ULARGE_INTEGER Rational(TFraction f) {
  ULARGE_INTEGER value;
  value.LowPart = f.first;
  value.HighPart = f.second;
  return value;
}

// A single fraction becomes a plain VT_UI8 and several become a counted array, so the code under
// test meets both shapes: the exposure time is a scalar, the three parts of a latitude are a
// vector.
TValue Rationals(const std::vector<TFraction>& fractions) {
  return [fractions](PROPVARIANT* v) {
    if (fractions.size() == 1) {
      v->vt = VT_UI8;
      v->uhVal = Rational(fractions[0]);
      return;
    }
    v->vt = VT_VECTOR | VT_UI8;
    v->cauh.cElems = static_cast<ULONG>(fractions.size());
    v->cauh.pElems =
        static_cast<ULARGE_INTEGER*>(CoTaskMemAlloc(fractions.size() * sizeof(ULARGE_INTEGER)));
    for (size_t i = 0; i < fractions.size(); ++i) v->cauh.pElems[i] = Rational(fractions[i]);
  };
}

// A metadata query reader that answers the names it holds and says "not found" to others,
// as WIC's does. The value of a block (an IFD) is a reader again: this one.
class TStandInQueryReader : public IWICMetadataQueryReader {
 public:
  TStandInQueryReader(GUID container, std::map<std::wstring, TValue> items)
      : FContainer(container), FItems(std::move(items)) {}
  virtual ~TStandInQueryReader() = default;

  // Each success adds a reference, which the caller must release; a refusal sets the result to
  // null and leaves the count alone.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid != __uuidof(IUnknown) && riid != __uuidof(IWICMetadataQueryReader)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
  }
  // Lives on the test's stack: counted, never deleted.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
  ULONG STDMETHODCALLTYPE Release() override { return --FReferences; }
  HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override {
    *format = FContainer;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocation(UINT, WCHAR*, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMetadataByName(LPCWSTR name, PROPVARIANT* value) override {
    // Noted before the lookup, so that names which are not found are recorded too. The PNG case
    // depends on this to prove that nothing at all was asked.
    FAsked.push_back(name);
    const auto found = FItems.find(name);
    if (found == FItems.end()) return WINCODEC_ERR_PROPERTYNOTFOUND;
    PropVariantInit(value);
    // An empty function marks a block. The answer is then this same object as VT_UNKNOWN, with a
    // reference that the receiver must give back, and names asked of the block are looked up in
    // the same map.
    if (found->second) {
      found->second(value);
    } else {
      value->vt = VT_UNKNOWN;
      value->punkVal = this;
      AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEnumerator(IEnumString**) override { return E_NOTIMPL; }

  const std::vector<std::wstring>& Asked() const { return FAsked; }
  ULONG References() const { return FReferences; }

 private:
  GUID FContainer;
  std::map<std::wstring, TValue> FItems;
  std::vector<std::wstring> FAsked;
  // Starts at one for the test itself, so the count is back at one when every reference handed out
  // has been released.
  ULONG FReferences = 1;
};

// The block itself: a reader, told by an empty value.
const TValue kBlock = nullptr;

// The raw values behind kCameraRows, under the paths of a JPEG. The fractions are deliberately not
// all whole: 28/10 has to read as f/2.8, and 2950/100 as 29.5 seconds of arc. The two must be
// changed together.
std::map<std::wstring, TValue> CameraItems() {
  return {
      {L"/app1/ifd", kBlock},
      {L"/app1/ifd/exif/{ushort=36867}", Ascii("2021:05:01 14:03:22")},
      {L"/app1/ifd/{ushort=271}", Ascii("Glintbox Optics")},
      {L"/app1/ifd/{ushort=272}", Ascii("Fixture One")},
      {L"/app1/ifd/{ushort=274}", Short(6)},
      {L"/app1/ifd/exif/{ushort=33434}", Rationals({{1, 250}})},
      {L"/app1/ifd/exif/{ushort=33437}", Rationals({{28, 10}})},
      {L"/app1/ifd/exif/{ushort=37386}", Rationals({{50, 1}})},
      {L"/app1/ifd/gps/{ushort=1}", Ascii("N")},
      {L"/app1/ifd/gps/{ushort=2}", Rationals({{48, 1}, {51, 1}, {2950, 100}})},
      {L"/app1/ifd/gps/{ushort=3}", Ascii("E")},
      {L"/app1/ifd/gps/{ushort=4}", Rationals({{2, 1}, {17, 1}, {4020, 100}})},
  };
}

// Works on its own copy of the map, so calls can be nested without touching the source. A name
// already there gets the new value, another one is added.
std::map<std::wstring, TValue> With(std::map<std::wstring, TValue> items, const std::wstring& name,
                                    TValue value) {
  items[name] = std::move(value);
  return items;
}

// Also works on a copy; a name that the map does not hold is passed over.
std::map<std::wstring, TValue> Without(std::map<std::wstring, TValue> items,
                                       std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names) items.erase(name);
  return items;
}

// The counterpart for expected rows. It only changes rows that exist and never adds one, and an
// empty value takes the row out: With(kCameraRows, L"F-stop", L"") leaves seven of the eight rows.
TRows With(TRows rows, const std::wstring& label, const std::wstring& value) {
  for (auto& row : rows)
    if (row.first == label) row.second = value;
  std::erase_if(rows, [](const auto& row) { return row.second.empty(); });
  return rows;
}

class TImageInfo : public TInfoWindowFixture {
 protected:
  // The window showing a picture with this information.
  void ShowPicture(const TPictureInfo& picture) {
    TShownFile shown;
    shown.Path = L"C:\\photos\\camera.jpg";
    shown.Viewer = TViewerKind::vkPicture;
    shown.Picture = picture;
    // Half the size in each direction, which the window reports as drawn at 50 %.
    shown.DrawnSize = {static_cast<LONG>(picture.Width / 2), static_cast<LONG>(picture.Height / 2)};
    frmImageInfo->Populate(shown);
  }
  static std::wstring MetadataHeader() {
    return frmImageInfo->lvwFields.Groups().at(TfrmImageInfo::igMetadata).Header;
  }
};

// One file as the capture meets it, with the group header and rows expected. FileHasExif is told
// apart from Items because the two can disagree: EXIF in the file with no items from the reader
// must read as unavailable, not as "None found".
struct TExifCase {
  const char* Name;
  GUID Container;
  std::map<std::wstring, TValue> Items;
  bool FileHasExif;
  std::wstring Header;
  TRows Metadata;
};

TEST_F(TImageInfo, ExifItemsAsWicOnWindowsGivesThemBecomeTheMetadataRows) {
  std::map<std::wstring, TValue> tiff;
  // Dropping the five characters of "/app1" turns "/app1/ifd/{ushort=271}" into
  // "/ifd/{ushort=271}", the same item at the place a TIFF keeps it.
  for (const auto& [name, value] : CameraItems()) tiff[name.substr(5)] = value;  // "/ifd/..."
  const TExifCase cases[] = {
      {"a camera's JPEG", kJpeg, CameraItems(), true, L"Metadata", kCameraRows},
      {"a TIFF, whose EXIF lies at its root", kTiff, tiff, false, L"Metadata", kCameraRows},
      {"no EXIF in a PNG is asked for",
       kPng,
       CameraItems(),
       false,
       L"Metadata",
       {{L"None found", L""}}},
      {"a JPEG without EXIF", kJpeg, {}, false, L"Metadata", {{L"None found", L""}}},
      {"EXIF in the file that the reader does not give",
       kJpeg,
       {},
       true,
       L"Metadata (unavailable)",
       {{L"Unavailable",
         L"The file holds EXIF metadata, but WIC on this system does not read it."}}},
      {"only some items, and only the latitude", kJpeg,
       Without(CameraItems(), {L"/app1/ifd/{ushort=272}", L"/app1/ifd/gps/{ushort=4}",
                               L"/app1/ifd/exif/{ushort=33437}"}),
       true, L"Metadata",
       With(With(With(kCameraRows, L"Camera model", L""), L"F-stop", L""), L"GPS position",
            L"48\u00B0 51' 29.5\" N")},
      {"UTF-8 text, a date of another shape, an orientation beyond the eight", kJpeg,
       With(With(With(CameraItems(), L"/app1/ifd/{ushort=271}", Ascii("Caf\xC3\xA9 Optik")),
                 L"/app1/ifd/exif/{ushort=36867}", Ascii("May 2021")),
            L"/app1/ifd/{ushort=274}", Short(9)),
       true, L"Metadata",
       With(
           With(With(kCameraRows, L"Camera maker", L"Caf\u00E9 Optik"), L"Date taken", L"May 2021"),
           L"Orientation", L"9")},
  };
  for (const TExifCase& c : cases) {
    TStandInQueryReader reader(c.Container, c.Items);
    TPictureInfo picture;
    picture.Width = 4000;
    picture.Height = 3000;
    ReadPhotoTags(&reader, c.FileHasExif, picture);
    EXPECT_EQ(reader.References(), 1u) << c.Name << ": every block handed out is released";
    // The PNG's reader does hold the camera's items, so empty rows alone would not show that the
    // capture left it unasked.
    if (c.Container == kPng) {
      EXPECT_TRUE(reader.Asked().empty()) << c.Name;
    }
    ShowPicture(picture);
    EXPECT_EQ(MetadataHeader(), c.Header) << c.Name;
    EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igMetadata), c.Metadata) << c.Name;
  }
}

// Pins down how the fraction becomes text: 10/300 is brought to 1/30, while 3/10 and 5/2 are
// written as decimals. A zero denominator must be dropped rather than divided by.
TEST_F(TImageInfo, ExposureTimesReadAsACameraShowsThem) {
  const std::pair<TFraction, const wchar_t*> cases[] = {
      {{1, 250}, L"1/250 s"}, {{10, 300}, L"1/30 s"}, {{3, 10}, L"0.3 s"}, {{5, 2}, L"2.5 s"},
      {{30, 1}, L"30 s"},     {{0, 1}, L"0 s"},       {{1, 0}, nullptr},  // no quotient: no row
  };
  for (const auto& [fraction, expected] : cases) {
    // The reader holds the block and this one item, so the group has a single row, or "None found"
    // when the fraction is refused.
    TStandInQueryReader reader(
        kJpeg, {{L"/app1/ifd", kBlock}, {L"/app1/ifd/exif/{ushort=33434}", Rationals({fraction})}});
    TPictureInfo picture;
    ReadPhotoTags(&reader, true, picture);
    ShowPicture(picture);
    const TRows expectedRows =
        expected ? TRows{{L"Exposure time", expected}} : TRows{{L"None found", L""}};
    EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igMetadata), expectedRows)
        << fraction.first << "/" << fraction.second;
  }
}

// Each control character becomes one space, so a CR LF leaves two. The 5000 characters are cut to
// 1024 and an ellipsis is added after them.
TEST_F(TImageInfo, TextsFromTheFileAreShownOnOneLineAndCut) {
  TPictureInfo picture;
  picture.Width = 10;
  picture.Height = 10;
  // The title is built with its length, 3 + 1 + 6 = 10, since a construction from the bare literal
  // would end at the U+0000 that the case is about.
  picture.Texts = {{L"Comment", L"tab\there\r\nand a line"},
                   {L"XML:com.adobe.xmp", std::wstring(5000, L'x')},
                   {L"Title", std::wstring(L"nul\0inside", 10)}};
  ShowPicture(picture);
  EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igMetadata),
            (TRows{{L"Comment", L"tab here  and a line"},
                   {L"XML:com.adobe.xmp", std::wstring(1024, L'x') + L"\u2026"},
                   {L"Title", L"nul inside"}}));
  // The 10 by 10 picture is passed as drawn at 5 by 5, and this row has to stay the last of its
  // group.
  EXPECT_EQ(ImageInfoRows(TfrmImageInfo::igPicture).back(),
            (std::pair<std::wstring, std::wstring>{L"Drawn at", L"5 \u00D7 5 (50 %)"}));
}

}  // namespace
}  // namespace glint::testing
