#pragma once
// A picture decoded by the Windows Imaging Component: any format that WIC's decoders know
// (PNG, JPEG, GIF, BMP, TIFF, ICO, ...), first frame, drawn scaled down with area averaging
// and blended over what lies beneath by its alpha.
//
// Only sizes that can be drawn are kept: the picture is decoded once, to fit the largest
// size it may be drawn at (the screen), and the copy at the size last drawn is kept beside
// it, so that a repaint at the same size is one blit. Where the decoder can decode at a
// reduced size (the JPEG decoder on Windows), it is asked for the smallest such size that
// still covers what is needed.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Handles.h"
#include "platform/gui/Graphic.h"
#include "picture/PictureInfo.h"

namespace glint {

GB_EXCEPTION_CLASS(EInvalidGraphic, Exception)

// A picture's pixels: 32-bit premultiplied BGRA, top row first, rows without padding.
struct TPixels {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Data;
};

// A picture decoded from a file, made on whatever thread decoded it: pixels and facts, no
// window or GDI object.
struct TDecodedPicture {
  // At most the size asked for, turned the right way up.
  TPixels Pixels;
  // The whole picture's size, turned the right way up.
  int Width = 0;
  int Height = 0;
  bool HasAlpha = false;
  // The EXIF orientation applied (1 to 8; 1 when the file names none).
  int Orientation = 1;
  TPictureInfo Info;
};

// Makes the decoder for a stream; tests put a decoder of their own here.
using TDecoderFactory = HRESULT (*)(IWICImagingFactory* factory, IStream* stream,
                                    IWICBitmapDecoder** decoder);

struct TDecodeOptions {
  int MaxWidth = 0;
  int MaxHeight = 0;
  // Checked between bands; when it turns true the decode raises EDecodeCancelled.
  const std::atomic<bool>* Cancelled = nullptr;
  // Bytes read from the file, added as they are read.
  std::atomic<uint64_t>* BytesRead = nullptr;
  TDecoderFactory CreateDecoder = nullptr;
};

GB_EXCEPTION_CLASS(EDecodeCancelled, Exception)

// Decodes the first frame of the file through a stream over it (others may read it, and
// delete or rename it, but not write it meanwhile): the decoders look at what they need, so
// a file that none claims costs a few kilobytes, whatever its size. Calls into the codec go
// through the fault guard: a faulting codec raises like any undecodable file. The EXIF
// orientation comes from WIC's metadata reader where it answers, else from the APP1 segment.
TDecodedPicture DecodePictureFile(IWICImagingFactory* factory, const std::wstring& fileName,
                                  const TDecodeOptions& options);

// A JPEG's embedded EXIF thumbnail, decoded and turned by the orientation given, with its
// Width and Height set to the whole picture's oriented size (width x height as the file
// stores it). Empty pixels when it cannot be decoded.
TDecodedPicture DecodeThumbnail(IWICImagingFactory* factory, const std::vector<uint8_t>& jpeg,
                                int orientation, int width, int height);

// The imaging factory for the calling thread (which has initialised COM).
Microsoft::WRL::ComPtr<IWICImagingFactory> CreateImagingFactory();

class TWICImage : public TGraphic {
 public:
  // Pictures with more pixels than this are not decoded: decoders may hold the whole
  // picture in memory, and the time alone would stall the preview.
  static constexpr uint64_t kPixelBudget = 150'000'000;

  TWICImage() = default;

  // Decodes the file's first frame (DecodePictureFile) and closes it. Raises when it cannot
  // be opened, is no picture that WIC can decode, or is beyond the budget; the picture is
  // then empty.
  void LoadFromFile(const std::wstring& fileName);
  // Takes a picture decoded elsewhere. A preview (a thumbnail standing in for the picture)
  // is only stretched, never decoded again for a larger size.
  void Assign(TDecodedPicture decoded, const std::wstring& fileName, bool preview);
  bool Preview() const { return FPreview; }

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }
  void Draw(HDC dc, const RECT& r) override;

  // The largest size the picture may be drawn at; by default the screen's. Pixels beyond
  // it are not kept.
  void SetMaxDrawSize(int width, int height);
  // The size of the decoded copy kept, and of the copy last drawn: what a repaint costs.
  SIZE DecodedSize() const { return {FSource.Width, FSource.Height}; }
  SIZE DrawnSize() const { return {FDrawn.Width, FDrawn.Height}; }
  // How many times the copy at the drawn size was made: a repaint at the same size makes
  // none.
  int DrawnBuilds() const { return FDrawnBuilds; }

  // What the decoder knew of the picture loaded; null when none is loaded.
  const TPictureInfo* Info() const { return FInfo ? &*FInfo : nullptr; }
  int Orientation() const { return FOrientation; }

 private:
  void Decode(int maxWidth, int maxHeight);
  void PrepareDrawn(int width, int height);

  // Opened again only when a larger size must be drawn than was decoded.
  std::wstring FFileName;
  bool FPreview = false;
  int FOrientation = 1;
  int FWidth = 0;
  int FHeight = 0;
  int FMaxWidth = 0;
  int FMaxHeight = 0;
  bool FHasAlpha = false;
  TPixels FSource;
  TPixels FDrawn;
  TGdiObject FDrawnBitmap;
  int FDrawnBuilds = 0;
  std::optional<TPictureInfo> FInfo;
};

// The size of a width x height picture made to fit inside maxWidth x maxHeight, keeping its
// proportions and never enlarged; at least 1 x 1.
SIZE FitInside(int width, int height, int maxWidth, int maxHeight);

// Decodes source to fit inside maxWidth x maxHeight (never enlarged). Uses the source's
// scaled decoding when it offers one (IWICBitmapSourceTransform), else reads the whole
// size in bands and scales them down as they come.
// cancelled, when given, is checked between bands (EDecodeCancelled).
TPixels DecodeToFit(IWICImagingFactory* factory, IWICBitmapSource* source, int maxWidth,
                    int maxHeight, const std::atomic<bool>* cancelled = nullptr);

}  // namespace glint
