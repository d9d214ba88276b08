#pragma once
// A picture that can draw itself stretched into a rectangle of a device context.
#include <windows.h>

namespace glint {

class TGraphic {
 public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const = 0;
  // Draws the whole picture into r; an empty rectangle draws nothing.
  virtual void Draw(HDC dc, const RECT& r) = 0;
};

}  // namespace glint
