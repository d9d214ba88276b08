/*
 * Rasterises simple shapes into a square pixel buffer that starts out fully transparent. Each
 * shape is reduced to an inside test in design coordinates, which Fill samples on a grid in each
 * pixel and blends in by the share of hits. Later shapes go over earlier ones, so the order of
 * calls matters.
 */
#include "platform/gui/IconPainter.h"

#include <cmath>
#include <numbers>

namespace glint {
namespace {

constexpr int kSamples = 4;

// Sums signed edge crossings, so a point is inside when the winding number is not zero, whichever
// way the points run. The half-open tests on Y count a corner shared by two edges once.
bool InsidePolygon(const std::vector<TPointF>& p, float x, float y) {
  int winding = 0;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const TPointF a = p[j], b = p[i];
    const float cross = (b.X - a.X) * (y - a.Y) - (x - a.X) * (b.Y - a.Y);
    if (a.Y <= y) {
      if (b.Y > y && cross > 0) ++winding;
    } else if (b.Y <= y && cross < 0) {
      --winding;
    }
  }
  return winding != 0;
}

// Source over destination with straight alpha, hence the division by the resulting alpha. Opaque
// red at coverage 0.5 over an empty pixel stays pure red and gets alpha 128.
uint32_t BlendOver(uint32_t dst, uint32_t src, float coverage) {
  const float sa = ((src >> 24) & 0xFF) / 255.0f * coverage;
  const float da = ((dst >> 24) & 0xFF) / 255.0f;
  const float oa = sa + da * (1 - sa);
  if (oa <= 0) return 0;
  auto channel = [&](int shift) {
    const float s = ((src >> shift) & 0xFF), d = ((dst >> shift) & 0xFF);
    return static_cast<uint32_t>(std::lround((s * sa + d * da * (1 - sa)) / oa)) << shift;
  };
  return (static_cast<uint32_t>(std::lround(oa * 255)) << 24) | channel(16) | channel(8) |
         channel(0);
}

}  // namespace

TIconPainter::TIconPainter(int size)
    : FSize(size > 0 ? size : 1), FPixels(static_cast<size_t>(FSize) * FSize, 0) {}

void TIconPainter::Fill(const std::function<bool(float x, float y)>& inside, uint32_t argb) {
  // Design units per pixel: 0.5 for a 32-pixel image.
  const float unit = 16.0f / FSize;
  for (int py = 0; py < FSize; ++py) {
    for (int px = 0; px < FSize; ++px) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          hits +=
              inside((px + (sx + 0.5f) / kSamples) * unit, (py + (sy + 0.5f) / kSamples) * unit);
      if (!hits) continue;
      uint32_t& pixel = FPixels[static_cast<size_t>(py) * FSize + px];
      pixel = BlendOver(pixel, argb, static_cast<float>(hits) / (kSamples * kSamples));
    }
  }
}

void TIconPainter::FillPolygon(std::initializer_list<TPointF> points, uint32_t argb) {
  const std::vector<TPointF> p(points);
  if (p.size() < 3) return;
  Fill([&p](float x, float y) { return InsidePolygon(p, x, y); }, argb);
}

void TIconPainter::FillArc(TPointF centre, float inner, float outer, float from, float to,
                           uint32_t argb) {
  Fill(
      [=](float x, float y) {
        const float dx = x - centre.X, dy = y - centre.Y;
        const float r = std::sqrt(dx * dx + dy * dy);
        if (r < inner || r > outer) return false;
        // Clockwise from twelve o'clock, in [0, 360).
        float a = std::atan2(dx, -dy) * 180.0f / std::numbers::pi_v<float>;
        if (a < 0) a += 360;
        // The second test catches arcs that pass twelve o'clock: from 300 to 400, an angle of 20
        // matches as 380.
        return (a >= from && a <= to) || (a + 360 >= from && a + 360 <= to);
      },
      argb);
}

void TIconPainter::FillCircle(TPointF centre, float radius, uint32_t argb) {
  FillArc(centre, 0, radius, 0, 360, argb);
}

}  // namespace glint
