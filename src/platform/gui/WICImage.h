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

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Handles.h"
#include "platform/gui/Graphic.h"
#include "platform/gui/PictureInfo.h"

namespace glint {

GB_EXCEPTION_CLASS(EInvalidGraphic, Exception)

// A picture's pixels: 32-bit premultiplied BGRA, top row first, rows without padding.
struct TPixels {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Data;
};

class TWICImage : public TGraphic {
 public:
  // Pictures with more pixels than this are not decoded: decoders may hold the whole
  // picture in memory, and the time alone would stall the preview.
  static constexpr uint64_t kPixelBudget = 150'000'000;
  // Nor are files larger than this read.
  static constexpr uint64_t kFileBudget = 1ull << 30;

  TWICImage() = default;

  // Reads the file (others may read it meanwhile, not write it), closes it and decodes its
  // first frame. Raises when it cannot be opened, is no picture that WIC can decode, or is
  // beyond the budgets; the picture is then empty.
  void LoadFromFile(const std::wstring& fileName);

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

  // Whether LoadFromFile keeps what its decoder knows of the picture besides the pixels
  // (Info): a few calls more to the decoder it opens anyway, worth making only when
  // someone shows them.
  void SetCaptureInfo(bool value) { FCaptureInfo = value; }
  // What the decoder knew of the picture loaded. For one loaded without the capture it is
  // read now from the file's bytes kept here: the decoder is opened again, no pixels are
  // decoded. Null when no picture is loaded or that fails.
  const TPictureInfo* Info();

 private:
  void Decode(int maxWidth, int maxHeight);
  void PrepareDrawn(int width, int height);

  std::vector<uint8_t> FBytes;
  int FWidth = 0;
  int FHeight = 0;
  int FMaxWidth = 0;
  int FMaxHeight = 0;
  bool FHasAlpha = false;
  TPixels FSource;
  TPixels FDrawn;
  TGdiObject FDrawnBitmap;
  int FDrawnBuilds = 0;
  bool FCaptureInfo = false;
  std::optional<TPictureInfo> FInfo;
};

// The size of a width x height picture made to fit inside maxWidth x maxHeight, keeping its
// proportions and never enlarged; at least 1 x 1.
SIZE FitInside(int width, int height, int maxWidth, int maxHeight);

// Decodes source to fit inside maxWidth x maxHeight (never enlarged). Uses the source's
// scaled decoding when it offers one (IWICBitmapSourceTransform), else reads the whole
// size in bands and scales them down as they come.
TPixels DecodeToFit(IWICImagingFactory* factory, IWICBitmapSource* source, int maxWidth,
                    int maxHeight);

}  // namespace glint
