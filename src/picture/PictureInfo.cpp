/*
 * Fills a TPictureInfo from an open WIC decoder and frame: container, frame count, size and
 * resolution first, then pixel format, photo tags and text chunks. The helpers check each WIC call
 * and leave their own part empty or zero on failure, so that one missing item does not stop the
 * rest. Photo tags and PNG texts both arrive as PROPVARIANTs and pass through ValueOf.
 * TakeOrientation is a separate step on the Photo list that ReadPhotoTags filled; both keep that
 * list in TPhotoTag order.
 */
#include "picture/PictureInfo.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "picture/ExifReader.h"
#include "picture/PropVariant.h"
#include "platform/Guid.h"

namespace glint {

using Microsoft::WRL::ComPtr;

namespace {

// GUIDs spelt out, so that no GUID library need be linked.
constexpr GUID kContainerFormatJpeg = {
    0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
constexpr GUID kContainerFormatTiff = {
    0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
constexpr GUID kMetadataFormatChunktEXt = {
    0x568d8936, 0xc0a9, 0x4923, {0x90, 0x5d, 0xdf, 0x2b, 0x38, 0x23, 0x8f, 0xbc}};

constexpr wchar_t SExifNotRead[] =
    L"The file holds EXIF metadata, but WIC on this system does not read it.";

// Where each item lies below the EXIF block (the first IFD).
struct TPhotoQuery {
  TPhotoTag Tag;
  // Appended to the root that ReadPhotoTags picks for the container, so a JPEG's exposure time is
  // asked for as /app1/ifd/exif/{ushort=33434} and a TIFF's as /ifd/exif/{ushort=33434}.
  const wchar_t* Path;
};
// Kept in the order of TPhotoTag: ReadPhotoTags appends its finds in this order, and
// TakeOrientation relies on it to find the place for its item.
constexpr TPhotoQuery kPhotoQueries[] = {
    {TPhotoTag::ptDateTaken, L"/exif/{ushort=36867}"},
    {TPhotoTag::ptCameraMaker, L"/{ushort=271}"},
    {TPhotoTag::ptCameraModel, L"/{ushort=272}"},
    {TPhotoTag::ptOrientation, L"/{ushort=274}"},
    {TPhotoTag::ptExposureTime, L"/exif/{ushort=33434}"},
    {TPhotoTag::ptFNumber, L"/exif/{ushort=33437}"},
    {TPhotoTag::ptFocalLength, L"/exif/{ushort=37386}"},
    {TPhotoTag::ptGpsLatitudeRef, L"/gps/{ushort=1}"},
    {TPhotoTag::ptGpsLatitude, L"/gps/{ushort=2}"},
    {TPhotoTag::ptGpsLongitudeRef, L"/gps/{ushort=3}"},
    {TPhotoTag::ptGpsLongitude, L"/gps/{ushort=4}"},
};

// Metadata text has no declared encoding: UTF-8 where it is valid, else one character a
// byte (Latin-1, as PNG text is defined).
std::wstring MetadataText(const char* text) {
  if (!text) return L"";
  // The search for the terminator stops after 1 MiB (1 << 20 bytes), which bounds the text taken
  // and keeps the length well within an int.
  const int length = static_cast<int>(strnlen(text, 1 << 20));
  // MB_ERR_INVALID_CHARS makes the call return 0 for bytes that are not valid UTF-8, and that
  // selects the fallback. Empty text gives 0 too and comes out of the fallback as an empty string.
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0);
  if (wide <= 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    return std::wstring(bytes, bytes + length);
  }
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, out.data(), wide);
  return out;
}

// EXIF rationals come as 64-bit values: the numerator in the low half.
std::pair<uint32_t, uint32_t> Fraction(ULARGE_INTEGER value) {
  // An exposure of 1/50 s has 1 in the low half and 50 in the high half, and becomes the pair {1,
  // 50}. The division is left to the user of the value, so a zero denominator does no harm here.
  return {value.LowPart, value.HighPart};
}

// Copies the contents out of the variant, so the result does not depend on the variant's lifetime.
// One member at most is filled, by type; a type not listed leaves all three empty, which IsEmpty
// then reports.
TMetadataValue ValueOf(const PROPVARIANT& v) {
  TMetadataValue value;
  switch (v.vt) {
    case VT_LPSTR:
      value.Text = MetadataText(v.pszVal);
      break;
    case VT_LPWSTR:
      value.Text = v.pwszVal ? v.pwszVal : L"";
      break;
    case VT_UI1:
      value.Numbers = {v.bVal};
      break;
    case VT_UI2:
      value.Numbers = {v.uiVal};
      break;
    case VT_UI4:
      value.Numbers = {v.ulVal};
      break;
    case VT_UI8:
      value.Fractions = {Fraction(v.uhVal)};
      break;
    case VT_VECTOR | VT_UI1:
      value.Numbers.assign(v.caub.pElems, v.caub.pElems + v.caub.cElems);
      break;
    case VT_VECTOR | VT_UI2:
      value.Numbers.assign(v.caui.pElems, v.caui.pElems + v.caui.cElems);
      break;
    case VT_VECTOR | VT_UI8:
      // A GPS latitude comes this way, as three fractions for degrees, minutes and seconds; their
      // order is kept.
      for (ULONG i = 0; i < v.cauh.cElems; ++i)
        value.Fractions.push_back(Fraction(v.cauh.pElems[i]));
      break;
    default:
      break;
  }
  return value;
}

bool IsEmpty(const TMetadataValue& value) {
  return value.Text.empty() && value.Numbers.empty() && value.Fractions.empty();
}

std::wstring FriendlyName(IWICComponentInfo* info) {
  UINT length = 0;
  // The first call, without a buffer, only asks for the length, which counts the terminator.
  if (FAILED(info->GetFriendlyName(0, nullptr, &length)) || length == 0) return L"";
  std::wstring name(length, L'\0');
  if (FAILED(info->GetFriendlyName(length, name.data(), &length))) return L"";
  // Cuts the terminator off: "PNG Decoder" needs a buffer of 12 characters, and the string
  // returned has 11.
  name.resize(wcsnlen(name.c_str(), name.size()));
  return name;
}

std::wstring ContainerName(IWICBitmapDecoder* decoder) {
  ComPtr<IWICBitmapDecoderInfo> info;
  if (SUCCEEDED(decoder->GetDecoderInfo(&info))) {
    std::wstring name = FriendlyName(info.Get());
    if (!name.empty()) return name;
  }
  GUID container{};
  return SUCCEEDED(decoder->GetContainerFormat(&container)) ? GUIDToString(container) : L"";
}

// An indexed picture has alpha when its palette has a transparent colour; any other when
// its pixel format has an alpha channel.
bool HasAlpha(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
              IWICPixelFormatInfo2* format) {
  WICPixelFormatNumericRepresentation representation =
      WICPixelFormatNumericRepresentationUnspecified;
  if (SUCCEEDED(format->GetNumericRepresentation(&representation)) &&
      representation == WICPixelFormatNumericRepresentationIndexed) {
    ComPtr<IWICPalette> palette;
    BOOL alpha = FALSE;
    // The palette must be created by the factory before the frame can copy its colours into it. A
    // failure at any step counts as no alpha.
    return SUCCEEDED(factory->CreatePalette(&palette)) &&
           SUCCEEDED(frame->CopyPalette(palette.Get())) && SUCCEEDED(palette->HasAlpha(&alpha)) &&
           alpha;
  }
  BOOL transparency = FALSE;
  return SUCCEEDED(format->SupportsTransparency(&transparency)) && transparency;
}

void ReadPixelFormat(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                     TPictureInfo& info) {
  WICPixelFormatGUID guid{};
  if (FAILED(frame->GetPixelFormat(&guid))) return;
  // The GUID goes in first as the fallback, so the format is still named when one of the later
  // calls fails or the friendly name is empty.
  info.PixelFormat = GUIDToString(guid);
  ComPtr<IWICComponentInfo> component;
  if (FAILED(factory->CreateComponentInfo(guid, &component))) return;
  if (std::wstring name = FriendlyName(component.Get()); !name.empty()) info.PixelFormat = name;
  ComPtr<IWICPixelFormatInfo2> format;
  if (FAILED(component.As(&format))) return;
  if (FAILED(format->GetBitsPerPixel(&info.BitsPerPixel))) info.BitsPerPixel = 0;
  info.HasAlpha = HasAlpha(factory, frame, format.Get());
}

// A PNG's tEXt chunks: one block each, whose one item is the keyword and its text. (The
// query reader finds these only by their keywords: the blocks list them.)
void ReadTexts(IWICBitmapFrameDecode* frame, TPictureInfo& info) {
  ComPtr<IWICMetadataBlockReader> blocks;
  UINT count = 0;
  if (FAILED(frame->QueryInterface(IID_PPV_ARGS(&blocks))) || FAILED(blocks->GetCount(&count)))
    return;
  // The limit counts the texts collected, not the blocks looked at, so blocks of other kinds do
  // not use it up.
  for (UINT i = 0; i < count && info.Texts.size() < kMaxTextChunks; ++i) {
    ComPtr<IWICMetadataReader> reader;
    GUID format{};
    UINT items = 0;
    if (FAILED(blocks->GetReaderByIndex(i, &reader)) ||
        FAILED(reader->GetMetadataFormat(&format)) || format != kMetadataFormatChunktEXt ||
        FAILED(reader->GetCount(&items)) || items == 0)
      continue;
    TPropVariant schema, keyword, text;
    // For a tEXt block the item's id is the keyword and its value the text; the schema is fetched
    // only because the call returns all three.
    if (FAILED(reader->GetValueByIndex(0, schema.Out(), keyword.Out(), text.Out()))) continue;
    info.Texts.emplace_back(ValueOf(keyword.Get()).Text, ValueOf(text.Get()).Text);
  }
}

}  // namespace

// Works on the Photo list as ReadPhotoTags left it, so it has to run after that. For a file that
// is not a JPEG the list is only read; for a JPEG the orientation item is replaced.
int TakeOrientation(TPictureInfo& info, bool jpeg, int exifOrientation) {
  auto item = std::find_if(info.Photo.begin(), info.Photo.end(),
                           [](const auto& p) { return p.first == TPhotoTag::ptOrientation; });
  if (!jpeg) {
    if (item == info.Photo.end() || item->second.Numbers.empty()) return 1;
    const uint64_t value = item->second.Numbers.front();
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  // WIC's item goes even when exifOrientation is invalid, so the list never names an orientation
  // that was not applied to the JPEG.
  if (item != info.Photo.end()) info.Photo.erase(item);
  if (exifOrientation < 1 || exifOrientation > 8) return 1;
  TMetadataValue value;
  value.Numbers = {static_cast<uint64_t>(exifOrientation)};
  // The search starts after the erase, which invalidates iterators into the vector. With a date
  // and an exposure time listed, it stops at the exposure time and the orientation goes in
  // between.
  auto at = info.Photo.begin();
  while (at != info.Photo.end() && at->first < TPhotoTag::ptOrientation) ++at;
  info.Photo.insert(at, {TPhotoTag::ptOrientation, std::move(value)});
  return exifOrientation;
}

bool JpegHasExif(const std::vector<uint8_t>& bytes) {
  return ReadJpegExif(bytes.data(), bytes.size()).HasExif;
}

void ReadPhotoTags(IWICMetadataQueryReader* reader, bool fileHasExif, TPictureInfo& info) {
  GUID container{};
  if (FAILED(reader->GetContainerFormat(&container))) return;
  std::wstring root;
  if (container == kContainerFormatJpeg)
    root = L"/app1/ifd";
  else if (container == kContainerFormatTiff)
    root = L"/ifd";
  else
    return;
  TPropVariant block;
  // The whole block is asked for first, to tell a missing EXIF block from one that merely lacks
  // some items; only the former can mark the metadata unavailable.
  if (FAILED(reader->GetMetadataByName(root.c_str(), block.Out()))) {
    if (fileHasExif) info.MetadataUnavailable = SExifNotRead;
    return;
  }
  for (const TPhotoQuery& query : kPhotoQueries) {
    TPropVariant item;
    // A photo seldom has every item, so a failed query just moves on to the next.
    if (FAILED(reader->GetMetadataByName((root + query.Path).c_str(), item.Out()))) continue;
    TMetadataValue value = ValueOf(item.Get());
    if (!IsEmpty(value)) info.Photo.emplace_back(query.Tag, std::move(value));
  }
}

TPictureInfo ReadPictureInfo(IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                             IWICBitmapFrameDecode* frame, const std::vector<uint8_t>& fileBytes) {
  TPictureInfo info;
  info.ContainerFormat = ContainerName(decoder);
  if (FAILED(decoder->GetFrameCount(&info.FrameCount))) info.FrameCount = 0;
  if (FAILED(frame->GetSize(&info.Width, &info.Height))) info.Width = info.Height = 0;
  if (FAILED(frame->GetResolution(&info.DpiX, &info.DpiY))) info.DpiX = info.DpiY = 0;
  ReadPixelFormat(factory, frame, info);
  // Told from the file's own bytes, independently of WIC, so that EXIF which WIC fails to give can
  // be reported rather than pass for absent.
  const bool exif = JpegHasExif(fileBytes);
  ComPtr<IWICMetadataQueryReader> query;
  if (SUCCEEDED(frame->GetMetadataQueryReader(&query)))
    ReadPhotoTags(query.Get(), exif, info);
  else if (exif)
    info.MetadataUnavailable = SExifNotRead;
  ReadTexts(frame, info);
  return info;
}

}  // namespace glint
