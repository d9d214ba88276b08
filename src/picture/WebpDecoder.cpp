/*
 * Decodes a WebP stream into pixels at the size they are drawn. DecodeWebp reads a first piece,
 * takes the picture's facts from it, then hands that piece and the stream, by now past it, to
 * DecodeStill or DecodeFirstFrame. A still is fed to libwebp piece by piece and scaled while it
 * decodes; an animation is gathered whole in memory and its first frame is scaled afterwards. One
 * TWebpPicture travels through by value, so a refusal, failure or cancel still returns the facts
 * gathered so far.
 */
#include "picture/WebpDecoder.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/AreaScale.h"
#include "picture/WebpFrames.h"

namespace glint {

namespace {

// An animation is decoded from the whole file in memory: larger files are refused.
constexpr uint64_t kMaxAnimationBytes = 256u << 20;

bool IsCancelled(const std::atomic<bool>* cancelled) {
  return cancelled && cancelled->load(std::memory_order_relaxed);
}

// Counts steps, not bytes: one for each piece appended or block read. A null counter is skipped.
void Count(std::atomic<uint64_t>* progress) {
  if (progress) progress->fetch_add(1, std::memory_order_relaxed);
}

// Up to count bytes, however the stream hands them out.
size_t ReadUpTo(TStream& stream, uint8_t* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const size_t n = stream.Read(buffer + got, count - got);
    // Only a read of 0 ends the loop, so a short but nonzero read never passes for the end of the
    // stream.
    if (n == 0) break;
    got += n;
  }
  return got;
}

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "libwebp ran out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "libwebp was given an invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "The WebP data is broken";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "The file uses a WebP feature that libwebp does not decode";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "The file is cut short";
    default:
      return "libwebp could not decode the file";
  }
}

TWebpPicture Status(TWebpPicture out, TWebpStatus status, const char* message = "") {
  out.Status = status;
  out.Message = message;
  return out;
}

// A product that CheckedMultiply refuses counts as over the budget.
bool WithinBudget(uint64_t width, uint64_t height, uint64_t budget) {
  uint64_t pixels = 0;
  return CheckedMultiply(width, height, pixels) && pixels <= budget;
}

// Owns the libwebp decoder on every return path. In DecodeStill it is declared after the config
// and the pixels it writes to, so it is destroyed before them.
struct TIncrementalDecoder {
  WebPIDecoder* Decoder = nullptr;
  ~TIncrementalDecoder() {
    if (Decoder) WebPIDelete(Decoder);
  }
};

// A still picture through the incremental decoder, head (already read) first.
TWebpPicture DecodeStill(TStream& stream, std::vector<uint8_t> head, const TWebpRequest& request,
                         TWebpPicture out) {
  // What libwebp keeps whole: a lossless picture's pixels; a lossy one keeps a few rows.
  const bool fits = out.Lossless
                        ? WithinBudget(out.Width, out.Height, request.PixelBudget)
                        : WithinBudget(out.Drawn.Width, out.Drawn.Height, request.PixelBudget);
  // With a budget of 150,000,000, a 20000 x 10000 lossless picture drawn at 1500 x 750 is refused
  // for its 200,000,000 pixels; a lossy one passes, counted as 1,125,000.
  if (!fits) return Status(std::move(out), TWebpStatus::wsTooLarge);
  const TPictureSize target = out.Drawn;
  // Starts zeroed, so rows that never arrive stay transparent.
  std::vector<uint32_t> pixels(static_cast<size_t>(target.Width) *
                               static_cast<size_t>(target.Height));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return Status(std::move(out), TWebpStatus::wsRejected, "libwebp is of another version");
  out.Scaled = target.Width != out.Width || target.Height != out.Height;
  config.options.use_scaling = out.Scaled ? 1 : 0;
  config.options.scaled_width = target.Width;
  config.options.scaled_height = target.Height;
  config.output.colorspace = MODE_bgrA;
  // libwebp writes straight into pixels, which must not be reallocated while decoding runs.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(pixels.data());
  config.output.u.RGBA.stride = target.Width * 4;
  config.output.u.RGBA.size = pixels.size() * sizeof(uint32_t);
  // No data is given yet: this only sets up the decoder, and the loop below appends everything,
  // the head included.
  TIncrementalDecoder decoder{WebPIDecode(nullptr, 0, &config)};
  if (!decoder.Decoder)
    return Status(std::move(out), TWebpStatus::wsRejected, "libwebp could not start decoding");
  std::vector<uint8_t> piece = std::move(head);
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (;;) {
    // Checked before the empty piece, so a stream that ends early because of a cancel is reported
    // as cancelled, not as cut short.
    if (IsCancelled(request.Cancelled)) return Status(std::move(out), TWebpStatus::wsCancelled);
    if (piece.empty()) {
      status = VP8_STATUS_NOT_ENOUGH_DATA;  // the file ends before the picture does
      break;
    }
    // WebPIAppend keeps its own copy of the bytes, so piece can be refilled for the next round.
    status = WebPIAppend(decoder.Decoder, piece.data(), piece.size());
    Count(request.Progress);
    if (status != VP8_STATUS_SUSPENDED) break;
    piece.resize(kWebpPieceBytes);
    // Shrinks to what came; at the end of the stream that is nothing, which the next round turns
    // into NOT_ENOUGH_DATA.
    piece.resize(ReadUpTo(stream, piece.data(), piece.size()));
  }
  out.Decoded = target;
  if (status != VP8_STATUS_OK) {
    // Cut short or broken part way: the rows that came are shown, as browsers show them.
    int rows = 0;
    if (!WebPIDecGetRGB(decoder.Decoder, &rows, nullptr, nullptr, nullptr) || rows <= 0)
      return Status(std::move(out), TWebpStatus::wsRejected, StatusText(status));
    // The status still becomes wsDecoded; Message alone tells that the picture is incomplete.
    out.Message = StatusText(status);
  }
  out.Pixels.Width = target.Width;
  out.Pixels.Height = target.Height;
  out.Pixels.Data = std::move(pixels);
  out.Status = TWebpStatus::wsDecoded;
  return out;
}

