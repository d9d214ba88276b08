/*
 * Reads a GIF through WIC and composes its frames on one canvas. OpenGifFrames loads the file and
 * builds a TGifFile, which keeps the memory, the stream and the decoder alive around a
 * TGifFrameSource. Next first undoes the previous frame as its disposal asks, then decodes one
 * frame and draws it over what is left, so each picture depends on those before it and a new pass
 * must start with Rewind. Metadata that cannot be read gets a default, while a frame whose pixels
 * cannot be read raises.
 */
#include "picture/GifFrames.h"

#include <algorithm>
#include <limits>
#include <string>

#include "picture/AnimationSources.h"
#include "picture/PictureFile.h"
#include "picture/WicDecoder.h"
#include "platform/FaultGuard.h"
#include "platform/FileStream.h"
#include "picture/PropVariant.h"
#include "platform/Guid.h"
#include "platform/OleError.h"
#include "platform/StreamAdapter.h"

namespace glint {

using Microsoft::WRL::ComPtr;

namespace {

// {1f8a5601-7d4d-4cbd-9c82-1bc8d4eeb9a5}: GIF.
constexpr GUID kContainerFormatGif = {
    0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
// {6fddc324-4e03-4bfe-b185-3d77768dc910}: 32-bit premultiplied BGRA.
constexpr WICPixelFormatGUID kPixelFormatPBGRA = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// Frames whose metadata is read for the facts at most: beyond it a pass's duration is left
// as far as it was counted.
constexpr UINT kFramesCounted = 100000;

ComPtr<IWICMetadataQueryReader> QueryReaderOf(IWICBitmapDecoder* decoder) {
  ComPtr<IWICMetadataQueryReader> reader;
  // The lambda captures by value and would hold a const copy of the ComPtr; through the raw
  // address the call fills the reader declared here.
  IWICMetadataQueryReader** into = reader.GetAddressOf();
  if (FAILED(GuardedCall([=] { return decoder->GetMetadataQueryReader(into); }))) return nullptr;
  return reader;
}

ComPtr<IWICMetadataQueryReader> QueryReaderOf(IWICBitmapFrameDecode* frame) {
  ComPtr<IWICMetadataQueryReader> reader;
  IWICMetadataQueryReader** into = reader.GetAddressOf();
  if (FAILED(GuardedCall([=] { return frame->GetMetadataQueryReader(into); }))) return nullptr;
  return reader;
}

// A whole number from the metadata, or fallback where it is missing or of another kind.
int NumberAt(IWICMetadataQueryReader* reader, const wchar_t* name, int fallback) {
  // A null reader is allowed, so callers can pass on what QueryReaderOf gave without testing it.
  if (!reader) return fallback;
  TPropVariant value;
  PROPVARIANT* out = value.Out();
  if (FAILED(GuardedCall([=] { return reader->GetMetadataByName(name, out); }))) return fallback;
  switch (value.Get().vt) {
    case VT_UI1:
      return value.Get().bVal;
    case VT_UI2:
      return value.Get().uiVal;
    case VT_BOOL:
      return value.Get().boolVal ? 1 : 0;
    default:
      return fallback;
  }
}

std::vector<uint8_t> BytesAt(IWICMetadataQueryReader* reader, const wchar_t* name) {
  if (!reader) return {};
  TPropVariant value;
  PROPVARIANT* out = value.Out();
  if (FAILED(GuardedCall([=] { return reader->GetMetadataByName(name, out); }))) return {};
  // Any other type gives an empty result, which PlaysOf treats like a missing extension or block.
  if (value.Get().vt != (VT_VECTOR | VT_UI1)) return {};
  const CAUB& bytes = value.Get().caub;
  return std::vector<uint8_t>(bytes.pElems, bytes.pElems + bytes.cElems);
}

// Plays as browsers count them: the NETSCAPE2.0 (or ANIMEXTS1.0) extension's loop count is
// how often the frames are played again, 0 for ever; without the extension they are played
// once. WIC gives its sub-block with or without the sub-block's length byte in front.
int PlaysOf(IWICMetadataQueryReader* reader) {
  const std::vector<uint8_t> app = BytesAt(reader, L"/appext/Application");
  const std::string name(app.begin(), app.end());
  if (name != "NETSCAPE2.0" && name != "ANIMEXTS1.0") return 1;
  const std::vector<uint8_t> data = BytesAt(reader, L"/appext/Data");
  int loops = 0;
  // The bytes 03 01 05 00 and 01 05 00 both give 5, low byte first. The first byte tells the two
  // forms apart, 3 being the length and 1 the sub-block's id.
  if (data.size() >= 4 && data[0] == 3 && data[1] == 1)
    loops = data[2] | (data[3] << 8);
  else if (data.size() >= 3 && data[0] == 1)
    loops = data[1] | (data[2] << 8);
  // A count of 5 means 6 plays in all. Data in neither form leaves loops at 0 and so plays for
  // ever.
  return loops == 0 ? 0 : loops + 1;
}

ComPtr<IWICBitmapFrameDecode> FrameOf(IWICBitmapDecoder* decoder, UINT index) {
  ComPtr<IWICBitmapFrameDecode> frame;
  IWICBitmapFrameDecode** into = frame.GetAddressOf();
  OleCheck(GuardedCall([=] { return decoder->GetFrame(index, into); }));
  return frame;
}

// A stored 5 is 50 ms. A stored 1, or a missing delay taken as 0, is played as 100 ms.
int DelayOf(IWICMetadataQueryReader* reader) {
  // In hundredths of a second.
  return PlayedDelay(NumberAt(reader, L"/grctlext/Delay", 0) * 10);
}

// "Over" for premultiplied pixels.
uint32_t Over(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  if (a == 255) return src;
  if (a == 0) return dst;
  const uint32_t keep = 255 - a;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    // The source is already multiplied by its alpha, so only the canvas is scaled; adding 127
    // rounds to the nearest. With alpha 128, s = 100 and d = 200: keep is 127, (25400 + 127) / 255
    // is 100, and the sum is 200. The limit of 255 keeps a channel from spilling into the next
    // one.
    out |= std::min<uint32_t>(255, s + (d * keep + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

std::wstring GifCodecName() {
  // {381dda3c-9ce9-4834-a23e-1f98f8fc52be}
  constexpr CLSID kGifDecoder = {
      0x381dda3c, 0x9ce9, 0x4834, {0xa2, 0x3e, 0x1f, 0x98, 0xf8, 0xfc, 0x52, 0xbe}};
  return GUIDToString(kGifDecoder);
}

bool IsGifDecoder(IWICBitmapDecoder* decoder) {
  GUID format{};
  GUID* into = &format;
  return SUCCEEDED(GuardedCall([=] { return decoder->GetContainerFormat(into); })) &&
         IsEqualGUID(format, kContainerFormatGif);
}

TAnimationFacts ReadGifFacts(IWICBitmapDecoder* decoder) {
  TAnimationFacts facts;
  // An Exception while a frame is fetched ends the count, and the duration then covers only the
  // frames before it.
  try {
    UINT count = 0;
    UINT* into = &count;
    if (FAILED(GuardedCall([=] { return decoder->GetFrameCount(into); }))) return facts;
    facts.FrameCount = static_cast<int>(std::min<UINT>(count, INT32_MAX));
    const ComPtr<IWICMetadataQueryReader> screen = QueryReaderOf(decoder);
    facts.Width = NumberAt(screen.Get(), L"/logscrdesc/Width", 0);
    facts.Height = NumberAt(screen.Get(), L"/logscrdesc/Height", 0);
    facts.Plays = PlaysOf(screen.Get());
    for (UINT i = 0; i < std::min(count, kFramesCounted); ++i) {
      const ComPtr<IWICBitmapFrameDecode> frame = FrameOf(decoder, i);
      // Without a usable logical screen size, the first frame's size serves as the canvas.
      if (i == 0 && (facts.Width == 0 || facts.Height == 0)) {
        UINT w = 0, h = 0;
        UINT* pw = &w;
        UINT* ph = &h;
        IWICBitmapFrameDecode* f = frame.Get();
        if (SUCCEEDED(GuardedCall([=] { return f->GetSize(pw, ph); }))) {
          facts.Width = static_cast<int>(std::min<UINT>(w, INT32_MAX));
          facts.Height = static_cast<int>(std::min<UINT>(h, INT32_MAX));
        }
      }
      // Uses the same DelayOf as Next, so that the duration agrees with the delays the player is
      // given.
      facts.DurationMs += static_cast<uint64_t>(DelayOf(QueryReaderOf(frame.Get()).Get()));
    }
  } catch (const Exception&) {
    // What was read stands.
  }
  return facts;
}

TGifFrameSource::TGifFrameSource(IWICImagingFactory* factory, IWICBitmapDecoder* decoder,
                                 uint64_t pixelBudget)
    : FFactory(factory), FDecoder(decoder), FBudget(pixelBudget), FFacts(ReadGifFacts(decoder)) {
  uint64_t pixels = 0;
  // ReadGifFacts reports a failure through zeros rather than by raising, so they are refused here.
  // The product is checked for overflow before it is held against the budget, which counts pixels,
  // not bytes.
  if (FFacts.Width <= 0 || FFacts.Height <= 0 || FFacts.FrameCount <= 0 ||
      !CheckedMultiply(static_cast<uint64_t>(FFacts.Width), static_cast<uint64_t>(FFacts.Height),
                       pixels) ||
      pixels > FBudget)
    throw EInvalidGraphic(L"The animation's canvas cannot be shown");
  FCanvas.Width = FFacts.Width;
  FCanvas.Height = FFacts.Height;
  FCanvas.Data.assign(static_cast<size_t>(pixels), 0);
}

void TGifFrameSource::Rewind() {
  // Puts back the state of a new source: a transparent canvas and no previous frame, whose
  // disposal would otherwise be applied to the emptied canvas.
  std::fill(FCanvas.Data.begin(), FCanvas.Data.end(), 0u);
  FHasBefore = false;
  FIndex = 0;
}

// What the frame before leaves for this one: all it drew (0, 1), transparency where it was
// (2), or what lay there before it (3).
void TGifFrameSource::Dispose() {
  if (!FHasBefore) return;
  const RECT& r = FBefore.Rect;
  const int width = r.right - r.left;
  for (int y = r.top; y < r.bottom; ++y) {
    // The rectangle was clipped to the canvas when it was stored, so these rows stay inside it.
    uint32_t* row = FCanvas.Data.data() + static_cast<size_t>(y) * FCanvas.Width + r.left;
    // Other disposal values change nothing. FUnder holds just the rectangle, its rows packed at
    // width pixels, so its row 0 belongs to canvas row r.top.
    if (FBefore.Disposal == 2)
      std::fill(row, row + width, 0u);
    else if (FBefore.Disposal == 3 && !FUnder.empty())
      std::copy_n(FUnder.data() + static_cast<size_t>(y - r.top) * width, width, row);
  }
  FHasBefore = false;
}

const TPixels* TGifFrameSource::Next(int& delayMs) {
  if (FIndex >= FFacts.FrameCount) return nullptr;
  // Has to come before this frame is saved or drawn: FBefore and FUnder still describe the
  // previous frame and are overwritten below.
  Dispose();
  const ComPtr<IWICBitmapFrameDecode> frame = FrameOf(FDecoder.Get(), static_cast<UINT>(FIndex));
  // Moved on before decoding, so after a frame that raises, another call goes to the frame that
  // follows.
  ++FIndex;
  const ComPtr<IWICMetadataQueryReader> meta = QueryReaderOf(frame.Get());
  delayMs = DelayOf(meta.Get());
  const int left = NumberAt(meta.Get(), L"/imgdesc/Left", 0);
  const int top = NumberAt(meta.Get(), L"/imgdesc/Top", 0);
  const int disposal = NumberAt(meta.Get(), L"/grctlext/Disposal", 0);
  UINT w = 0, h = 0;
  UINT* pw = &w;
  UINT* ph = &h;
  IWICBitmapFrameDecode* f = frame.Get();
  OleCheck(GuardedCall([=] { return f->GetSize(pw, ph); }));
  uint64_t pixels = 0;
  // The budget is applied to the frame on its own, as a frame may be larger than the canvas. GIF
  // stores sides in 16 bits, hence 65535.
  if (w == 0 || h == 0 || w > 65535 || h > 65535 || !CheckedMultiply(w, h, pixels) ||
      pixels > FBudget)
    throw EInvalidGraphic(L"A frame of the animation cannot be shown");
  FFrame.resize(static_cast<size_t>(pixels));
  ComPtr<IWICFormatConverter> converter;
  // A WIC format converter can be initialised only once, so each frame gets a new one.
  OleCheck(FFactory->CreateFormatConverter(&converter));
  IWICFormatConverter* convert = converter.Get();
  // Over needs premultiplied pixels; where the converted frame has alpha 0, the canvas shows
  // through.
  OleCheck(GuardedCall([=] {
    return convert->Initialize(f, kPixelFormatPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                               WICBitmapPaletteTypeCustom);
  }));
  const UINT stride = w * 4;
  const UINT bytes = static_cast<UINT>(pixels * 4);
  BYTE* buffer = reinterpret_cast<BYTE*>(FFrame.data());
  OleCheck(GuardedCall([=] { return convert->CopyPixels(nullptr, stride, bytes, buffer); }));
  // The frame's place, clipped to the canvas.
  FBefore.Disposal = disposal;
  // Left and top are never negative, since NumberAt reads unsigned types and falls back to 0. On a
  // canvas 100 wide, a frame 20 wide at 90 gets 90 to 100; one at 120 gets 100 to 100 and draws
  // nothing.
  FBefore.Rect = {std::min(left, FCanvas.Width), std::min(top, FCanvas.Height),
                  static_cast<LONG>(std::min<int64_t>(int64_t{left} + w, FCanvas.Width)),
                  static_cast<LONG>(std::min<int64_t>(int64_t{top} + h, FCanvas.Height))};
  const RECT& r = FBefore.Rect;
  const int width = r.right - r.left;
  // Saved before the drawing below; afterwards the canvas would already hold this frame, and there
  // would be nothing to go back to.
  if (disposal == 3) {
    FUnder.resize(static_cast<size_t>(width) * static_cast<size_t>(r.bottom - r.top));
    for (int y = r.top; y < r.bottom; ++y)
      std::copy_n(FCanvas.Data.data() + static_cast<size_t>(y) * FCanvas.Width + r.left, width,
                  FUnder.data() + static_cast<size_t>(y - r.top) * width);
  }
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = FCanvas.Data.data() + static_cast<size_t>(y) * FCanvas.Width + r.left;
    // Steps by the frame's full width w, although only the clipped width is drawn. Starting at
    // column 0 is right because clipping moves the left edge only when nothing is drawn.
    const uint32_t* from = FFrame.data() + static_cast<size_t>(y - top) * w;
    for (int x = 0; x < width; ++x) row[x] = Over(from[x], row[x]);
  }
  // Set only once the frame is drawn, so a frame that raised earlier leaves nothing to dispose of.
  FHasBefore = true;
  return &FCanvas;
}

namespace {

// The frames with what they are read from, which lives as long as they do.
class TGifFile : public TFrameSource {
 public:
  TGifFile(std::vector<uint8_t> bytes, const std::wstring& fileName, uint64_t budget)
      : FMemory(std::move(bytes)), FAdapter(TStreamAdapter::Create(FMemory, fileName)) {
    FFactory = CreateImagingFactory();
    IWICImagingFactory* factory = FFactory.Get();
    IStream* stream = FAdapter.Get();
    IWICBitmapDecoder** into = FDecoder.GetAddressOf();
    OleCheck(GuardedCall([=] {
      return factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                              into);
    }));
    // WIC chooses the decoder by the stream's content, so a file of another format can get this
    // far with a decoder that works.
    if (!IsGifDecoder(FDecoder.Get())) throw EInvalidGraphic(L"The file is no GIF");
    FFrames = std::make_unique<TGifFrameSource>(FFactory.Get(), FDecoder.Get(), budget);
  }
  ~TGifFile() override {
    // FFrames has its own reference to the decoder, so both are let go, and while the stream still
    // works, in case the codec uses it as it closes.
    FFrames.reset();
    FDecoder.Reset();
    // A codec that keeps the stream finds it cut off.
    FAdapter->Detach();
  }
  TGifFile(const TGifFile&) = delete;
  TGifFile& operator=(const TGifFile&) = delete;

  TAnimationFacts Facts() const override { return FFrames->Facts(); }
  const TPixels* Next(int& delayMs) override { return FFrames->Next(delayMs); }
  void Rewind() override { FFrames->Rewind(); }

 private:
  // The order matters: FAdapter is made over FMemory in the initialiser list, and members are
  // destroyed in reverse, so the memory goes last.
  TMemoryStream FMemory;
  ComPtr<TStreamAdapter> FAdapter;
  ComPtr<IWICImagingFactory> FFactory;
  ComPtr<IWICBitmapDecoder> FDecoder;
  std::unique_ptr<TGifFrameSource> FFrames;
};

}  // namespace

std::unique_ptr<TFrameSource> OpenGifFrames(const std::wstring& fileName, uint64_t pixelBudget) {
  // The bytes are read and the file closed before the decoder exists, so playing holds no handle
  // that would block renaming or deleting it.
  return std::make_unique<TGifFile>(ReadAnimationFile(fileName), fileName, pixelBudget);
}

}  // namespace glint
