#include "picture/WICImage.h"

#include <wrl/client.h>

#include <algorithm>
#include <optional>

#include "picture/ExifReader.h"
#include "platform/FaultGuard.h"
#include "platform/FileStream.h"
#include "platform/OleError.h"
#include "platform/OSError.h"
#include "platform/StreamAdapter.h"
#include "picture/AreaScale.h"
#include "platform/gui/Bitmap.h"

namespace glint {

using Microsoft::WRL::ComPtr;

namespace wic_detail {

// IWICBitmapSourceTransform, which a decoder offers when it can decode at a reduced size
// ({3b16811b-6a43-4ec9-b713-3d5a0c13b940}). Declared here under a name of our own: not
// every SDK's headers have it. Outside the anonymous namespace, so that the compiler does
// not take this declaration for the only type that can implement it.
struct IScaledDecoding : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT width, UINT height,
                                               WICPixelFormatGUID* format,
                                               WICBitmapTransformOptions transform, UINT stride,
                                               UINT bufferSize, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                         BOOL* supported) = 0;
};
constexpr IID kIID_ScaledDecoding = {
    0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

}  // namespace wic_detail

namespace {

using wic_detail::IScaledDecoding;
using wic_detail::kIID_ScaledDecoding;

// {6fddc324-4e03-4bfe-b185-3d77768dc910}: 32-bit premultiplied BGRA, the one format that
// our pictures are drawn from. Spelt out, so that no GUID library need be linked.
constexpr WICPixelFormatGUID kPixelFormatPBGRA = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// {cacaf262-9370-4615-a13b-9f5539da4c0a}: the factory, created through COM so that the
// codecs' library is loaded only when the first picture is shown.
constexpr CLSID kWICImagingFactory = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};

// Rows read from a decoder at a time: a band of about 4 MB.
constexpr size_t kBandBytes = 4u << 20;

// The JPEG header segments read for the EXIF orientation and thumbnail: the EXIF segment
// is at most 64 KB and comes first.
constexpr size_t kJpegHeaderBytes = 128u << 10;

void CheckCancelled(const std::atomic<bool>* cancelled) {
  if (cancelled && cancelled->load(std::memory_order_relaxed))
    throw EDecodeCancelled(L"The decode was cancelled");
}

// A file stream that counts what is read from it.
class TCountingStream : public TStream {
 public:
  TCountingStream(TStream& inner, std::atomic<uint64_t>* counter)
      : FInner(inner), FCounter(counter) {}
  size_t Read(void* buffer, size_t count) override {
    const size_t got = FInner.Read(buffer, count);
    if (FCounter) FCounter->fetch_add(got, std::memory_order_relaxed);
    return got;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
  int64_t Size() override { return FInner.Size(); }

 private:
  TStream& FInner;
  std::atomic<uint64_t>* FCounter;
};

HRESULT CreateDecoderFromStream(IWICImagingFactory* factory, IStream* stream,
                                IWICBitmapDecoder** decoder) {
  return factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, decoder);
}

// A decoder on a stream, and its first frame; the codec's faults raise.
struct TOpenedPicture {
  ComPtr<IWICBitmapDecoder> Decoder;
  ComPtr<IWICBitmapFrameDecode> Frame;
};

TOpenedPicture OpenPicture(IWICImagingFactory* factory, IStream* stream, TDecoderFactory create) {
  if (!create) create = &CreateDecoderFromStream;
  TOpenedPicture picture;
  IWICBitmapDecoder** decoder = picture.Decoder.GetAddressOf();
  OleCheck(GuardedCall([=] { return create(factory, stream, decoder); }));
  IWICBitmapDecoder* opened = picture.Decoder.Get();
  IWICBitmapFrameDecode** frame = picture.Frame.GetAddressOf();
  OleCheck(GuardedCall([=] { return opened->GetFrame(0, frame); }));
  return picture;
}

TOpenedPicture OpenMemoryPicture(IWICImagingFactory* factory, const std::vector<uint8_t>& bytes) {
  ComPtr<IWICStream> stream;
  OleCheck(factory->CreateStream(&stream));
  OleCheck(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                        static_cast<DWORD>(bytes.size())));
  return OpenPicture(factory, stream.Get(), nullptr);
}

