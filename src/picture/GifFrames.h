#pragma once
// An animated GIF's frames through the Windows Imaging Component, composed as browsers play
// them: each frame at its place on the logical screen, over what the one before left as its
// disposal says (kept, cleared to transparent, or put back). WIC hands the frames as stored
// and their facts as metadata (delay, disposal, place; the loop count in the application
// extension). Every call into the codec goes through the fault guard on its own.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/FrameSource.h"

namespace glint {

// WIC's GIF decoder as the watcher names the codec (its CLSID, as the decoders' patterns
// name theirs).
std::wstring GifCodecName();

// Whether the decoder is WIC's GIF decoder.
bool IsGifDecoder(IWICBitmapDecoder* decoder);

// The animation's facts from the metadata alone, no pixels decoded: the canvas, frames,
// repeats and one pass's duration. Never raises; what cannot be read is left as it was.
TAnimationFacts ReadGifFacts(IWICBitmapDecoder* decoder);

class TGifFrameSource : public TFrameSource {
 public:
  // decoder: a GIF decoder open on the file's bytes. Raises EInvalidGraphic when the canvas
  // is beyond pixelBudget.
  TGifFrameSource(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, uint64_t pixelBudget);

  TAnimationFacts Facts() const override { return FFacts; }
  const TPixels* Next(int& delayMs) override;
  void Rewind() override;

 private:
  struct TPlacedFrame {
    RECT Rect{};  // on the canvas, clipped to it
    int Disposal = 0;
  };
  void Dispose();

  Microsoft::WRL::ComPtr<IWICImagingFactory> FFactory;
  Microsoft::WRL::ComPtr<IWICBitmapDecoder> FDecoder;
  uint64_t FBudget;
  TAnimationFacts FFacts;
  TPixels FCanvas;
  // What the frame before covered, for its disposal, and the pixels under it (disposal 3).
  TPlacedFrame FBefore;
  bool FHasBefore = false;
  std::vector<uint32_t> FUnder;
  int FIndex = 0;
  std::vector<uint32_t> FFrame;
};

// The frames of the GIF file fileName, read whole into memory (up to kInMemoryBytes) and
// closed before the codec sees its bytes, on the calling thread (COM initialised). Raises
// EInvalidGraphic for a file that is no GIF or too large, EFOpenError, and the codec's faults.
std::unique_ptr<TFrameSource> OpenGifFrames(const std::wstring& fileName, uint64_t pixelBudget);

}  // namespace glint
