#include "picture/WICImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/AreaScale.h"
#include "platform/gui/Bitmap.h"

namespace glint {

void TWICImage::Assign(TDecodedPicture decoded, bool preview) {
  Assign(std::make_shared<const TDecodedPicture>(std::move(decoded)), preview);
}

void TWICImage::Assign(std::shared_ptr<const TDecodedPicture> decoded, bool preview) {
  FPreview = preview;
  FWidth = decoded ? decoded->Width : 0;
  FHeight = decoded ? decoded->Height : 0;
  FPicture = FWidth > 0 && FHeight > 0 ? std::move(decoded) : nullptr;
  FFrame.reset();
  FFrameStale = false;
  if (!FPicture) FWidth = FHeight = 0;
  FDrawnWidth = FDrawnHeight = 0;
  FDrawnBitmap.Reset();
}

void TWICImage::ShowFrame(std::shared_ptr<const TAnimationFrame> frame, int width, int height) {
  if (!FPicture || !frame || width <= 0 || height <= 0) return;
  FFrame = std::move(frame);
  FWidth = width;
  FHeight = height;
  // The bitmap of the frame before is filled anew where it has the size (CopyFrameInto).
  FFrameStale = true;
}

// A frame drawn as it is goes into the bitmap of the frame before: an animation makes no
// bitmap per frame.
bool TWICImage::CopyFrameInto(int width, int height) {
  const TPixels& source = Source();
  if (!FDrawnBitmap || FDrawnWidth != source.Width || FDrawnHeight != source.Height ||
      width < source.Width || height < source.Height)
    return false;
  DIBSECTION section{};
  if (GetObjectW(FDrawnBitmap.Get(), sizeof section, &section) != sizeof section ||
      !section.dsBm.bmBits || section.dsBm.bmWidthBytes != source.Width * 4)
    return false;
  GdiFlush();
  std::memcpy(section.dsBm.bmBits, source.Data.data(), source.Data.size() * sizeof(uint32_t));
  return true;
}

const TPixels& TWICImage::Source() const {
  static const TPixels none;
  if (FFrame) return FFrame->Pixels;
  return FPicture ? FPicture->Pixels : none;
}

const TPictureInfo* TWICImage::Info() const {
  return FPicture && !FPreview ? &FPicture->Info : nullptr;
}

bool TWICImage::Covers(int width, int height) const {
  if (width <= 0 || height <= 0) return true;  // nothing to draw
  const TPixels& source = Source();
  if (FPreview) return width <= source.Width && height <= source.Height;
  return (width <= source.Width && height <= source.Height) ||
         (source.Width >= FWidth && source.Height >= FHeight);
}

// The bitmap is made from the shared pixels where they are drawn as they are; a smaller copy
// lives only until its bitmap is made.
void TWICImage::PrepareDrawn(int width, int height) {
  if (FFrameStale) {
    FFrameStale = false;
    if (CopyFrameInto(width, height)) return;
    FDrawnBitmap.Reset();
  }
  if (FDrawnBitmap && FDrawnWidth == width && FDrawnHeight == height) return;
  const TPixels& source = Source();
  if (width >= source.Width && height >= source.Height) {
    FDrawnBitmap = CreateBitmap32(source.Width, source.Height, source.Data.data());
    FDrawnWidth = source.Width;
    FDrawnHeight = source.Height;
  } else {
    FDrawnWidth = std::min(width, source.Width);
    FDrawnHeight = std::min(height, source.Height);
    const std::vector<uint32_t> scaled =
        AreaScale(source.Data.data(), source.Width, source.Height, FDrawnWidth, FDrawnHeight);
    FDrawnBitmap = CreateBitmap32(FDrawnWidth, FDrawnHeight, scaled.data());
  }
  ++FDrawnBuilds;
}

void TWICImage::Draw(HDC dc, const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (Empty() || width <= 0 || height <= 0 || Source().Data.empty()) return;
  PrepareDrawn(width, height);
  TMemDC memory(CreateCompatibleDC(dc));
  const HGDIOBJ old = SelectObject(memory.Get(), FDrawnBitmap.Get());
  const bool alpha = FFrame ? FFrame->HasAlpha : FPicture->HasAlpha;
  if (FDrawnWidth == width && FDrawnHeight == height && !alpha) {
    BitBlt(dc, r.left, r.top, width, height, memory.Get(), 0, 0, SRCCOPY);
  } else {
    // Premultiplied pixels blend over what lies beneath; a rectangle larger than the
    // picture stretches it.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    GdiAlphaBlend(dc, r.left, r.top, width, height, memory.Get(), 0, 0, FDrawnWidth, FDrawnHeight,
                  blend);
  }
  SelectObject(memory.Get(), old);
}

}  // namespace glint
