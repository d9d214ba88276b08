#include "picture/WICImage.h"

#include <objbase.h>
#include <wrl/client.h>

#include <algorithm>

#include "picture/AreaScale.h"
#include "picture/WicDecoder.h"
#include "platform/gui/Bitmap.h"

namespace glint {

void TWICImage::LoadFromFile(const std::wstring& fileName) {
  Assign({}, false);
  if (FBoxWidth <= 0 || FBoxHeight <= 0)
    SetDrawBox(GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  Microsoft::WRL::ComPtr<IWICImagingFactory> factory = CreateImagingFactory();
  TDecodeOptions options;
  options.BoxWidth = FBoxWidth;
  options.BoxHeight = FBoxHeight;
  TDecodedPicture decoded;
  {
    TPictureFile file(fileName, nullptr);
    decoded = file.Decode(factory.Get(), options);
  }
  Assign(std::move(decoded), false);
}

void TWICImage::Assign(TDecodedPicture decoded, bool preview) {
  FPreview = preview;
  FWidth = decoded.Width;
  FHeight = decoded.Height;
  FOrientation = decoded.Orientation;
  FHasAlpha = decoded.HasAlpha;
  FSource = std::move(decoded.Pixels);
  if (FWidth > 0 && FHeight > 0 && !preview)
    FInfo = std::move(decoded.Info);
  else
    FInfo.reset();
  FDrawn = {};
  FDrawnBitmap.Reset();
}

void TWICImage::SetDrawBox(int width, int height) {
  FBoxWidth = std::max(1, width);
  FBoxHeight = std::max(1, height);
}

bool TWICImage::Covers(int width, int height) const {
  if (width <= 0 || height <= 0) return true;  // nothing to draw
  if (FPreview) return width <= FSource.Width && height <= FSource.Height;
  return (width <= FSource.Width && height <= FSource.Height) ||
         (FSource.Width >= FWidth && FSource.Height >= FHeight);
}

void TWICImage::PrepareDrawn(int width, int height) {
  if (FDrawnBitmap && FDrawn.Width == width && FDrawn.Height == height) return;
  if (width >= FSource.Width && height >= FSource.Height) {
    FDrawn = FSource;
  } else {
    FDrawn.Width = std::min(width, FSource.Width);
    FDrawn.Height = std::min(height, FSource.Height);
    FDrawn.Data =
        AreaScale(FSource.Data.data(), FSource.Width, FSource.Height, FDrawn.Width, FDrawn.Height);
  }
  FDrawnBitmap = CreateBitmap32(FDrawn.Width, FDrawn.Height, FDrawn.Data.data());
  ++FDrawnBuilds;
}

void TWICImage::Draw(HDC dc, const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (Empty() || width <= 0 || height <= 0 || FSource.Data.empty()) return;
  PrepareDrawn(width, height);
  TMemDC memory(CreateCompatibleDC(dc));
  const HGDIOBJ old = SelectObject(memory.Get(), FDrawnBitmap.Get());
  if (FDrawn.Width == width && FDrawn.Height == height && !FHasAlpha) {
    BitBlt(dc, r.left, r.top, width, height, memory.Get(), 0, 0, SRCCOPY);
  } else {
    // Premultiplied pixels blend over what lies beneath; a rectangle larger than the
    // picture stretches it.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    GdiAlphaBlend(dc, r.left, r.top, width, height, memory.Get(), 0, 0, FDrawn.Width, FDrawn.Height,
                  blend);
  }
  SelectObject(memory.Get(), old);
}

}  // namespace glint
