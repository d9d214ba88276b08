#pragma once
// Draws small antialiased images in code, at any pixel size: the tool-bar images stay
// crisp at every DPI without bitmaps in the resources.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace glint {

struct TPointF {
  float X, Y;
};

class TIconPainter {
 public:
  // Coordinates are in a 16 x 16 design square, scaled to size x size pixels.
  explicit TIconPainter(int size);

  int Size() const { return FSize; }
  // Straight (not premultiplied) BGRA, top row first.
  const std::vector<uint32_t>& Pixels() const { return FPixels; }

  // Colours are 0xAARRGGBB.
  void FillPolygon(std::initializer_list<TPointF> points, uint32_t argb);
  // The ring between radii inner and outer, from angle from to angle to, in degrees
  // clockwise from twelve o'clock (to may exceed 360).
  void FillArc(TPointF centre, float inner, float outer, float from, float to, uint32_t argb);
  void FillCircle(TPointF centre, float radius, uint32_t argb);

 private:
  // Covers each pixel with 4 x 4 samples of the shape and blends the colour over it.
  void Fill(const std::function<bool(float x, float y)>& inside, uint32_t argb);

  int FSize;
  std::vector<uint32_t> FPixels;
};

}  // namespace glint