// The source decoded smaller by the decoder itself, when it can and the size it offers
// still covers target; else the source as it is.
ComPtr<IWICBitmapSource> ScaledByDecoder(IWICImagingFactory* factory, IWICBitmapSource* source,
                                         SIZE full, SIZE target) {
  ComPtr<IScaledDecoding> transform;
  if (FAILED(source->QueryInterface(kIID_ScaledDecoding,
                                    reinterpret_cast<void**>(transform.GetAddressOf()))))
    return source;
  UINT width = static_cast<UINT>(target.cx), height = static_cast<UINT>(target.cy);
  if (FAILED(transform->GetClosestSize(&width, &height)) || width < static_cast<UINT>(target.cx) ||
      height < static_cast<UINT>(target.cy) || width >= static_cast<UINT>(full.cx))
    return source;
  WICPixelFormatGUID format = kPixelFormatPBGRA;
  OleCheck(transform->GetClosestPixelFormat(&format));
  ComPtr<IWICComponentInfo> info;
  OleCheck(factory->CreateComponentInfo(format, &info));
  ComPtr<IWICPixelFormatInfo> formatInfo;
  OleCheck(info.As(&formatInfo));
  UINT bits = 0;
  OleCheck(formatInfo->GetBitsPerPixel(&bits));
  const UINT stride = (width * bits + 7) / 8;
  std::vector<BYTE> buffer(static_cast<size_t>(stride) * height);
  OleCheck(transform->CopyPixels(nullptr, width, height, &format, WICBitmapTransformRotate0, stride,
                                 static_cast<UINT>(buffer.size()), buffer.data()));
  ComPtr<IWICBitmap> bitmap;
  OleCheck(factory->CreateBitmapFromMemory(
      width, height, format, stride, static_cast<UINT>(buffer.size()), buffer.data(), &bitmap));
  return bitmap;
}

// Reads source (already premultiplied BGRA) in bands and scales it to target.
TPixels ReadScaled(IWICBitmapSource* source, SIZE size, SIZE target,
                   const std::atomic<bool>* cancelled) {
  TPixels out;
  out.Width = target.cx;
  out.Height = target.cy;
  const int width = static_cast<int>(size.cx), height = static_cast<int>(size.cy);
  const UINT stride = static_cast<UINT>(width) * 4;
  const int bandRows = static_cast<int>(std::max<size_t>(1, kBandBytes / stride));
  // At the size wanted the rows go straight into the result; else through the scaler.
  std::optional<TAreaScaler> scaler;
  std::vector<uint32_t> band;
  if (width == target.cx && height == target.cy) {
    out.Data.resize(static_cast<size_t>(width) * height);
  } else {
    scaler.emplace(width, height, static_cast<int>(target.cx), static_cast<int>(target.cy));
    band.resize(static_cast<size_t>(width) * std::min(bandRows, height));
  }
  for (int y = 0; y < height; y += bandRows) {
    CheckCancelled(cancelled);
    const int rows = std::min(bandRows, height - y);
    const WICRect rect{0, y, width, rows};
    uint32_t* into = scaler ? band.data() : out.Data.data() + static_cast<size_t>(y) * width;
    const WICRect* r = &rect;
    const UINT bytes = stride * static_cast<UINT>(rows);
    BYTE* buffer = reinterpret_cast<BYTE*>(into);
    // The codec decodes here.
    OleCheck(GuardedCall([=] { return source->CopyPixels(r, stride, bytes, buffer); }));
    if (scaler)
      for (int r = 0; r < rows; ++r) scaler->AddRow(band.data() + static_cast<size_t>(r) * width);
  }
  if (scaler) out.Data = scaler->TakeResult();
  return out;
}

bool AnyTranslucent(const TPixels& pixels) {
  return std::any_of(pixels.Data.begin(), pixels.Data.end(),
                     [](uint32_t p) { return (p >> 24) != 0xFF; });
}

}  // namespace

SIZE FitInside(int width, int height, int maxWidth, int maxHeight) {
  if (width <= maxWidth && height <= maxHeight) return {width, height};
  // The proportions decide which side meets its limit; the other follows, rounded.
  if (static_cast<int64_t>(width) * maxHeight > static_cast<int64_t>(height) * maxWidth)
    return {maxWidth, std::max(1, MulDiv(height, maxWidth, width))};
  return {std::max(1, MulDiv(width, maxHeight, height)), maxHeight};
}

TPixels DecodeToFit(IWICImagingFactory* factory, IWICBitmapSource* source, int maxWidth,
                    int maxHeight, const std::atomic<bool>* cancelled) {
  UINT width = 0, height = 0;
  OleCheck(source->GetSize(&width, &height));
  const SIZE full{static_cast<LONG>(width), static_cast<LONG>(height)};
  const SIZE target = FitInside(full.cx, full.cy, maxWidth, maxHeight);
  ComPtr<IWICBitmapSource> scaled = ScaledByDecoder(factory, source, full, target);
  UINT scaledWidth = 0, scaledHeight = 0;
  OleCheck(scaled->GetSize(&scaledWidth, &scaledHeight));
  ComPtr<IWICFormatConverter> converter;
  OleCheck(factory->CreateFormatConverter(&converter));
  IWICFormatConverter* convert = converter.Get();
  IWICBitmapSource* input = scaled.Get();
  // The converter asks the codec for its format and palette.
  OleCheck(GuardedCall([=] {
    return convert->Initialize(input, kPixelFormatPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                               WICBitmapPaletteTypeMedianCut);
  }));
  return ReadScaled(converter.Get(),
                    {static_cast<LONG>(scaledWidth), static_cast<LONG>(scaledHeight)}, target,
                    cancelled);
}

