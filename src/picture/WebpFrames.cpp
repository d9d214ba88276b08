/*
 * Plays an animated WebP by pulling composed canvases one at a time from libwebp's animation
 * decoder. Open takes over the file's bytes, checks the canvas against the budget, creates the
 * decoder over those bytes and records the animation's figures. Next then copies out one canvas
 * per call and turns end times into durations, while Rewind resets decoder and counters together
 * so that the two stay in step.
 */
#include "picture/WebpFrames.h"

#include <webp/demux.h>

#include <cstring>

namespace glint {

struct TWebpFrames::TState {
  // libwebp reads the bytes where they lie for as long as the decoder lives.
  std::vector<uint8_t> Bytes;
  WebPAnimDecoder* Decoder = nullptr;
  // Runs before the members are destroyed, so the decoder goes while Bytes still exists.
  ~TState() {
    if (Decoder) WebPAnimDecoderDelete(Decoder);
  }
};

namespace {

// The sum of the frames' durations, from the demuxer: no frame is decoded for it.
int64_t TotalDuration(const WebPDemuxer* demux, int frames) {
  int64_t total = 0;
  WebPIterator it;
  // The demuxer counts frames from 1. A frame it cannot give ends the loop, leaving the sum of
  // those before it.
  for (int i = 1; i <= frames; ++i) {
    if (!WebPDemuxGetFrame(demux, i, &it)) break;
    total += it.duration;
    WebPDemuxReleaseIterator(&it);
  }
  return total;
}

}  // namespace

TWebpFrames::TWebpFrames(std::unique_ptr<TState> state) : FState(std::move(state)) {}

TWebpFrames::~TWebpFrames() = default;

std::unique_ptr<TWebpFrames> TWebpFrames::Open(std::vector<uint8_t> bytes, uint64_t pixelBudget,
                                               std::string& error) {
  auto state = std::make_unique<TState>();
  state->Bytes = std::move(bytes);
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    error = "libwebp's animation decoder is of another version";
    return nullptr;
  }
  options.color_mode = MODE_bgrA;
  options.use_threads = 0;
  const WebPData data{state->Bytes.data(), state->Bytes.size()};
  // The header alone first: the demuxer reads no frame, so a canvas beyond the budget costs
  // nothing.
  WebPDemuxer* probe = WebPDemux(&data);
  if (!probe) {
    error = "The file is no WebP animation that libwebp can read";
    return nullptr;
  }
  const uint64_t width = WebPDemuxGetI(probe, WEBP_FF_CANVAS_WIDTH);
  const uint64_t height = WebPDemuxGetI(probe, WEBP_FF_CANVAS_HEIGHT);
  WebPDemuxDelete(probe);
  uint64_t pixels = 0;
  // The canvas counts twice: 4000 x 3000 is 12,000,000 pixels and needs a budget of 24,000,000.
  // The checked products refuse a size that would overflow.
  if (width == 0 || height == 0 || !CheckedMultiply(width, height, pixels) ||
      !CheckedMultiply(pixels, 2, pixels) || pixels > pixelBudget) {
    error = "The animation has too many pixels to be shown";
    return nullptr;
  }
  state->Decoder = WebPAnimDecoderNew(&data, &options);
  WebPAnimInfo info;
  if (!state->Decoder || !WebPAnimDecoderGetInfo(state->Decoder, &info)) {
    error = "The file is no WebP animation that libwebp can read";
    return nullptr;
  }
  // Fetched before state is moved away; the decoder owns it, so it is not deleted here.
  const WebPDemuxer* demux = WebPAnimDecoderGetDemuxer(state->Decoder);
  std::unique_ptr<TWebpFrames> frames(new TWebpFrames(std::move(state)));
  frames->FWidth = static_cast<int>(info.canvas_width);
  frames->FHeight = static_cast<int>(info.canvas_height);
  frames->FFrameCount = static_cast<int>(info.frame_count);
  frames->FLoopCount = static_cast<int>(info.loop_count);
  frames->FTotalMs = TotalDuration(demux, frames->FFrameCount);
  return frames;
}

bool TWebpFrames::Next(TWebpFrame& frame) {
  if (!WebPAnimDecoderHasMoreFrames(FState->Decoder)) return false;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(FState->Decoder, &canvas, &timestamp) || !canvas) {
    FError = "Frame " + std::to_string(FNext + 1) + " cannot be decoded";
    return false;
  }
  const size_t count = static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight);
  frame.Pixels.Width = FWidth;
  frame.Pixels.Height = FHeight;
  frame.Pixels.Data.resize(count);
  // The canvas belongs to the decoder, which reuses it for later frames, hence the copy.
  std::memcpy(frame.Pixels.Data.data(), canvas, count * sizeof(uint32_t));
  // The decoder gives each frame's end time.
  frame.DurationMs = timestamp - FLastTimestamp;
  frame.Index = FNext++;
  // End times 100 and 250 give durations of 100 and 150.
  FLastTimestamp = timestamp;
  return true;
}

void TWebpFrames::Rewind() {
  WebPAnimDecoderReset(FState->Decoder);
  FNext = 0;
  FLastTimestamp = 0;
  FError.clear();
}

}  // namespace glint
