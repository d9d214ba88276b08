#include "picture/StbDecoder.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "picture/AreaScale.h"
#include "picture/JpegDecoder.h"

namespace glint {

namespace {

// stb_image holds a picture whole at up to 16 bytes a pixel (an HDR's floats, a 16-bit
// PSD's samples beside the 8-bit result): it gets a quarter of the budget's pixels.
constexpr uint64_t kStbBudgetShare = 4;
// Rows converted and scaled between two looks at the cancel flag.
constexpr int kBatchRows = 64;
// PSD image resources: the thumbnail, and the version information that says whether the
// file holds a composite at all.
constexpr uint16_t kResourceThumbnail = 1036;
constexpr uint16_t kResourceVersionInfo = 1057;
// The thumbnail resource's header before its JPEG.
constexpr uint64_t kThumbnailHeader = 28;
constexpr uint64_t kMaxThumbnailBytes = 16u << 20;

bool IsCancelled(const std::atomic<bool>* cancelled) {
  return cancelled && cancelled->load(std::memory_order_relaxed);
}

// stb_image's reads go through the stream; a cancel ends the file there, so that stb_image
// stops with an error instead of decoding on.
struct TReader {
  TStream* Stream;
  const TStbRequest* Request;
  bool Cancelled = false;
};

int ReadCallback(void* user, char* data, int size) {
  auto* reader = static_cast<TReader*>(user);
  if (IsCancelled(reader->Request->Cancelled)) reader->Cancelled = true;
  if (reader->Cancelled || size <= 0) return 0;
  if (reader->Request->Progress) reader->Request->Progress->fetch_add(1, std::memory_order_relaxed);
  try {
    return static_cast<int>(reader->Stream->Read(data, static_cast<size_t>(size)));
  } catch (...) {
    return 0;  // nothing more: stb_image reports the file cut short
  }
}

void SkipCallback(void* user, int count) {
  auto* reader = static_cast<TReader*>(user);
  try {
    reader->Stream->Seek(count, TSeekOrigin::soCurrent);
  } catch (...) {
    reader->Cancelled = true;
  }
}

int EofCallback(void* user) {
  auto* reader = static_cast<TReader*>(user);
  try {
    return reader->Cancelled || reader->Stream->Position() >= reader->Stream->Size() ? 1 : 0;
  } catch (...) {
    return 1;
  }
}

constexpr stbi_io_callbacks kCallbacks{ReadCallback, SkipCallback, EofCallback};

struct TStbFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

uint64_t ReadAt(TStream& stream, uint64_t at, void* buffer, size_t count) {
  stream.SetPosition(static_cast<int64_t>(at));
  size_t got = 0;
  while (got < count) {
    const size_t n = stream.Read(static_cast<uint8_t*>(buffer) + got, count - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

uint64_t Be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// What a PSD's header and image resources tell before its pixels: whether it is a PSB, where
// its sections lie, whether it holds a composite and where its thumbnail lies.
struct TPsdLayout {
  bool Psb = false;
  int Channels = 0;
  int Depth = 0;
  int Mode = 0;
  int Width = 0;
  int Height = 0;
  uint64_t LayersAt = 0;  // the layer and mask section's length field
  bool Composite = true;  // as the version information says; true when it says nothing
  uint64_t ThumbnailAt = 0;
  uint64_t ThumbnailBytes = 0;
};

// Each read bounded by the file: a length that runs past the end ends the walk.
std::optional<TPsdLayout> ReadPsdLayout(TStream& stream) {
  const auto size = static_cast<uint64_t>(stream.Size());
  uint8_t header[30];
  if (ReadAt(stream, 0, header, sizeof header) != sizeof header) return std::nullopt;
  TPsdLayout layout;
  layout.Psb = header[5] == 2;
  layout.Channels = static_cast<int>(Be(header + 12, 2));
  layout.Height = static_cast<int>(Be(header + 14, 4));
  layout.Width = static_cast<int>(Be(header + 18, 4));
  layout.Depth = static_cast<int>(Be(header + 22, 2));
  layout.Mode = static_cast<int>(Be(header + 24, 2));
  const uint64_t resourcesAt = 26 + 4 + Be(header + 26, 4);
  uint8_t length[4];
  if (resourcesAt > size || ReadAt(stream, resourcesAt, length, 4) != 4) return std::nullopt;
  const uint64_t resourcesEnd = resourcesAt + 4 + Be(length, 4);
  if (resourcesEnd > size) return std::nullopt;
  layout.LayersAt = resourcesEnd;
  // Each resource: "8BIM", its id, a padded Pascal name, a length, the padded data.
  for (uint64_t at = resourcesAt + 4; at + 12 <= resourcesEnd;) {
    uint8_t head[7];
    if (ReadAt(stream, at, head, sizeof head) != sizeof head || std::memcmp(head, "8BIM", 4) != 0)
      break;
    const auto id = static_cast<uint16_t>(Be(head + 4, 2));
    const uint64_t nameBytes = (1 + static_cast<uint64_t>(head[6]) + 1) & ~uint64_t{1};
    const uint64_t lengthAt = at + 6 + nameBytes;
    if (lengthAt + 4 > resourcesEnd || ReadAt(stream, lengthAt, length, 4) != 4) break;
    const uint64_t dataAt = lengthAt + 4, dataBytes = Be(length, 4);
    if (dataBytes > resourcesEnd - dataAt) break;
    if (id == kResourceThumbnail && dataBytes > kThumbnailHeader) {
      layout.ThumbnailAt = dataAt + kThumbnailHeader;
      layout.ThumbnailBytes = dataBytes - kThumbnailHeader;
    }
    uint8_t info[5];
    if (id == kResourceVersionInfo && dataBytes >= 5 && ReadAt(stream, dataAt, info, 5) == 5)
      layout.Composite = info[4] != 0;
    at = dataAt + ((dataBytes + 1) & ~uint64_t{1});
  }
  return layout;
}

// A PSB as the PSD that stb_image reads: the same pixels, with the header's version 1, the
// layer section (whose lengths are 8 bytes wide in a PSB) left out, and the run-length table
// (4 bytes a row in a PSB) cut to the PSD's size, which stb_image skips unread. Pieces of the
// file and a few bytes of our own, read in turn.
class TPsbAsPsd : public TStream {
 public:
  TPsbAsPsd(TStream& file, const TPsdLayout& layout) : FFile(file) {
    const auto size = static_cast<uint64_t>(file.Size());
    std::vector<uint8_t> header(26);
    ReadAt(file, 0, header.data(), header.size());
    header[5] = 1;
    AddOwn(std::move(header));
    AddFile(26, layout.LayersAt);  // colour mode data and image resources
    uint8_t length[8];
    if (ReadAt(file, layout.LayersAt, length, 8) != 8) return;
    const uint64_t dataAt = layout.LayersAt + 8 + Be(length, 8);
    if (dataAt > size || size - dataAt < 2) return;
    AddOwn({0, 0, 0, 0});
    uint8_t compression[2];
    ReadAt(file, dataAt, compression, 2);
    AddOwn({compression[0], compression[1]});
    uint64_t pixelsAt = dataAt + 2;
    if (Be(compression, 2) == 1) {
      const uint64_t rows =
          static_cast<uint64_t>(layout.Height) * static_cast<uint64_t>(layout.Channels);
      if (rows * 4 > size - pixelsAt) return;
      AddFile(pixelsAt, pixelsAt + rows * 2);
      pixelsAt += rows * 4;
    }
    AddFile(pixelsAt, size);
  }
  size_t Read(void* buffer, size_t count) override {
    size_t got = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (got < count) {
      const TPiece* piece = PieceAt(FPosition);
      if (!piece) break;
      const uint64_t within = FPosition - piece->At;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count - got, piece->Length - within));
      if (piece->Own.empty()) {
        if (ReadAt(FFile, piece->From + within, out + got, n) != n) break;
      } else {
        std::memcpy(out + got, piece->Own.data() + within, n);
      }
      got += n;
      FPosition += n;
    }
    return got;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? static_cast<int64_t>(FPosition)
                                                            : static_cast<int64_t>(FSize);
    FPosition = static_cast<uint64_t>(std::max<int64_t>(0, base + offset));
    return static_cast<int64_t>(FPosition);
  }
  int64_t Size() override { return static_cast<int64_t>(FSize); }

 private:
  struct TPiece {
    uint64_t At = 0;  // in this stream
    uint64_t Length = 0;
    uint64_t From = 0;  // in the file, when Own is empty
    std::vector<uint8_t> Own;
  };
  void AddOwn(std::vector<uint8_t> bytes) {
    const uint64_t length = bytes.size();
    FPieces.push_back({FSize, length, 0, std::move(bytes)});
    FSize += length;
  }
  void AddFile(uint64_t from, uint64_t to) {
    if (to <= from) return;
    FPieces.push_back({FSize, to - from, from, {}});
    FSize += to - from;
  }
  const TPiece* PieceAt(uint64_t at) const {
    for (const TPiece& piece : FPieces)
      if (at >= piece.At && at - piece.At < piece.Length) return &piece;
    return nullptr;
  }

  TStream& FFile;
  std::vector<TPiece> FPieces;
  uint64_t FSize = 0;
  uint64_t FPosition = 0;
};

TStbPicture Status(TStbPicture out, TStbStatus status, std::string message = {}) {
  out.Status = status;
  out.Message = std::move(message);
  return out;
}

uint32_t Premultiplied(const uint8_t* rgba) {
  const uint32_t a = rgba[3];
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | mul(rgba[0]) << 16 | mul(rgba[1]) << 8 | mul(rgba[2]);
}

// Straight RGBA rows to premultiplied BGRA at the drawn size, in batches between which a
// cancel is seen. False when cancelled.
bool ToDrawn(const uint8_t* rgba, int width, int height, TPictureSize drawn,
             const TStbRequest& request, TPixels& out) {
  std::optional<TAreaScaler> scaler;
  if (drawn.Width != width || drawn.Height != height)
    scaler.emplace(width, height, drawn.Width, drawn.Height);
  std::vector<uint32_t> direct(scaler ? 0
                                      : static_cast<size_t>(width) * static_cast<size_t>(height));
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (y % kBatchRows == 0) {
      if (IsCancelled(request.Cancelled)) return false;
      if (request.Progress) request.Progress->fetch_add(1, std::memory_order_relaxed);
    }
    const uint8_t* in = rgba + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    uint32_t* into = scaler ? row.data() : direct.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) into[x] = Premultiplied(in + static_cast<size_t>(x) * 4);
    if (scaler) scaler->AddRow(row.data());
  }
  out.Width = drawn.Width;
  out.Height = drawn.Height;
  out.Data = scaler ? scaler->TakeResult() : std::move(direct);
  return true;
}

// Radiance's light values to 8 bits: the global operator of Reinhard et al., keyed to the
// picture's log-average luminance, then the screen's gamma.
std::vector<uint8_t> ToneMap(const float* rgba, size_t pixels) {
  constexpr double kKey = 0.18, kTiny = 1e-6;
  auto luminance = [](const float* p) { return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]; };
  double logSum = 0;
  for (size_t i = 0; i < pixels; ++i)
    logSum += std::log(kTiny + std::max(0.0, luminance(rgba + i * 4)));
  const double average = pixels ? std::exp(logSum / static_cast<double>(pixels)) : 1.0;
  const double scale = kKey / std::max(average, kTiny);
  std::vector<uint8_t> out(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    const float* p = rgba + i * 4;
    const double l = std::max(0.0, luminance(p)) * scale;
    const double factor = l > 0 ? scale / (1 + l) : 0;
    for (int c = 0; c < 3; ++c) {
      const double v = std::pow(std::clamp(p[c] * factor, 0.0, 1.0), 1 / 2.2);
      out[i * 4 + c] = static_cast<uint8_t>(std::lround(v * 255));
    }
    out[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp<double>(p[3], 0, 1) * 255));
  }
  return out;
}