// An animation's first frame, from the whole file: its canvas scaled to the drawn size.
TWebpPicture DecodeFirstFrame(TStream& stream, std::vector<uint8_t> bytes,
                              const TWebpRequest& request, TWebpPicture out) {
  const int64_t rest = stream.Size() - stream.Position();
  // The head is already in bytes, so only the rest is added. A negative rest is caught before the
  // cast would make it huge.
  if (rest < 0 || bytes.size() + static_cast<uint64_t>(rest) > kMaxAnimationBytes)
    return Status(std::move(out), TWebpStatus::wsTooLarge);
  while (true) {
    if (IsCancelled(request.Cancelled)) return Status(std::move(out), TWebpStatus::wsCancelled);
    const size_t at = bytes.size();
    bytes.resize(at + (1u << 20));
    const size_t got = ReadUpTo(stream, bytes.data() + at, 1u << 20);
    // Drops the unfilled part of the block, so that bytes holds file data only; a read of 0 leaves
    // it unchanged and ends the loop.
    bytes.resize(at + got);
    Count(request.Progress);
    if (got == 0) break;
  }
  std::string error;
  std::unique_ptr<TWebpFrames> frames =
      TWebpFrames::Open(std::move(bytes), request.PixelBudget, error);
  if (!frames) {
    // The canvas size picks the status: with a budget of 150,000,000, a failed 10000 x 8000
    // animation (80,000,000 pixels, over half) is too large, an 8000 x 8000 one (64,000,000) is
    // rejected.
    const bool large = !WithinBudget(out.Width, out.Height, request.PixelBudget / 2);
    return Status(std::move(out), large ? TWebpStatus::wsTooLarge : TWebpStatus::wsRejected,
                  error.c_str());
  }
  out.Frames = frames->FrameCount();
  out.Plays = frames->LoopCount();
  out.DurationMs = frames->TotalDurationMs();
  TWebpFrame first;
  if (!frames->Next(first))
    return Status(std::move(out), TWebpStatus::wsRejected, frames->Error().c_str());
  if (IsCancelled(request.Cancelled)) return Status(std::move(out), TWebpStatus::wsCancelled);
  out.Decoded = {first.Pixels.Width, first.Pixels.Height};
  out.Pixels.Width = out.Drawn.Width;
  out.Pixels.Height = out.Drawn.Height;
  // A frame already at the drawn size is moved, not copied.
  out.Pixels.Data = out.Drawn == out.Decoded
                        ? std::move(first.Pixels.Data)
                        : AreaScale(first.Pixels.Data.data(), first.Pixels.Width,
                                    first.Pixels.Height, out.Drawn.Width, out.Drawn.Height);
  out.Status = TWebpStatus::wsDecoded;
  return out;
}

}  // namespace

bool IsWebp(const uint8_t* head, size_t size) {
  // The size test comes first, so that neither compare reads past the buffer. Bytes 4 to 7, the
  // RIFF length, are not checked.
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

TWebpPicture DecodeWebp(TStream& stream, const TWebpRequest& request) {
  TWebpPicture out;
  std::vector<uint8_t> head(kWebpPieceBytes);
  head.resize(ReadUpTo(stream, head.data(), head.size()));
  if (!IsWebp(head.data(), head.size())) return Status(std::move(out), TWebpStatus::wsNotWebp);
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(head.data(), head.size(), &features);
  if (status != VP8_STATUS_OK)
    return Status(std::move(out), TWebpStatus::wsRejected, StatusText(status));
  out.Width = features.width;
  out.Height = features.height;
  out.HasAlpha = features.has_alpha != 0;
  // libwebp reports 1 for lossy, 2 for lossless and 0 for undefined or mixed, so 0 is treated as
  // not lossless.
  out.Lossless = features.format == 2;
  out.Animated = features.has_animation != 0;
  out.Drawn = FitPictureSize(request.BoxWidth, request.BoxHeight, out.Width, out.Height);
  // An empty box still gets the picture's facts, with Pixels left unfilled.
  if (out.Drawn.Width <= 0 || out.Drawn.Height <= 0) {
    out.Status = TWebpStatus::wsDecoded;  // nothing to draw, nothing to decode
    return out;
  }
  if (out.Animated) return DecodeFirstFrame(stream, std::move(head), request, std::move(out));
  return DecodeStill(stream, std::move(head), request, std::move(out));
}

}  // namespace glint
