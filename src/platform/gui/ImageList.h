#pragma once
// An image list whose images come from the resources, rendered at build time in every size
// that a DPI needs; each DPI gets its own system image list at its own size.
#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "platform/gui/Component.h"

namespace glint {

class TImageList : public TComponent {
 public:
  // The sizes in which each image is in the resources: 100 % to 400 % of 16 pixels.
  static constexpr int kSizes[] = {16, 20, 24, 28, 32, 40, 48, 64};

  explicit TImageList(TComponent* AOwner) : TComponent(AOwner) {}
  // Those that show our images let go of them before the system image lists go.
  ~TImageList() override { NotifyFreeNotifies(); }

  // Width and height of the square images at 96 DPI.
  void SetSize(int size96);
  int Count() const { return static_cast<int>(FNames.size()); }
  // Adds the image whose pixels are the resources "<name>_<size>", one for each of kSizes:
  // RCDATA of size x size straight (not premultiplied) BGRA pixels, top row first.
  void AddResourceImage(const std::wstring& name);

  // The system image list for this DPI, 32-bit colour with alpha and a mask: the largest
  // rendered size that fits the scaled size (the smallest when none does). Made on first
  // use and kept while the list lives.
  HIMAGELIST HandleForPPI(int ppi);

 private:
  int FSize = 16;
  std::vector<std::wstring> FNames;
  std::map<int, TImageListHandle> FHandles;
};

}  // namespace glint
