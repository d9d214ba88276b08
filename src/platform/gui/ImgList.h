#pragma once
// An image list whose images are painted in code: each DPI gets its own system image list
// drawn at its own size.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/Handles.h"
#include "platform/gui/Component.h"
#include "platform/gui/IconPainter.h"

namespace glint {

class TImageList : public TComponent {
 public:
  using TImagePainter = std::function<void(TIconPainter& painter)>;

  explicit TImageList(TComponent* AOwner) : TComponent(AOwner) {}
  // Those that show our images let go of them before the system image lists go.
  ~TImageList() override { NotifyFreeNotifies(); }

  // Size of the images at 96 DPI.
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetSize(int width96, int height96);
  int Count() const { return static_cast<int>(FPainters.size()); }
  void AddPainted(TImagePainter painter);

  // The system image list for this DPI: 32-bit colour with alpha and a mask; made on
  // first use and kept while the list lives.
  HIMAGELIST HandleForPPI(int ppi);

 private:
  int FWidth = 16;
  int FHeight = 16;
  std::vector<TImagePainter> FPainters;
  std::map<int, TImageListHandle> FHandles;
};

}  // namespace glint