ComPtr<IWICImagingFactory> CreateImagingFactory() {
  ComPtr<IWICImagingFactory> factory;
  OleCheck(
      CoCreateInstance(kWICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
  return factory;
}

namespace {

// The orientation that WIC's metadata reader gave (kept with the photo's items), else the
// one of the file's APP1 segment, which then joins the items so that it is shown too.
int TakeOrientation(TPictureInfo& info, const TExifFacts& exif) {
  for (const auto& [tag, value] : info.Photo)
    if (tag == TPhotoTag::ptOrientation && !value.Numbers.empty())
      return value.Numbers.front() >= 1 && value.Numbers.front() <= 8
                 ? static_cast<int>(value.Numbers.front())
                 : 1;
  if (exif.Orientation == 0) return 1;
  TMetadataValue value;
  value.Numbers = {static_cast<uint64_t>(exif.Orientation)};
  auto at = info.Photo.begin();
  while (at != info.Photo.end() && at->first < TPhotoTag::ptOrientation) ++at;
  info.Photo.insert(at, {TPhotoTag::ptOrientation, std::move(value)});
  return exif.Orientation;
}

// A JPEG's header segments, read before the decoder sees the stream; nothing for any other
// file.
std::vector<uint8_t> ReadJpegHeader(TStream& file) {
  std::vector<uint8_t> header(2);
  header.resize(file.Read(header.data(), header.size()));
  if (header.size() == 2 && header[0] == 0xFF && header[1] == 0xD8) {
    header.resize(kJpegHeaderBytes);
    header.resize(2 + file.Read(header.data() + 2, header.size() - 2));
  } else {
    header.clear();
  }
  file.SetPosition(0);
  return header;
}

TDecodedPicture DecodeOpened(IWICImagingFactory* factory, const TOpenedPicture& picture,
                             const std::vector<uint8_t>& header, const TDecodeOptions& options) {
  IWICBitmapFrameDecode* frame = picture.Frame.Get();
  UINT width = 0, height = 0;
  OleCheck(GuardedCall([=, &width, &height] { return frame->GetSize(&width, &height); }));
  if (static_cast<uint64_t>(width) * height > TWICImage::kPixelBudget || width > INT32_MAX ||
      height > INT32_MAX || width == 0 || height == 0)
    throw EInvalidGraphic(L"The picture has too many pixels to be shown");
  TDecodedPicture decoded;
  decoded.Info = ReadPictureInfo(factory, picture.Decoder.Get(), frame, header);
  const TExifFacts exif = ReadJpegExif(header.data(), header.size());
  decoded.Orientation = TakeOrientation(decoded.Info, exif);
  const bool swap = OrientationSwapsSides(decoded.Orientation);
  // The fit is of the picture as shown: a turned picture fits the turned limits.
  const int maxWidth = swap ? options.MaxHeight : options.MaxWidth;
  const int maxHeight = swap ? options.MaxWidth : options.MaxHeight;
  decoded.Pixels = DecodeToFit(factory, frame, maxWidth, maxHeight, options.Cancelled);
  ApplyOrientation(decoded.Pixels.Data, decoded.Pixels.Width, decoded.Pixels.Height,
                   decoded.Orientation);
  decoded.Width = static_cast<int>(swap ? height : width);
  decoded.Height = static_cast<int>(swap ? width : height);
  decoded.HasAlpha = AnyTranslucent(decoded.Pixels);
  decoded.Info.ShownWidth = static_cast<UINT>(decoded.Width);
  decoded.Info.ShownHeight = static_cast<UINT>(decoded.Height);
  return decoded;
}

}  // namespace

TDecodedPicture DecodePictureFile(IWICImagingFactory* factory, const std::wstring& fileName,
                                  const TDecodeOptions& options) {
  CheckCancelled(options.Cancelled);
  // Delete sharing: the file manager may delete or rename the file while it decodes.
  TFileStream file(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  TCountingStream counted(file, options.BytesRead);
  const std::vector<uint8_t> header = ReadJpegHeader(counted);
  ComPtr<TStreamAdapter> stream = TStreamAdapter::Create(counted, fileName);
  // A codec that keeps the stream past the decode finds it cut off, never the closed file.
  struct TDetach {
    TStreamAdapter* Adapter;
    ~TDetach() { Adapter->Detach(); }
  } detach{stream.Get()};
  const TOpenedPicture picture = OpenPicture(factory, stream.Get(), options.CreateDecoder);
  CheckCancelled(options.Cancelled);
  return DecodeOpened(factory, picture, header, options);
}

TDecodedPicture DecodeThumbnail(IWICImagingFactory* factory, const std::vector<uint8_t>& jpeg,
                                int orientation, int width, int height) {
  TDecodedPicture thumb;
  try {
    const TOpenedPicture picture = OpenMemoryPicture(factory, jpeg);
    thumb.Pixels = DecodeToFit(factory, picture.Frame.Get(), 1024, 1024);
  } catch (const Exception&) {
    return {};
  }
  ApplyOrientation(thumb.Pixels.Data, thumb.Pixels.Width, thumb.Pixels.Height, orientation);
  thumb.Orientation = orientation;
  const bool swap = OrientationSwapsSides(orientation);
  thumb.Width = swap ? height : width;
  thumb.Height = swap ? width : height;
  return thumb;
}

void TWICImage::LoadFromFile(const std::wstring& fileName) {
  Assign({}, L"", false);
  FFileName = fileName;
  if (FMaxWidth <= 0 || FMaxHeight <= 0)
    SetMaxDrawSize(GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  try {
    Decode(FMaxWidth, FMaxHeight);
  } catch (...) {
    Assign({}, L"", false);
    throw;
  }
}

void TWICImage::Assign(TDecodedPicture decoded, const std::wstring& fileName, bool preview) {
  FFileName = fileName;
  FPreview = preview;
  FWidth = decoded.Width;
  FHeight = decoded.Height;
  FOrientation = decoded.Orientation;
  FHasAlpha = decoded.HasAlpha;
  FSource = std::move(decoded.Pixels);
  if (FWidth > 0 && FHeight > 0 && !preview)
    FInfo = std::move(decoded.Info);
  else
    FInfo.reset();
  FDrawn = {};
  FDrawnBitmap.Reset();
}

void TWICImage::Decode(int maxWidth, int maxHeight) {
  ComPtr<IWICImagingFactory> factory = CreateImagingFactory();
  TDecodeOptions options;
  options.MaxWidth = maxWidth;
  options.MaxHeight = maxHeight;
  Assign(DecodePictureFile(factory.Get(), FFileName, options), FFileName, false);
}

void TWICImage::SetMaxDrawSize(int width, int height) {
  FMaxWidth = std::max(1, width);
  FMaxHeight = std::max(1, height);
}

void TWICImage::PrepareDrawn(int width, int height) {
  if (FDrawnBitmap && FDrawn.Width == width && FDrawn.Height == height) return;
  // Larger than the decoded copy and the picture has more: decode again for this size.
  // Painting raises nothing: should that fail, the copy at hand is stretched.
  if (!FPreview && !FFileName.empty() && (width > FSource.Width || height > FSource.Height) &&
      (FSource.Width < FWidth || FSource.Height < FHeight)) {
    FMaxWidth = std::max(FMaxWidth, width);
    FMaxHeight = std::max(FMaxHeight, height);
    try {
      Decode(FMaxWidth, FMaxHeight);
    } catch (const Exception&) {
    }
  }
  if (width >= FSource.Width && height >= FSource.Height) {
    FDrawn = FSource;
  } else {
    FDrawn.Width = std::min(width, FSource.Width);
    FDrawn.Height = std::min(height, FSource.Height);
    FDrawn.Data =
        AreaScale(FSource.Data.data(), FSource.Width, FSource.Height, FDrawn.Width, FDrawn.Height);
  }
  FDrawnBitmap = CreateBitmap32(FDrawn.Width, FDrawn.Height, FDrawn.Data.data());
  ++FDrawnBuilds;
}

void TWICImage::Draw(HDC dc, const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (Empty() || width <= 0 || height <= 0) return;
  PrepareDrawn(width, height);
  TMemDC memory(CreateCompatibleDC(dc));
  const HGDIOBJ old = SelectObject(memory.Get(), FDrawnBitmap.Get());
  if (FDrawn.Width == width && FDrawn.Height == height && !FHasAlpha) {
    BitBlt(dc, r.left, r.top, width, height, memory.Get(), 0, 0, SRCCOPY);
  } else {
    // Premultiplied pixels blend over what lies beneath; a rectangle larger than the
    // picture stretches it.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    GdiAlphaBlend(dc, r.left, r.top, width, height, memory.Get(), 0, 0, FDrawn.Width, FDrawn.Height,
                  blend);
  }
  SelectObject(memory.Get(), old);
}

}  // namespace glint
