#pragma once
// A picture decoded on the test's own thread (which has initialised COM), as the loader's
// thread decodes it: for a box of boxWidth x boxHeight, by default the screen. Raises as the
// decode raises; the picture is then empty.
#include <windows.h>

#include <string>

#include "picture/PictureFile.h"
#include "picture/WICImage.h"
#include "picture/WicDecoder.h"

namespace glint {

inline void LoadFromFile(TWICImage& picture, const std::wstring& fileName, int boxWidth = 0,
                         int boxHeight = 0) {
  picture.Assign(TDecodedPicture{}, false);
  TDecodeOptions options;
  options.BoxWidth = boxWidth > 0 ? boxWidth : GetSystemMetrics(SM_CXVIRTUALSCREEN);
  options.BoxHeight = boxHeight > 0 ? boxHeight : GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const Microsoft::WRL::ComPtr<IWICImagingFactory> factory = CreateImagingFactory();
  TDecodedPicture decoded;
  {
    TPictureFile file(fileName, nullptr);
    decoded = file.Decode(factory.Get(), options);
  }
  picture.Assign(std::move(decoded), false);
}

}  // namespace glint
