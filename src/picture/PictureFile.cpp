/*
 * Opens a picture file, picks a decoder by its bytes, and returns upright pixels with the facts to
 * show about them. The file is read through one counting stream, whose source changes from the
 * file to memory once the file is read in or closed. Decode first has Claim settle the choice,
 * which also leaves behind the RAW preview's place or the format that the chosen decode method
 * relies on. Closing an open file puts an empty stream in its place, so whatever is still needed
 * from the file must be read before that. Cancelled and failed decodes leave as exceptions.
 */
#include "picture/PictureFile.h"

#include <wrl/client.h>

#include <algorithm>

#include "picture/DecoderPatterns.h"
#include "picture/ExifReader.h"
#include "picture/JpegDecoder.h"
#include "picture/JpegSegments.h"
#include "picture/StbDecoder.h"
#include "picture/WebpDecoder.h"
#include "picture/WicDecoder.h"
#include "platform/StreamAdapter.h"
#include "platform/TextConv.h"

namespace glint {

using Microsoft::WRL::ComPtr;

namespace {

// The JPEG header segments read for the EXIF orientation and thumbnail: the EXIF segment is
// at most 64 KB and comes first.
constexpr size_t kJpegHeaderBytes = 128u << 10;

constexpr wchar_t SLibJpegName[] = L"libjpeg-turbo";
constexpr wchar_t STooManyPixels[] = L"The picture has too many pixels to be shown";
constexpr wchar_t SCancelled[] = L"The decode was cancelled";
// A RAW's preview is read whole before it is decoded: no camera's is larger.
constexpr uint64_t kMaxRawPreviewBytes = 64u << 20;

// A JPEG's orientation, from its own EXIF segment (the rule of TakeOrientation).
int OrientationOf(const TExifFacts& exif) { return exif.Orientation == 0 ? 1 : exif.Orientation; }

// The thumbnail, the JPEG file and a RAW's preview all go through here, so they share the same
// box, budget, cancel flag and progress counter.
TJpegRequest RequestFor(const TDecodeOptions& options, int orientation) {
  TJpegRequest request;
  request.BoxWidth = options.BoxWidth;
  request.BoxHeight = options.BoxHeight;
  request.Orientation = orientation;
  request.PixelBudget = options.PixelBudget;
  request.Cancelled = options.Cancelled;
  request.Progress = options.Progress;
  request.BatchDone = options.BatchDone;
  request.Context = options.Context;
  return request;
}

// A codec that keeps the stream past the call finds it cut off, never the closed file.
struct TAdapter {
  ComPtr<TStreamAdapter> Stream;
  TAdapter(TStream& stream, const std::wstring& name) : Stream(TStreamAdapter::Create(stream, name)) {}
  // Needs the wrapped stream to be still alive, so an adapter is declared after its stream and
  // goes first. A copy would cut the codec off too early, hence no copying.
  ~TAdapter() { Stream->Detach(); }
  TAdapter(const TAdapter&) = delete;
  TAdapter& operator=(const TAdapter&) = delete;
};

// A JPEG's header segments for WIC to read its facts and metadata from: up to the image
// data, with the frame header claiming 8 x 8 pixels, so that a decoder that decodes the
// picture as it opens (Wine's does, the whole picture, for seconds) has next to nothing to
// do. Nothing when the segments do not reach the image data within the bytes read.
std::vector<uint8_t> HeaderForInfo(const std::vector<uint8_t>& header) {
  // The walker reads the untouched header while the changes go into this copy; offsets are the
  // same in both.
  std::vector<uint8_t> bytes = header;
  TJpegSegments segments(header.data(), header.size());
  while (const std::optional<TJpegSegment> segment = segments.Next()) {
    // A segment cut off by the end of the bytes read means the image data was not reached, so the
    // result is empty.
    if (!segment->Whole()) break;
    if (segment->Marker == kJpegStartOfScan) {
      // Keeps the start of scan segment and drops what follows. With its FF at 600 and a stored
      // length of 12 it ends at 614, and the end marker makes 616 bytes.
      bytes.resize(segment->End());
      bytes.push_back(0xFF);
      bytes.push_back(kJpegEndOfImage);
      return bytes;
    }
    // The height and width follow the precision byte.
    if (IsStartOfFrame(segment->Marker) && segment->BodySize >= 5) {
      // Both sizes are big-endian: a height of 3000, stored as 0B B8, becomes 00 08. The body size
      // check above keeps all four writes inside the segment.
      bytes[segment->Body + 1] = 0;
      bytes[segment->Body + 2] = 8;
      bytes[segment->Body + 3] = 0;
      bytes[segment->Body + 4] = 8;
    }
  }
  return {};
}

// Without WIC's word on the picture, what libjpeg-turbo's header told.
TPictureInfo JpegFacts(const TJpegPicture& jpeg) {
  // Width and height are as stored, before any turning; the callers swap them for the shown size.
  // Three components give 24 bits per pixel.
  TPictureInfo info;
  info.ContainerFormat = L"JPEG";
  info.Width = static_cast<UINT>(jpeg.Width);
  info.Height = static_cast<UINT>(jpeg.Height);
  info.BitsPerPixel = static_cast<UINT>(jpeg.Components) * 8;
  info.FrameCount = 1;
  return info;
}

}  // namespace

// Progress goes up by one for each read that returns, even one that got nothing, so a read that
// hangs shows as a standstill. Relaxed order is enough, since the counters publish no other data.
size_t TCountingStream::Read(void* buffer, size_t count) {
  const size_t got = FInner->Read(buffer, count);
  if (FCounter && FCounted) FCounter->fetch_add(got, std::memory_order_relaxed);
  if (FProgress) FProgress->fetch_add(1, std::memory_order_relaxed);
  return got;
}

// The counting stream is built on the open file, so FFile must stay declared before FCounted in
// the class.
TPictureFile::TPictureFile(const std::wstring& fileName, std::atomic<uint64_t>* bytesRead)
    : FFileName(fileName),
      FFile(std::make_unique<TFileStream>(fileName, GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          OPEN_EXISTING)),
      FCounted(*FFile, bytesRead) {
  unsigned char start[3] = {0, 0, 0};
  const size_t got = FCounted.Read(start, sizeof start);
  FCounted.SetPosition(0);
  // The start of image marker and the FF of the next one. A file of fewer than three bytes is no
  // JPEG.
  FJpeg = got == 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

// Gathers short reads until count is reached or the data ends, so a smaller result means the end.
// It leaves the stream at its start, not where it was before.
size_t TPictureFile::ReadAt(uint64_t at, void* buffer, size_t count) {
  // Stream positions are signed: a larger offset would turn negative in the cast.
  if (at > static_cast<uint64_t>(INT64_MAX)) return 0;
  FCounted.SetPosition(static_cast<int64_t>(at));
  size_t got = 0;
  while (got < count) {
    const size_t n = FCounted.Read(static_cast<uint8_t*>(buffer) + got, count - got);
    if (n == 0) break;
    got += n;
  }
  FCounted.SetPosition(0);
  return got;
}

void TPictureFile::ReadIntoMemory(const std::atomic<bool>* cancelled) {
  constexpr size_t kChunk = 1u << 20;
  // Does nothing once the file is closed, whether its bytes are in memory or were dropped.
  if (FMemory || !FFile) return;
  const int64_t size = FCounted.Size();
  // A larger file stays open and is read from disk by the codec, so callers still have to set the
  // position themselves.
  if (size < 0 || static_cast<uint64_t>(size) > kInMemoryBytes) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  FCounted.SetPosition(0);
  size_t got = 0;
  while (got < bytes.size()) {
    // Looked at before each chunk of at most 1 MB. Throwing here leaves the open file and the
    // stream's source as they were, as the bytes are still local.
    if (cancelled && cancelled->load(std::memory_order_relaxed))
      throw EDecodeCancelled(L"The decode was cancelled");
    const size_t n = FCounted.Read(bytes.data() + got, std::min(kChunk, bytes.size() - got));
    if (n == 0) break;
    got += n;
  }
  // The file may have shrunk since its size was asked; the tail never read is cut off.
  bytes.resize(got);
  FMemory = std::make_unique<TMemoryStream>(std::move(bytes));
  // The source is switched before the file goes, or the stream would point at a destroyed object.
  // Reads from memory are not counted, as these bytes were counted when they came from the file.
  FCounted.SetInner(*FMemory, false);
  FFile.reset();
}

void TPictureFile::CloseFile() {
  // With the file already in memory this returns at once and keeps those bytes; only a file still
  // open is replaced by an empty stream.
  if (!FFile) return;
  FMemory = std::make_unique<TMemoryStream>();
  FCounted.SetInner(*FMemory, false);
  FFile.reset();
}

const std::vector<uint8_t>& TPictureFile::JpegHeader() {
  // Read once and kept, so the first call has to come before the file is closed. For anything but
  // a JPEG it is empty. The read moves the stream, so callers go back to the start before
  // decoding.
  if (!FJpegHeader) {
    std::vector<uint8_t> header(FJpeg ? kJpegHeaderBytes : 0);
    FCounted.SetPosition(0);
    const size_t got = std::min(header.size(), FCounted.Read(header.data(), header.size()));
    header.erase(header.begin() + static_cast<ptrdiff_t>(got), header.end());
    FJpegHeader = std::move(header);
  }
  return *FJpegHeader;
}

std::optional<TDecodedPicture> TPictureFile::Thumbnail(const TDecodeOptions& options) {
  if (!FJpeg) return std::nullopt;
  const std::vector<uint8_t>& header = JpegHeader();
  const TExifFacts exif = ReadJpegExif(header.data(), header.size());
  // The frame size is needed too: the preview reports the whole picture's size, which the
  // thumbnail's own pixels do not tell.
  if (exif.ThumbnailLength == 0 || exif.FrameWidth == 0 || exif.FrameHeight == 0)
    return std::nullopt;
  const auto from = header.begin() + static_cast<ptrdiff_t>(exif.ThumbnailOffset);
  TMemoryStream bytes(std::vector<uint8_t>(from, from + static_cast<ptrdiff_t>(exif.ThumbnailLength)));
  const int orientation = OrientationOf(exif);
  TJpegPicture thumb = DecodeJpeg(bytes, RequestFor(options, orientation));
  if (thumb.Status == TJpegStatus::jsCancelled) throw EDecodeCancelled(L"The decode was cancelled");
  // A damaged or oversized thumbnail only means no preview; cancelling alone is raised.
  if (thumb.Status != TJpegStatus::jsDecoded || thumb.Pixels.Data.empty()) return std::nullopt;
  TDecodedPicture preview;
  preview.Pixels = std::move(thumb.Pixels);
  preview.Orientation = orientation;
  // A 4000 x 3000 frame with orientation 6 is reported as 3000 x 4000.
  const bool swap = OrientationSwapsSides(orientation);
  preview.Width = swap ? exif.FrameHeight : exif.FrameWidth;
  preview.Height = swap ? exif.FrameWidth : exif.FrameHeight;
  return preview;
}

TDecodedPicture TPictureFile::DecodeJpegFile(IWICImagingFactory* factory,
                                             const TDecodeOptions& options) {
  // A reference to the kept copy, so it can still be used after the file is closed below.
  const std::vector<uint8_t>& header = JpegHeader();
  {
    const TExifFacts exif = ReadJpegExif(header.data(), header.size());
    const int orientation = OrientationOf(exif);
    FCounted.SetPosition(0);
    TJpegPicture jpeg = DecodeJpeg(FCounted, RequestFor(options, orientation));
    if (jpeg.Status == TJpegStatus::jsCancelled) throw EDecodeCancelled(L"The decode was cancelled");
    if (jpeg.Status == TJpegStatus::jsTooLarge) throw EInvalidGraphic(STooManyPixels);
    if (jpeg.Status == TJpegStatus::jsDecoded) {
      // WIC reads only the header below, from memory: the file is done with.
      CloseFile();
      TDecodedPicture decoded;
      // WIC's decoder names the format and reads the metadata, from the header alone.
      decoded.Info = JpegFacts(jpeg);
      if (std::vector<uint8_t> bytes = HeaderForInfo(header); !bytes.empty()) {
        try {
          TMemoryStream memory(std::move(bytes));
          TAdapter adapter(memory, FFileName);
          decoded.Info = ReadWicInfo(factory, adapter.Stream.Get(), header, options.CreateDecoder);
          // The header handed over claims 8 x 8, so the true size replaces what WIC read from it.
          decoded.Info.Width = static_cast<UINT>(jpeg.Width);
          decoded.Info.Height = static_cast<UINT>(jpeg.Height);
        } catch (const Exception&) {
          decoded.Info = JpegFacts(jpeg);
        }
      }
      decoded.Orientation = TakeOrientation(decoded.Info, true, exif.Orientation);
      const bool swap = OrientationSwapsSides(orientation);
      decoded.Width = swap ? jpeg.Height : jpeg.Width;
      decoded.Height = swap ? jpeg.Width : jpeg.Height;
      decoded.Pixels = std::move(jpeg.Pixels);
      TPictureInfo& info = decoded.Info;
      info.ShownWidth = static_cast<UINT>(decoded.Width);
      info.ShownHeight = static_cast<UINT>(decoded.Height);
      info.Decoder = SLibJpegName;
      info.JpegScale = jpeg.Scale.Numerator;
      info.DecodedWidth = static_cast<UINT>(jpeg.Scale.Decoded.Width);
      info.DecodedHeight = static_cast<UINT>(jpeg.Scale.Decoded.Height);
      if (jpeg.Warnings > 0) info.DecoderWarning = Utf8ToUtf16(jpeg.Message);
      return decoded;
    }
    // Rejected: WIC may know this one better.
  }
  // The file was not closed on this path, so WIC can still get all of it. The position is set
  // again below because a file too large for memory is left wherever the failed decode stopped.
  ReadIntoMemory(options.Cancelled);
  FCounted.SetPosition(0);
  TAdapter adapter(FCounted, FFileName);
  return DecodeWithWic(factory, adapter.Stream.Get(), header, options);
}

std::optional<TCodecChoice> TPictureFile::Claim(const std::function<IWICImagingFactory*()>& wic) {
  // The outer optional tells whether the question was asked, the inner one holds the answer, so
  // that "no decoder" is remembered too.
  if (FChoice) return *FChoice;
  // Counts as asked from here: should a step below throw, later calls return nothing.
  FChoice.emplace();
  if (FJpeg) return *FChoice = TCodecChoice{TCodecKind::ckJpeg, kOwnJpegCodec};
  const uint64_t size = FileSize();
  const auto readAt = [this](uint64_t at, void* buffer, size_t count) {
    return ReadAt(at, buffer, count);
  };
  uint8_t head[kOwnFormatHeadBytes] = {}, tail[kOwnFormatTailBytes] = {};
  const size_t headSize = ReadAt(0, head, sizeof head);
  // A file shorter than the tail gets an empty one, and no TGA footer is looked for.
  const size_t tailSize = size >= sizeof tail ? ReadAt(size - sizeof tail, tail, sizeof tail) : 0;
  // Before WIC: its TIFF decoder would take most RAWs by their pattern and show the small
  // picture of their first directory, or nothing.
  if (MayBeRaw(head, headSize) && (FRaw = FindRawPreview(readAt, size)))
    return *FChoice = TCodecChoice{TCodecKind::ckRawPreview, kOwnJpegCodec};
  // Worked out before WIC is asked, but it decides only when WIC names no decoder.
  FOwnFormat = OwnFormatOf(head, headSize, tail, tailSize, size);
  const std::optional<std::wstring> claimant = TDecoderPatterns::Shared(wic).Claimant(size, readAt);
  // The claimant has three forms: a name, empty when WIC cannot tell, or nothing. A TGA goes to
  // WIC on a name, but to stb_image on the other two.
  if (claimant && !claimant->empty()) return *FChoice = TCodecChoice{TCodecKind::ckWic, *claimant};
  if (FOwnFormat == TOwnFormat::ofWebp)
    return *FChoice = TCodecChoice{TCodecKind::ckWebp, kOwnWebpCodec};
  if (FOwnFormat != TOwnFormat::ofNone)
    return *FChoice = TCodecChoice{TCodecKind::ckStb, kOwnStbCodec};
  // WIC could not tell and the bytes match none of our formats, so WIC is simply tried.
  if (claimant) return *FChoice = TCodecChoice{TCodecKind::ckWic, L""};
  return *FChoice = std::nullopt;
}

TDecodedPicture TPictureFile::Decode(IWICImagingFactory* factory, const TDecodeOptions& options) {
  // Set before Claim, so that its reads count as progress too.
  FCounted.SetProgress(options.Progress);
  const std::optional<TCodecChoice> choice = Claim([factory] { return factory; });
  // With no decoder found WIC is tried all the same, and the outcome is whatever it makes of the
  // file.
  switch (choice ? choice->Kind : TCodecKind::ckWic) {
    case TCodecKind::ckJpeg:
      return DecodeJpegFile(factory, options);
    case TCodecKind::ckRawPreview:
      return DecodeRawPreview(options);
    case TCodecKind::ckWebp:
      return DecodeWebpFile(options);
    case TCodecKind::ckStb:
      return DecodeStbFile(options);
    default:
      break;
  }
  ReadIntoMemory(options.Cancelled);
  FCounted.SetPosition(0);
  TAdapter adapter(FCounted, FFileName);
  return DecodeWithWic(factory, adapter.Stream.Get(), JpegHeader(), options);
}

TDecodedPicture TPictureFile::DecodeRawPreview(const TDecodeOptions& options) {
  // Checked before the length is narrowed and that much memory is taken.
  if (FRaw->Length > kMaxRawPreviewBytes) throw EInvalidGraphic(STooManyPixels);
  std::vector<uint8_t> bytes(static_cast<size_t>(FRaw->Length));
  constexpr size_t kChunk = 1u << 20;
  for (size_t got = 0; got < bytes.size();) {
    if (options.Cancelled && options.Cancelled->load(std::memory_order_relaxed))
      throw EDecodeCancelled(SCancelled);
    const size_t n =
        ReadAt(FRaw->Offset + got, bytes.data() + got, std::min(kChunk, bytes.size() - got));
    // The preview's length is known, so running out early is an error here, while ReadIntoMemory
    // accepts what it got.
    if (n == 0) throw EInvalidGraphic(L"The file is cut short");
    got += n;
  }
  CloseFile();
  const TExifFacts exif = ReadJpegExif(bytes.data(), bytes.size());
  // The RAW's own orientation; else the preview's.
  const int orientation = FRaw->Orientation != 0 ? FRaw->Orientation : OrientationOf(exif);
  TMemoryStream memory(std::move(bytes));
  TJpegPicture jpeg = DecodeJpeg(memory, RequestFor(options, orientation));
  if (jpeg.Status == TJpegStatus::jsCancelled) throw EDecodeCancelled(SCancelled);
  if (jpeg.Status == TJpegStatus::jsTooLarge) throw EInvalidGraphic(STooManyPixels);
  // A rejected preview is raised as an error; unlike a JPEG file, it is not passed on to WIC.
  if (jpeg.Status != TJpegStatus::jsDecoded) throw EInvalidGraphic(Utf8ToUtf16(jpeg.Message));
  TDecodedPicture decoded;
  decoded.Info = JpegFacts(jpeg);
  decoded.Info.ContainerFormat = FRaw->Kind;
  decoded.Orientation = TakeOrientation(decoded.Info, true, orientation);
  const bool swap = OrientationSwapsSides(orientation);
  decoded.Width = swap ? jpeg.Height : jpeg.Width;
  decoded.Height = swap ? jpeg.Width : jpeg.Height;
  decoded.Pixels = std::move(jpeg.Pixels);
  TPictureInfo& info = decoded.Info;
  info.ShownWidth = static_cast<UINT>(decoded.Width);
  info.ShownHeight = static_cast<UINT>(decoded.Height);
  info.Decoder = SLibJpegName;
  info.JpegScale = jpeg.Scale.Numerator;
  info.DecodedWidth = static_cast<UINT>(jpeg.Scale.Decoded.Width);
  info.DecodedHeight = static_cast<UINT>(jpeg.Scale.Decoded.Height);
  info.DecoderNote = L"The camera's embedded preview, not the sensor data";
  if (jpeg.Warnings > 0) info.DecoderWarning = Utf8ToUtf16(jpeg.Message);
  return decoded;
}

TDecodedPicture TPictureFile::DecodeWebpFile(const TDecodeOptions& options) {
  TWebpRequest request;
  request.BoxWidth = options.BoxWidth;
  request.BoxHeight = options.BoxHeight;
  request.PixelBudget = options.PixelBudget;
  request.Cancelled = options.Cancelled;
  request.Progress = options.Progress;
  FCounted.SetPosition(0);
  TWebpPicture webp = DecodeWebp(FCounted, request);
  // Closed before the status is looked at, so a failed or cancelled decode lets go of the file as
  // well.
  CloseFile();
  if (webp.Status == TWebpStatus::wsCancelled) throw EDecodeCancelled(SCancelled);
  if (webp.Status == TWebpStatus::wsTooLarge) throw EInvalidGraphic(STooManyPixels);
  if (webp.Status != TWebpStatus::wsDecoded) throw EInvalidGraphic(Utf8ToUtf16(webp.Message));
  TDecodedPicture decoded;
  decoded.Width = webp.Width;
  decoded.Height = webp.Height;
  decoded.HasAlpha = webp.HasAlpha;
  decoded.Pixels = std::move(webp.Pixels);
  TPictureInfo& info = decoded.Info;
  info.ContainerFormat = L"WebP";
  info.PixelFormat = webp.Animated   ? L"Animated"
                     : webp.Lossless ? L"Lossless (VP8L)"
                                     : L"Lossy (VP8)";
  info.BitsPerPixel = webp.HasAlpha ? 32 : 24;
  info.HasAlpha = webp.HasAlpha;
  info.Width = info.ShownWidth = static_cast<UINT>(webp.Width);
  info.Height = info.ShownHeight = static_cast<UINT>(webp.Height);
  info.FrameCount = static_cast<UINT>(webp.Frames);
  // An animated file with a single frame gets no play count or duration and is treated as a still.
  if (webp.Animated && webp.Frames > 1) {
    info.Animated = true;
    info.Plays = webp.Plays;
    // A negative duration becomes 0; cast directly, -1 would turn into an enormous unsigned
    // number.
    info.DurationMs = static_cast<uint64_t>(std::max<int64_t>(webp.DurationMs, 0));
    info.CanvasWidth = info.Width;
    info.CanvasHeight = info.Height;
  }
  info.Decoder = kOwnWebpCodec;
  info.DecodedWidth = static_cast<UINT>(webp.Decoded.Width);
  info.DecodedHeight = static_cast<UINT>(webp.Decoded.Height);
  info.ScaledByCodec = webp.Scaled;
  info.DecoderWarning = Utf8ToUtf16(webp.Message);
  return decoded;
}

namespace {

std::wstring StbFormatName(TOwnFormat format, bool psb) {
  switch (format) {
    case TOwnFormat::ofPsd:
      return psb ? L"Photoshop PSB" : L"Photoshop PSD";
    case TOwnFormat::ofTga:
      return L"TGA";
    case TOwnFormat::ofHdr:
      return L"Radiance HDR";
    // Only PNM is left here: WebP and unknown files are never sent to stb_image.
    default:
      return L"PNM";
  }
}

}  // namespace

TDecodedPicture TPictureFile::DecodeStbFile(const TDecodeOptions& options) {
  TStbRequest request;
  request.BoxWidth = options.BoxWidth;
  request.BoxHeight = options.BoxHeight;
  request.PixelBudget = options.PixelBudget;
  request.Cancelled = options.Cancelled;
  request.Progress = options.Progress;
  // stb_image reads here and there: from memory, the file closed.
  ReadIntoMemory(options.Cancelled);
  uint8_t version[6] = {};
  // Taken before the file is closed. In a PSD the version is the big-endian pair at bytes 4 and 5,
  // so byte 5 is 1 for PSD and 2 for PSB; for other formats the value is ignored.
  ReadAt(0, version, sizeof version);
  FCounted.SetPosition(0);
  TStbPicture stb = DecodeWithStb(FCounted, FOwnFormat, request);
  CloseFile();
  if (stb.Status == TStbStatus::ssCancelled) throw EDecodeCancelled(SCancelled);
  if (stb.Status == TStbStatus::ssTooLarge) throw EInvalidGraphic(STooManyPixels);
  if (stb.Status != TStbStatus::ssDecoded) throw EInvalidGraphic(Utf8ToUtf16(stb.Message));
  TDecodedPicture decoded;
  // A thumbnail is shown as the picture it is, at its own size.
  decoded.Width = stb.Thumbnail ? stb.ThumbnailSize.Width : stb.Width;
  decoded.Height = stb.Thumbnail ? stb.ThumbnailSize.Height : stb.Height;
  // Describes the pixels returned, while the flag in the facts below still tells of the file
  // itself.
  decoded.HasAlpha = stb.HasAlpha && !stb.Thumbnail;
  decoded.Pixels = std::move(stb.Pixels);
  TPictureInfo& info = decoded.Info;
  info.ContainerFormat = StbFormatName(FOwnFormat, version[5] == 2);
  info.PixelFormat = std::to_wstring(stb.Channels) +
                     (stb.Channels == 1 ? L" channel, " : L" channels, ") +
                     std::to_wstring(stb.BitsPerChannel) + L" bits each";
  // Three channels of 16 bits give 48.
  info.BitsPerPixel = static_cast<UINT>(stb.Channels * stb.BitsPerChannel);
  info.HasAlpha = stb.HasAlpha;
  // The file's full size, even when a thumbnail is shown; the decoded size below is then the
  // thumbnail's.
  info.Width = static_cast<UINT>(stb.Width);
  info.Height = static_cast<UINT>(stb.Height);
  info.FrameCount = 1;
  info.Decoder = stb.Thumbnail ? SLibJpegName : kOwnStbCodec;
  info.DecodedWidth = static_cast<UINT>(stb.Thumbnail ? stb.ThumbnailSize.Width : stb.Width);
  info.DecodedHeight = static_cast<UINT>(stb.Thumbnail ? stb.ThumbnailSize.Height : stb.Height);
  // The message is a note when a thumbnail stands in for the picture, and the error text when the
  // decode fails.
  if (stb.Thumbnail) info.DecoderNote = Utf8ToUtf16(stb.Message);
  return decoded;
}

}  // namespace glint
