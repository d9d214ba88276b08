#pragma once
// What a WIC decoder knows of a picture besides its pixels: its container and pixel format,
// size, resolution, frames, and the metadata that describes a photo (EXIF) or that a PNG
// carries as text. Read from a decoder that is open anyway; nothing here decodes pixels.
#include <windows.h>
#include <wincodec.h>
#include <wincodecsdk.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace glint {

// A metadata value as WIC gives it: text, whole numbers, or fractions (EXIF rationals).
struct TMetadataValue {
  std::wstring Text;
  std::vector<uint64_t> Numbers;
  // Numerator and denominator.
  std::vector<std::pair<uint32_t, uint32_t>> Fractions;
};

// The EXIF items that describe a photo.
enum class TPhotoTag {
  ptDateTaken,
  ptCameraMaker,
  ptCameraModel,
  ptOrientation,
  ptExposureTime,
  ptFNumber,
  ptFocalLength,
  ptGpsLatitudeRef,
  ptGpsLatitude,
  ptGpsLongitudeRef,
  ptGpsLongitude,
};

struct TPictureInfo {
  // The decoder's friendly name ("PNG Decoder"), or its container format's GUID.
  std::wstring ContainerFormat;
  // The first frame's pixel format by its friendly name ("24bpp BGR"), or its GUID.
  std::wstring PixelFormat;
  UINT BitsPerPixel = 0;
  // An alpha channel, or a palette with a transparent colour.
  bool HasAlpha = false;
  UINT Width = 0;
  UINT Height = 0;
  // The size as shown, turned by the EXIF orientation; 0 until a decode sets it.
  UINT ShownWidth = 0;
  UINT ShownHeight = 0;
  // Which decoder made the pixels shown ("libjpeg-turbo", "Windows Imaging Component"), and
  // the size it decoded at: libjpeg-turbo at JpegScale/8 of the stored size, WIC at the
  // whole size or, ScaledByCodec, at a smaller one that its codec offered.
  std::wstring Decoder;
  UINT DecodedWidth = 0;
  UINT DecodedHeight = 0;
  int JpegScale = 0;
  bool ScaledByCodec = false;
  // What the decoder found wrong with the file but decoded anyway (a file cut short).
  std::wstring DecoderWarning;
  // What the pixels shown are when they are not the picture itself (a camera RAW's embedded
  // preview, a PSD's thumbnail), and why.
  std::wstring DecoderNote;
  double DpiX = 0;
  double DpiY = 0;
  UINT FrameCount = 0;
  // An animation (a GIF of more than one frame): how many times its frames are played (0:
  // for ever), and one pass's duration as played.
  bool Animated = false;
  int Plays = 1;
  uint64_t DurationMs = 0;
  // The canvas its frames are composed on.
  UINT CanvasWidth = 0;
  UINT CanvasHeight = 0;

  // In the order of TPhotoTag; only those the picture has.
  std::vector<std::pair<TPhotoTag, TMetadataValue>> Photo;
  // A PNG's text chunks: keyword and text, in the order of the file.
  std::vector<std::pair<std::wstring, std::wstring>> Texts;
  // Set when the picture has metadata that WIC does not give here (why, in words); what it
  // does give is still listed.
  std::wstring MetadataUnavailable;
};

// Text chunks listed at most; a picture may carry any number.
inline constexpr size_t kMaxTextChunks = 100;

// What the decoder and its first frame know. fileBytes is the whole file, in which an EXIF
// segment that WIC does not read can be told. Never raises: what cannot be read stays empty.
TPictureInfo ReadPictureInfo(IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                             IWICBitmapFrameDecode* frame, const std::vector<uint8_t>& fileBytes);

// The EXIF items of a JPEG's or TIFF's frame through its metadata query reader, into info.
// fileHasExif: the file holds an EXIF segment; when the reader gives no EXIF block then,
// the metadata is marked unavailable.
void ReadPhotoTags(IWICMetadataQueryReader* reader, bool fileHasExif, TPictureInfo& info);

// The orientation to show the picture in, one rule whichever decoder made the pixels: a
// JPEG's from its own EXIF segment as our reader finds it (exifOrientation, 0 for none: WIC's
// metadata reader does not read it everywhere, Wine's not at all), any other file's (a TIFF)
// from WIC's metadata. The photo items then name the orientation applied; 1 when none is
// named or the one named is invalid.
int TakeOrientation(TPictureInfo& info, bool jpeg, int exifOrientation);

// Whether a JPEG file's bytes hold an EXIF segment (APP1 "Exif") before its image data.
bool JpegHasExif(const std::vector<uint8_t>& bytes);

}  // namespace glint
