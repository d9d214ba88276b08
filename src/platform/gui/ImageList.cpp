/*
 * Builds system image lists from raw pixel resources, one per DPI, on demand. HandleForPPI picks a
 * rendered size, loads each named image at that size, derives a transparency mask from its alpha
 * and caches the finished list. Changing the size or the set of images empties the cache, so
 * handles must be fetched again afterwards.
 */
#include "platform/gui/ImageList.h"


#include "platform/Exceptions.h"
#include "platform/OSError.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Dpi.h"
#include "platform/gui/WinControl.h"

namespace glint {
namespace {

// The pixels of a resource image of the given size, which must be exactly that many.
const uint32_t* ResourcePixels(const std::wstring& name, int size) {
  const std::wstring resource = name + L"_" + std::to_wstring(size);
  const HRSRC info = FindResourceW(ModuleInstance(), resource.c_str(), RT_RCDATA);
  if (!info) RaiseLastOSError();
  const HGLOBAL data = LoadResource(ModuleInstance(), info);
  if (!data) RaiseLastOSError();
  // MaskBitmap reads size * size pixels through the returned pointer, so a shorter resource would
  // be read past its end.
  if (SizeofResource(ModuleInstance(), info) != static_cast<DWORD>(size * size * 4))
    throw EInvalidOperation(L"Image resource " + resource + L" has the wrong size");
  return static_cast<const uint32_t*>(LockResource(data));
}

// 1 where the image is fully transparent; rows padded to 16 bits.
TGdiObject MaskBitmap(const uint32_t* pixels, int size) {
  // Bytes per row: 20 pixels need 2 words, so 4 bytes.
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

// Relies on kSizes being in ascending order. A wanted size of 36 gives 32, and anything below 16
// gives 16.
int RenderedSizeFor(int wanted) {
  int best = TImageList::kSizes[0];
  for (int size : TImageList::kSizes)
    if (size <= wanted) best = size;
  return best;
}

}  // namespace

void TImageList::SetSize(int size96) {
  FSize = size96;
  FHandles.clear();
}

void TImageList::AddResourceImage(const std::wstring& name) {
  FNames.push_back(name);
  FHandles.clear();
}

HIMAGELIST TImageList::HandleForPPI(int ppi) {
  if (auto it = FHandles.find(ppi); it != FHandles.end()) return it->second.Get();
  const int size = RenderedSizeFor(ScaleForPPI(FSize, ppi));
  TImageListHandle list(ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, Count(), 0));
  if (!list) RaiseLastOSError();
  for (const std::wstring& name : FNames) {
    const uint32_t* pixels = ResourcePixels(name, size);
    TGdiObject color = CreateBitmap32(size, size, pixels);
    TGdiObject mask = MaskBitmap(pixels, size);
    // Images go in by order of FNames, so an image's index is its position among the
    // AddResourceImage calls.
    if (ImageList_Add(list.Get(), static_cast<HBITMAP>(color.Get()),
                      static_cast<HBITMAP>(mask.Get())) < 0)
      RaiseLastOSError();
  }
  // Read before the move empties list. The cache is filled only after every image was added, so an
  // exception leaves no partial list behind.
  HIMAGELIST handle = list.Get();
  FHandles.emplace(ppi, std::move(list));
  return handle;
}

}  // namespace glint
