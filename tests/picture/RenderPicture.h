#pragma once
// A picture drawn into a bitmap of the test's own, for its pixels.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Handles.h"
#include "picture/WICImage.h"

namespace glint {

// Draws the picture into r of a width x height bitmap first filled with background, and
// returns its pixels (RGB, top row first).
inline std::vector<uint32_t> RenderPicture(TWICImage& picture, RECT r, int width, int height,
                                           uint32_t background) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  TGdiObject bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  auto* pixels = static_cast<uint32_t*>(bits);
  std::fill(pixels, pixels + width * height, background);
  TMemDC dc(CreateCompatibleDC(nullptr));
  const HGDIOBJ old = SelectObject(dc.Get(), bitmap.Get());
  picture.Draw(dc.Get(), r);
  GdiFlush();
  std::vector<uint32_t> out(pixels, pixels + width * height);
  SelectObject(dc.Get(), old);
  for (uint32_t& p : out) p &= 0xFFFFFF;  // the alpha byte of a screen bitmap means nothing
  return out;
}

}  // namespace glint
