/*
 * Copies pixels into a DIB section, whose memory the program can write directly.
 */
#include "platform/gui/Bitmap.h"

#include <cstring>

#include "platform/OSError.h"

namespace glint {

TGdiObject CreateBitmap32(int width, int height, const uint32_t* pixels) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  TGdiObject bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) RaiseLastOSError();
  // Rows of 32-bit pixels need no padding, so one copy fits them all: 16 x 16 pixels take 1024
  // bytes.
  std::memcpy(bits, pixels, static_cast<size_t>(width) * height * sizeof(uint32_t));
  return bitmap;
}

}  // namespace glint