// The whole picture as 8-bit straight RGBA: stb_image's, or our tone-mapped HDR.
struct TRgba {
  std::unique_ptr<uint8_t, TStbFree> Stb;
  std::vector<uint8_t> Own;
  const uint8_t* Data() const { return Stb ? Stb.get() : Own.empty() ? nullptr : Own.data(); }
};

TRgba Load(TReader& reader, TOwnFormat format, int& width, int& height) {
  int channels = 0;
  TRgba out;
  if (format == TOwnFormat::ofHdr) {
    std::unique_ptr<float, TStbFree> light(
        stbi_loadf_from_callbacks(&kCallbacks, &reader, &width, &height, &channels, 4));
    if (light)
      out.Own = ToneMap(light.get(), static_cast<size_t>(width) * static_cast<size_t>(height));
    return out;
  }
  out.Stb.reset(stbi_load_from_callbacks(&kCallbacks, &reader, &width, &height, &channels, 4));
  return out;
}

// A PSD's embedded thumbnail (a JPEG), fitted to the box at its own size.
TStbPicture Thumbnail(TStream& stream, const TPsdLayout& layout, const TStbRequest& request,
                      TStbPicture out, const std::string& why) {
  if (layout.ThumbnailBytes == 0 || layout.ThumbnailBytes > kMaxThumbnailBytes) {
    if (out.Status == TStbStatus::ssDecoded) out.Status = TStbStatus::ssRejected;
    if (out.Message.empty())
      out.Message = "The file holds neither a composite image nor a thumbnail";
    return out;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(layout.ThumbnailBytes));
  bytes.resize(ReadAt(stream, layout.ThumbnailAt, bytes.data(), bytes.size()));
  TMemoryStream memory(std::move(bytes));
  TJpegRequest jpeg;
  jpeg.BoxWidth = request.BoxWidth;
  jpeg.BoxHeight = request.BoxHeight;
  jpeg.PixelBudget = request.PixelBudget;
  jpeg.Cancelled = request.Cancelled;
  jpeg.Progress = request.Progress;
  TJpegPicture thumb = DecodeJpeg(memory, jpeg);
  if (thumb.Status == TJpegStatus::jsCancelled)
    return Status(std::move(out), TStbStatus::ssCancelled);
  if (thumb.Status != TJpegStatus::jsDecoded) {
    if (out.Message.empty()) out.Message = "The file's thumbnail cannot be decoded either";
    return out;
  }
  out.Status = TStbStatus::ssDecoded;
  out.Thumbnail = true;
  out.ThumbnailSize = {thumb.Width, thumb.Height};
  out.Pixels = std::move(thumb.Pixels);
  out.Message = why;
  return out;
}

