#pragma once
// A picture file opened for decoding, and the picture decoded from it for the box it is drawn
// in: a JPEG by libjpeg-turbo, scaled in the DCT, and so a camera RAW's embedded preview;
// anything else, and a JPEG that libjpeg-turbo rejects, by the Windows Imaging Component;
// what WIC declines, by its signature: WebP by libwebp, PSD, TGA, HDR and PNM by stb_image.
// Made on whatever thread decodes: pixels and facts, no window or GDI object.
#include <windows.h>
#include <wincodec.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/OwnFormats.h"
#include "picture/PictureInfo.h"
#include "picture/Pixels.h"
#include "picture/RawPreview.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"

namespace glint {

GB_EXCEPTION_CLASS(EInvalidGraphic, Exception)
GB_EXCEPTION_CLASS(EDecodeCancelled, Exception)

// Pixels decoded at most (at the scale they are decoded at): decoders may hold them all in
// memory, and the time alone would stall the preview.
inline constexpr uint64_t kPixelBudget = 150'000'000;

struct TDecodedPicture {
  // At the size drawn (a preview: the thumbnail's own size), turned the right way up.
  TPixels Pixels;
  // The whole picture's size, turned the right way up.
  int Width = 0;
  int Height = 0;
  bool HasAlpha = false;
  // The EXIF orientation applied (1 to 8; 1 when the file names none).
  int Orientation = 1;
  TPictureInfo Info;
};

// Makes the WIC decoder for a stream; tests put a decoder of their own here.
using TDecoderFactory = HRESULT (*)(IWICImagingFactory* factory, IStream* stream,
                                    IWICBitmapDecoder** decoder);

struct TDecodeOptions {
  // The client area the picture is drawn into: it is decoded for the size it takes there.
  int BoxWidth = 0;
  int BoxHeight = 0;
  uint64_t PixelBudget = kPixelBudget;
  // Checked between batches of rows; when it turns true the decode raises EDecodeCancelled.
  const std::atomic<bool>* Cancelled = nullptr;
  // Bytes read from the file, added as they are read.
  std::atomic<uint64_t>* BytesRead = nullptr;
  // Counted up as the decode goes on (rows, bands, bytes the codec reads): a decode that
  // stops counting is hung.
  std::atomic<uint64_t>* Progress = nullptr;
  TDecoderFactory CreateDecoder = nullptr;
  // Called after each batch of a JPEG's rows (rows so far); tests watch a decode with it.
  void (*BatchDone)(void* context, int rows) = nullptr;
  void* Context = nullptr;
};

// A stream that counts what is read through it: the bytes, and the reads as progress.
class TCountingStream : public TStream {
 public:
  TCountingStream(TStream& inner, std::atomic<uint64_t>* counter)
      : FInner(&inner), FCounter(counter) {}
  size_t Read(void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner->Seek(offset, origin); }
  int64_t Size() override { return FInner->Size(); }
  // Reads from now on come from inner, at its position; counted: whether they are bytes
  // read from a file.
  void SetInner(TStream& inner, bool counted) {
    FInner = &inner;
    FCounted = counted;
  }
  void SetProgress(std::atomic<uint64_t>* progress) { FProgress = progress; }

 private:
  TStream* FInner;
  std::atomic<uint64_t>* FCounter;
  std::atomic<uint64_t>* FProgress = nullptr;
  bool FCounted = true;
};

// The codecs that the watcher names for what our own decoders take.
inline constexpr wchar_t kOwnJpegCodec[] = L"libjpeg-turbo";
inline constexpr wchar_t kOwnWebpCodec[] = L"libwebp";
inline constexpr wchar_t kOwnStbCodec[] = L"stb_image";

enum class TCodecKind { ckWic, ckJpeg, ckRawPreview, ckWebp, ckStb };

// The decoder that takes a file, and the name the watcher knows it by: ours, or the WIC
// decoder's CLSID (empty when WIC cannot tell and is simply tried).
struct TCodecChoice {
  TCodecKind Kind = TCodecKind::ckWic;
  std::wstring Name;
};
// Files up to this size are read whole before a codec sees them, and closed: a codec that
// never returns then holds memory, not the file that the user may want to delete or save.
inline constexpr uint64_t kInMemoryBytes = 128u << 20;

class TPictureFile {
 public:
  // Opens the file for reading; others may read, write, delete or rename it meanwhile (a
  // decode never keeps the user from saving over the picture). Raises EFOpenError.
  TPictureFile(const std::wstring& fileName, std::atomic<uint64_t>* bytesRead);
  TPictureFile(const TPictureFile&) = delete;
  TPictureFile& operator=(const TPictureFile&) = delete;

  bool IsJpeg() const { return FJpeg; }
  // The decoder that takes the file, told from its bytes: ours for a JPEG and a camera RAW;
  // else the WIC decoder whose registered pattern its bytes match (WIC stays first for what
  // it decodes); else ours for WebP, PSD, TGA, HDR or PNM; nothing when none takes it. The
  // patterns are read through the factory that wic makes, once it is needed. Decode uses
  // the choice.
  std::optional<TCodecChoice> Claim(const std::function<IWICImagingFactory*()>& wic);
  // Reads up to count bytes at position at (from the start), for the decoders' patterns.
  size_t ReadAt(uint64_t at, void* buffer, size_t count);
  uint64_t FileSize() { return static_cast<uint64_t>(FCounted.Size()); }
  // Whether the file has been closed (its bytes read into memory, or no longer needed).
  bool Closed() const { return FFile == nullptr; }
  // A JPEG's EXIF thumbnail, decoded by libjpeg-turbo within the same budget and turned
  // upright, its Width and Height the whole picture's; nothing when it has none.
  std::optional<TDecodedPicture> Thumbnail(const TDecodeOptions& options);
  // The picture for the options' box. Raises EInvalidGraphic for what cannot be decoded or
  // is beyond the budget, EDecodeCancelled, and the codec's faults (EExternal). A file of
  // at most kInMemoryBytes is closed before any WIC codec reads it.
  TDecodedPicture Decode(IWICImagingFactory* factory, const TDecodeOptions& options);

 private:
  const std::vector<uint8_t>& JpegHeader();
  TDecodedPicture DecodeJpegFile(IWICImagingFactory* factory, const TDecodeOptions& options);
  TDecodedPicture DecodeRawPreview(const TDecodeOptions& options);
  TDecodedPicture DecodeWebpFile(const TDecodeOptions& options);
  TDecodedPicture DecodeStbFile(const TDecodeOptions& options);
  void ReadIntoMemory(const std::atomic<bool>* cancelled);
  void CloseFile();

  std::wstring FFileName;
  std::unique_ptr<TFileStream> FFile;
  std::unique_ptr<TMemoryStream> FMemory;
  TCountingStream FCounted;
  bool FJpeg = false;
  std::optional<std::vector<uint8_t>> FJpegHeader;
  std::optional<std::optional<TCodecChoice>> FChoice;
  TOwnFormat FOwnFormat = TOwnFormat::ofNone;
  std::optional<TRawPreview> FRaw;
};

}  // namespace glint
