#include "picture/WicDecoder.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "picture/AreaScale.h"
#include "picture/ExifReader.h"
#include "picture/GifFrames.h"
#include "picture/Pixels.h"
#include "platform/FaultGuard.h"
#include "platform/Guid.h"
#include "platform/OleError.h"

namespace glint {

using Microsoft::WRL::ComPtr;

namespace wic_detail {

// IWICBitmapSourceTransform, which a decoder offers when it can decode at a reduced size
// ({3b16811b-6a43-4ec9-b713-3d5a0c13b940}). Declared here under a name of our own: MinGW-w64's
// headers lack it. Outside the anonymous namespace, so that the compiler does not take this
// declaration for the only type that can implement it.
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

constexpr wchar_t SWicName[] = L"Windows Imaging Component";
constexpr wchar_t STooManyPixels[] = L"The picture has too many pixels to be shown";
constexpr wchar_t SBufferTooLarge[] = L"The picture's rows are too long to be read";

void CheckCancelled(const std::atomic<bool>* cancelled) {
  if (cancelled && cancelled->load(std::memory_order_relaxed))
    throw EDecodeCancelled(L"The decode was cancelled");
}

// a * b as the UINT that WIC takes for a stride or a buffer's size, or EInvalidGraphic.
UINT CheckedUint(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  if (!CheckedMultiply(a, b, product) || product > std::numeric_limits<UINT>::max())
    throw EInvalidGraphic(SBufferTooLarge);
  return static_cast<UINT>(product);
}

void CheckBudget(uint64_t width, uint64_t height, uint64_t budget) {
  uint64_t pixels = 0;
  if (!CheckedMultiply(width, height, pixels) || pixels > budget)
    throw EInvalidGraphic(STooManyPixels);
}

// The source's size as the codec gives it; a picture of no size, or one too large for our
// sizes, is none we can show.
TPictureSize SizeOf(IWICBitmapSource* source) {
  UINT width = 0, height = 0;
  UINT* w = &width;
  UINT* h = &height;
  OleCheck(GuardedCall([=] { return source->GetSize(w, h); }));
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    throw EInvalidGraphic(STooManyPixels);
  return {static_cast<int>(width), static_cast<int>(height)};
}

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

// The source decoded smaller by the codec itself, when it can and the size it offers still
// covers target; else nothing.
ComPtr<IWICBitmapSource> ScaledByCodec(IWICImagingFactory* factory, IWICBitmapSource* source,
                                       TPictureSize full, TPictureSize target, uint64_t budget) {
  ComPtr<IScaledDecoding> transform;
  void** into = reinterpret_cast<void**>(transform.GetAddressOf());
  if (FAILED(GuardedCall([=] { return source->QueryInterface(kIID_ScaledDecoding, into); })))
    return nullptr;
  UINT width = static_cast<UINT>(target.Width), height = static_cast<UINT>(target.Height);
  IScaledDecoding* codec = transform.Get();
  UINT* w = &width;
  UINT* h = &height;
  if (FAILED(GuardedCall([=] { return codec->GetClosestSize(w, h); })) ||
      width < static_cast<UINT>(target.Width) || height < static_cast<UINT>(target.Height) ||
      width >= static_cast<UINT>(full.Width))
    return nullptr;
  CheckBudget(width, height, budget);
  WICPixelFormatGUID format = kPixelFormatPBGRA;
  WICPixelFormatGUID* f = &format;
  OleCheck(GuardedCall([=] { return codec->GetClosestPixelFormat(f); }));
  ComPtr<IWICComponentInfo> info;
  OleCheck(factory->CreateComponentInfo(format, &info));
  ComPtr<IWICPixelFormatInfo> formatInfo;
  OleCheck(info.As(&formatInfo));
  UINT bits = 0;
  OleCheck(formatInfo->GetBitsPerPixel(&bits));
  const UINT stride = CheckedUint((CheckedUint(width, bits) + 7u) / 8u, 1);
  const UINT bytes = CheckedUint(stride, height);
  std::vector<BYTE> buffer(bytes);
  BYTE* data = buffer.data();
  OleCheck(GuardedCall([=] {
    return codec->CopyPixels(nullptr, width, height, f, WICBitmapTransformRotate0, stride, bytes,
                             data);
  }));
  ComPtr<IWICBitmap> bitmap;
  OleCheck(factory->CreateBitmapFromMemory(width, height, format, stride, bytes, data, &bitmap));
  return bitmap;
}

// Reads source (already premultiplied BGRA) in bands and scales it to target.
TPixels ReadScaled(IWICBitmapSource* source, TPictureSize size, TPictureSize target,
                   const std::atomic<bool>* cancelled, std::atomic<uint64_t>* progress) {
  TPixels out;
  out.Width = target.Width;
  out.Height = target.Height;
  const int width = size.Width, height = size.Height;
  const UINT stride = CheckedUint(static_cast<UINT>(width), 4);
  const int bandRows =
      static_cast<int>(std::clamp<size_t>(kBandBytes / stride, 1, static_cast<size_t>(height)));
  CheckedUint(stride, static_cast<UINT>(bandRows));  // every band's byte count fits
  // At the size wanted the rows go straight into the result; else through the scaler.
  std::optional<TAreaScaler> scaler;
  std::vector<uint32_t> band;
  if (width == target.Width && height == target.Height) {
    out.Data.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  } else {
    scaler.emplace(width, height, target.Width, target.Height);
    band.resize(static_cast<size_t>(width) * static_cast<size_t>(bandRows));
  }
  for (int y = 0; y < height; y += bandRows) {
    CheckCancelled(cancelled);
    const int rows = std::min(bandRows, height - y);
    const WICRect rect{0, y, width, rows};
    uint32_t* into = scaler ? band.data() : out.Data.data() + static_cast<size_t>(y) * width;
    const WICRect* r = &rect;
    const UINT bytes = stride * static_cast<UINT>(rows);  // at most bandBytes
    BYTE* buffer = reinterpret_cast<BYTE*>(into);
    // The codec decodes here.
    OleCheck(GuardedCall([=] { return source->CopyPixels(r, stride, bytes, buffer); }));
    if (scaler)
      for (int i = 0; i < rows; ++i) scaler->AddRow(band.data() + static_cast<size_t>(i) * width);
    if (progress) progress->fetch_add(1, std::memory_order_relaxed);
  }
  if (scaler) out.Data = scaler->TakeResult();
  return out;
}

bool AnyTranslucent(const TPixels& pixels) {
  return std::any_of(pixels.Data.begin(), pixels.Data.end(),
                     [](uint32_t p) { return (p >> 24) != 0xFF; });
}

// The metadata is read in one guarded step: a codec that faults there leaves at most a few
// of our strings behind, never the file.
TPictureInfo GuardedInfo(IWICImagingFactory* factory, const TOpenedPicture& picture,
                         const std::vector<uint8_t>& header) {
  TPictureInfo info;
  TPictureInfo* out = &info;
  IWICBitmapDecoder* decoder = picture.Decoder.Get();
  IWICBitmapFrameDecode* frame = picture.Frame.Get();
  const std::vector<uint8_t>* bytes = &header;
  GuardedCall([=] { *out = ReadPictureInfo(factory, decoder, frame, *bytes); });
  return info;
}

}  // namespace

ComPtr<IWICImagingFactory> CreateImagingFactory() {
  ComPtr<IWICImagingFactory> factory;
  OleCheck(
      CoCreateInstance(kWICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
  return factory;
}

TPixels DecodeToSize(IWICImagingFactory* factory, IWICBitmapSource* source, TPictureSize target,
                     uint64_t budget, const std::atomic<bool>* cancelled, TWicDecode* how,
                     std::atomic<uint64_t>* progress) {
  const TPictureSize full = SizeOf(source);
  ComPtr<IWICBitmapSource> scaled = ScaledByCodec(factory, source, full, target, budget);
  const auto width = static_cast<UINT>(full.Width), height = static_cast<UINT>(full.Height);
  TWicDecode decode{width, height, scaled != nullptr};
  if (scaled) {
    IWICBitmapSource* made = scaled.Get();
    UINT* dw = &decode.Width;
    UINT* dh = &decode.Height;
    OleCheck(GuardedCall([=] { return made->GetSize(dw, dh); }));
  } else {
    CheckBudget(width, height, budget);
    scaled = source;
  }
  if (how) *how = decode;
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
                    {static_cast<int>(decode.Width), static_cast<int>(decode.Height)}, target,
                    cancelled, progress);
}

TPictureInfo ReadWicInfo(IWICImagingFactory* factory, IStream* stream,
                         const std::vector<uint8_t>& jpegHeader, TDecoderFactory create) {
  const TOpenedPicture picture = OpenPicture(factory, stream, create);
  return GuardedInfo(factory, picture, jpegHeader);
}

TDecodedPicture DecodeWithWic(IWICImagingFactory* factory, IStream* stream,
                              const std::vector<uint8_t>& jpegHeader,
                              const TDecodeOptions& options) {
  const TOpenedPicture picture = OpenPicture(factory, stream, options.CreateDecoder);
  CheckCancelled(options.Cancelled);
  IWICBitmapFrameDecode* frame = picture.Frame.Get();
  const TPictureSize stored = SizeOf(frame);
  const auto width = static_cast<UINT>(stored.Width), height = static_cast<UINT>(stored.Height);
  TDecodedPicture decoded;
  decoded.Info = GuardedInfo(factory, picture, jpegHeader);
  if (decoded.Info.FrameCount > 1 && IsGifDecoder(picture.Decoder.Get())) {
    const TAnimationFacts facts = ReadGifFacts(picture.Decoder.Get());
    decoded.Info.Animated = true;
    decoded.Info.Plays = facts.Plays;
    decoded.Info.DurationMs = facts.DurationMs;
    decoded.Info.CanvasWidth = static_cast<UINT>(facts.Width);
    decoded.Info.CanvasHeight = static_cast<UINT>(facts.Height);
  }
  const TExifFacts exif = ReadJpegExif(jpegHeader.data(), jpegHeader.size());
  decoded.Orientation = TakeOrientation(decoded.Info, !jpegHeader.empty(), exif.Orientation);
  const bool swap = OrientationSwapsSides(decoded.Orientation);
  decoded.Width = static_cast<int>(swap ? height : width);
  decoded.Height = static_cast<int>(swap ? width : height);
  const TPictureSize drawn =
      FitPictureSize(options.BoxWidth, options.BoxHeight, decoded.Width, decoded.Height);
  TWicDecode how{width, height, false};
  if (drawn.Width > 0 && drawn.Height > 0) {
    // The fit is of the picture as shown: a turned picture is decoded at the turned size.
    const TPictureSize target = swap ? TPictureSize{drawn.Height, drawn.Width} : drawn;
    decoded.Pixels = DecodeToSize(factory, frame, target, options.PixelBudget, options.Cancelled,
                                  &how, options.Progress);
    ApplyOrientation(decoded.Pixels.Data, decoded.Pixels.Width, decoded.Pixels.Height,
                     decoded.Orientation);
  }
  decoded.HasAlpha = AnyTranslucent(decoded.Pixels);
  decoded.Info.ShownWidth = static_cast<UINT>(decoded.Width);
  decoded.Info.ShownHeight = static_cast<UINT>(decoded.Height);
  decoded.Info.Decoder = SWicName;
  decoded.Info.DecodedWidth = how.Width;
  decoded.Info.DecodedHeight = how.Height;
  decoded.Info.ScaledByCodec = how.ScaledByCodec;
  return decoded;
}

}  // namespace glint