TStbPicture Decode(TStream& stream, TOwnFormat format, const TStbRequest& request) {
  TStbPicture out;
  TReader reader{&stream, &request};
  stream.SetPosition(0);
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_callbacks(&kCallbacks, &reader, &width, &height, &channels))
    return Status(std::move(out),
                  reader.Cancelled ? TStbStatus::ssCancelled : TStbStatus::ssRejected,
                  stbi_failure_reason() ? stbi_failure_reason() : "");
  out.Width = width;
  out.Height = height;
  out.Channels = channels;
  out.HasAlpha = channels == 2 || channels == 4;
  stream.SetPosition(0);
  out.BitsPerChannel = format == TOwnFormat::ofHdr                           ? 32
                       : stbi_is_16_bit_from_callbacks(&kCallbacks, &reader) ? 16
                                                                             : 8;
  uint64_t pixels = 0;
  if (width <= 0 || height <= 0 ||
      !CheckedMultiply(static_cast<uint64_t>(width), static_cast<uint64_t>(height), pixels) ||
      pixels > request.PixelBudget / kStbBudgetShare)
    return Status(std::move(out), TStbStatus::ssTooLarge,
                  "The picture has too many pixels to be shown");
  const TPictureSize drawn = FitPictureSize(request.BoxWidth, request.BoxHeight, width, height);
  if (drawn.Width <= 0 || drawn.Height <= 0) return Status(std::move(out), TStbStatus::ssDecoded);
  stream.SetPosition(0);
  const TRgba rgba = Load(reader, format, width, height);
  if (reader.Cancelled) return Status(std::move(out), TStbStatus::ssCancelled);
  if (!rgba.Data())
    return Status(std::move(out), TStbStatus::ssRejected,
                  stbi_failure_reason() ? stbi_failure_reason() : "");
  if (width != out.Width || height != out.Height)
    return Status(std::move(out), TStbStatus::ssRejected,
                  "The picture's size changed while it was read");
  if (!ToDrawn(rgba.Data(), width, height, drawn, request, out.Pixels))
    return Status(std::move(out), TStbStatus::ssCancelled);
  out.Status = TStbStatus::ssDecoded;
  return out;
}

}  // namespace

