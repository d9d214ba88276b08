#pragma once
// Decoding through the Windows Imaging Component: any format its decoders know (PNG, JPEG,
// GIF, BMP, TIFF, ICO, ...), first frame, for the size it is drawn at. Every call into a
// codec goes through the fault guard on its own: a faulting codec raises like any file that
// cannot be decoded, and our own cleanup still runs.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/PictureFile.h"
#include "picture/PictureFit.h"

namespace glint {

// The imaging factory for the calling thread (which has initialised COM).
Microsoft::WRL::ComPtr<IWICImagingFactory> CreateImagingFactory();

// Decodes the stream's first frame for the options' box. jpegHeader: a JPEG's header
// segments (for its EXIF orientation), empty for any other file. Progress counts its bands.
TDecodedPicture DecodeWithWic(IWICImagingFactory* factory, IStream* stream,
                              const std::vector<uint8_t>& jpegHeader,
                              const TDecodeOptions& options);

// What WIC knows of the stream's picture, without decoding its pixels.
TPictureInfo ReadWicInfo(IWICImagingFactory* factory, IStream* stream,
                         const std::vector<uint8_t>& jpegHeader, TDecoderFactory create);

// How DecodeToSize got its pixels.
struct TWicDecode {
  // The size the codec decoded at: the whole size, or a smaller one that it offered.
  UINT Width = 0;
  UINT Height = 0;
  bool ScaledByCodec = false;
};

// Decodes source (as stored) at exactly target, which is no larger than it. Uses the
// source's own scaled decoding when it offers one (IWICBitmapSourceTransform) and the size
// still covers target; else reads the whole size in bands and scales them down as they
// come. Raises EInvalidGraphic when what it would decode is beyond budget, and
// EDecodeCancelled when cancelled turns true between bands.
TPixels DecodeToSize(IWICImagingFactory* factory, IWICBitmapSource* source, TPictureSize target,
                     uint64_t budget, const std::atomic<bool>* cancelled = nullptr,
                     TWicDecode* how = nullptr, std::atomic<uint64_t>* progress = nullptr);

}  // namespace glint
