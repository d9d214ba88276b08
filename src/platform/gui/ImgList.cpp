/*
 * Builds system image lists by running stored paint functions, one list per DPI, on demand.
 * HandleForPPI gives each function a painter of the scaled size, then turns the pixels into a
 * colour bitmap and a mask for the list. Changing the size or adding an image empties the cache,
 * so the functions may run again later and must stay callable.
 */
#include "platform/gui/ImgList.h"

#include <cstring>

#include "platform/SysUtils.h"
#include "platform/gui/Graphics.h"

namespace glint {
namespace {

TGdiObject ColorBitmap(const std::vector<uint32_t>& pixels, int size) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size;
  bi.bmiHeader.biHeight = -size;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  TGdiObject bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) RaiseLastOSError();
  // Rows of 32-bit pixels have no padding, so one copy fills the bitmap. The vector must hold no
  // more than size * size pixels.
  std::memcpy(bits, pixels.data(), pixels.size() * sizeof(uint32_t));
  return bitmap;
}

// 1 where the image is fully transparent; rows padded to 16 bits.
TGdiObject MaskBitmap(const std::vector<uint32_t>& pixels, int size) {
  // Bytes per row: 40 pixels need 3 words, so 6 bytes. Pixel 10 of a row is bit 0x20 of byte 1.
  const int stride = ((size + 15) / 16) * 2;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * size, 0);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((pixels[static_cast<size_t>(y) * size + x] >> 24) == 0)
        bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  TGdiObject mask(CreateBitmap(size, size, 1, 1, bits.data()));
  if (!mask) RaiseLastOSError();
  return mask;
}

}  // namespace

void TImageList::SetSize(int width96, int height96) {
  FWidth = width96;
  FHeight = height96;
  FHandles.clear();
}

void TImageList::AddPainted(TImagePainter painter) {
  FPainters.push_back(std::move(painter));
  FHandles.clear();
}

HIMAGELIST TImageList::HandleForPPI(int ppi) {
  if (auto it = FHandles.find(ppi); it != FHandles.end()) return it->second.Get();
  // The images are square; the width decides their size.
  const int size = ScaleForPPI(FWidth, ppi);
  TImageListHandle list(ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, Count(), 0));
  if (!list) RaiseLastOSError();
  for (const TImagePainter& paint : FPainters) {
    // A new painter for each image, so that it starts transparent and not on top of the previous
    // one.
    TIconPainter painter(size);
    paint(painter);
    TGdiObject color = ColorBitmap(painter.Pixels(), size);
    TGdiObject mask = MaskBitmap(painter.Pixels(), size);
    if (ImageList_Add(list.Get(), static_cast<HBITMAP>(color.Get()),
                      static_cast<HBITMAP>(mask.Get())) < 0)
      RaiseLastOSError();
  }
  // Taken before the move; the list is cached only once it is complete.
  HIMAGELIST handle = list.Get();
  FHandles.emplace(ppi, std::move(list));
  return handle;
}

}  // namespace glint