TStbPicture DecodeWithStb(TStream& stream, TOwnFormat format, const TStbRequest& request) {
  if (format != TOwnFormat::ofPsd) return Decode(stream, format, request);
  const std::optional<TPsdLayout> layout = ReadPsdLayout(stream);
  if (!layout) return Status(TStbPicture{}, TStbStatus::ssRejected, "The PSD file is broken");
  if (!layout->Composite) {
    TStbPicture out;
    out.Width = layout->Width;
    out.Height = layout->Height;
    out.Channels = layout->Channels;
    out.BitsPerChannel = layout->Depth;
    return Thumbnail(
        stream, *layout, request, std::move(out),
        "The file was saved without its composite image: its embedded thumbnail is shown");
  }
  TStbPicture out;
  if (layout->Psb) {
    TPsbAsPsd psd(stream, *layout);
    out = Decode(psd, format, request);
  } else {
    out = Decode(stream, format, request);
  }
  if (out.Status == TStbStatus::ssDecoded || out.Status == TStbStatus::ssCancelled) return out;
  // A composite that cannot be shown (a colour mode or depth that stb_image does not read,
  // too many pixels, broken data): the thumbnail tells at least what the picture is.
  if (out.Width == 0) {
    out.Width = layout->Width;
    out.Height = layout->Height;
    out.Channels = layout->Channels;
    out.BitsPerChannel = layout->Depth;
  }
  const std::string why =
      "The composite image cannot be shown (" + out.Message + "): its embedded thumbnail is shown";
  return Thumbnail(stream, *layout, request, std::move(out), why);
}

}  // namespace glint
