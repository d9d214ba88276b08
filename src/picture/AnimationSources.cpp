/*
 * Opens an animated file for the player and picks the codec that reads it. AnimationSourceFor only
 * builds a closure with its own copies of the name and the budget; the file is read when that
 * closure is called. The WebP path then loads all the bytes, hands them to TWebpFrames and wraps
 * the result in an adapter that turns its error text into EInvalidGraphic.
 */
#include "picture/AnimationSources.h"

#include <algorithm>

#include "picture/GifFrames.h"
#include "picture/PictureFile.h"
#include "picture/WebpFrames.h"
#include "platform/FileStream.h"
#include "platform/TextConv.h"

namespace glint {

namespace {

// libwebp's frames as the player takes them.
class TWebpSource : public TFrameSource {
 public:
  explicit TWebpSource(std::unique_ptr<TWebpFrames> frames) : FFrames(std::move(frames)) {
    FFacts.Width = FFrames->Width();
    FFacts.Height = FFrames->Height();
    FFacts.FrameCount = FFrames->FrameCount();
    // libwebp's loop count is how many times the frames play; 0 for ever.
    FFacts.Plays = FFrames->LoopCount();
    FFacts.DurationMs = static_cast<uint64_t>(std::max<int64_t>(FFrames->TotalDurationMs(), 0));
  }
  TAnimationFacts Facts() const override { return FFacts; }
  const TPixels* Next(int& delayMs) override {
    // False means the end or a failure, and only the error text tells them apart: without this
    // check a broken frame would pass for the end of the frames.
    if (!FFrames->Next(FFrame)) {
      if (!FFrames->Error().empty()) throw EInvalidGraphic(Utf8ToUtf16(FFrames->Error()));
      return nullptr;
    }
    delayMs = PlayedDelay(FFrame.DurationMs);
    return &FFrame.Pixels;
  }
  void Rewind() override { FFrames->Rewind(); }

 private:
  std::unique_ptr<TWebpFrames> FFrames;
  TWebpFrame FFrame;
  TAnimationFacts FFacts;
};

}  // namespace

std::vector<uint8_t> ReadAnimationFile(const std::wstring& fileName) {
  TFileStream file(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   OPEN_EXISTING);
  const int64_t size = file.Size();
  if (size < 0 || static_cast<uint64_t>(size) > kInMemoryBytes)
    throw EInvalidGraphic(L"The file is too large to be played");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  // A read may give less than was asked, so the loop goes on until the buffer is full. Zero bytes
  // mean that the file ended early, as when it shrank after its size was taken; the resize then
  // drops the unfilled tail.
  while (got < bytes.size()) {
    const size_t n = file.Read(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

std::unique_ptr<TFrameSource> OpenWebpFrames(const std::wstring& fileName, uint64_t pixelBudget) {
  std::string error;
  std::unique_ptr<TWebpFrames> frames =
      TWebpFrames::Open(ReadAnimationFile(fileName), pixelBudget, error);
  if (!frames) throw EInvalidGraphic(Utf8ToUtf16(error));
  return std::make_unique<TWebpSource>(std::move(frames));
}

TAnimationSource AnimationSourceFor(const TPictureInfo& info, const std::wstring& fileName,
                                    uint64_t pixelBudget) {
  if (!info.Animated) return {};
  if (info.Decoder == kOwnWebpCodec)
    return {[fileName, pixelBudget] { return OpenWebpFrames(fileName, pixelBudget); },
            kOwnWebpCodec};
  return {[fileName, pixelBudget] { return OpenGifFrames(fileName, pixelBudget); }, GifCodecName()};
}

}  // namespace glint
