#pragma once
// Where an animation shown in the picture view gets its frames: the codec that the picture's
// facts name (WIC's GIF decoder, or libwebp for an animated WebP), with the name that the
// watcher gives the player's thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/AnimationPlayer.h"
#include "picture/PictureInfo.h"

namespace glint {

struct TAnimationSource {
  // Opens the frames of the file on the player's thread.
  TAnimationPlayer::TSourceMaker Maker;
  std::wstring Codec;
};

// For a picture whose facts say it is animated; nothing (an empty Maker) for any other.
TAnimationSource AnimationSourceFor(const TPictureInfo& info, const std::wstring& fileName,
                                    uint64_t pixelBudget);

// The whole file's bytes, read with read, write and delete sharing and closed before they
// are returned. Raises EInvalidGraphic beyond kInMemoryBytes, and EFOpenError.
std::vector<uint8_t> ReadAnimationFile(const std::wstring& fileName);

// An animated WebP's frames through libwebp's animation decoder. Raises EInvalidGraphic for
// a file that libwebp cannot play, and what ReadAnimationFile raises.
std::unique_ptr<TFrameSource> OpenWebpFrames(const std::wstring& fileName, uint64_t pixelBudget);

}  // namespace glint
