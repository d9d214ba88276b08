// The picture: area averaging, fitting, WIC decoding of real files, drawing and blending,
// the decoder's scaled decoding, and pictures that cannot or must not be decoded.
#include <windows.h>
#include <psapi.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picture/LoadPicture.h"
#include "picture/RenderPicture.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "platform/gui/Application.h"
#include "picture/AreaScale.h"
#include "picture/DecoderPatterns.h"
#include "picture/PictureFile.h"
#include "picture/PictureInfo.h"
#include "platform/FileStream.h"
#include "platform/StreamAdapter.h"
#include "picture/WICImage.h"
#include "picture/WicDecoder.h"

namespace glint {
namespace {

using Microsoft::WRL::ComPtr;

// Packs the channels with blue in the lowest byte and alpha in the highest: Bgra(0, 0, 255, 255)
// is 0xFFFF0000, opaque red. It does no premultiplying, so a half-covered white has to be passed
// with its colours already scaled, as 128, 128, 128, 128.
uint32_t Bgra(int b, int g, int r, int a) {
  return static_cast<uint32_t>(b | (g << 8) | (r << 16) | (a << 24));
}
uint32_t Grey(int v) { return Bgra(v, v, v, 255); }

TEST(AreaScale, EachTargetPixelIsTheMeanOfTheAreaItCovers) {
  struct TCase {
    const char* Name;
    int Width, Height;
    std::vector<uint32_t> Source;
    int TargetWidth, TargetHeight;
    std::vector<uint32_t> Expected;
  };
  const uint32_t R = Bgra(0, 0, 255, 255), G = Bgra(0, 255, 0, 255), B = Bgra(255, 0, 0, 255),
                 W = Grey(255);
  // In "fractions" each target pixel is 1.5 source pixels wide, so the middle one counts half on
  // either side: (0 + 45) / 1.5 = 30 and (45 + 180) / 1.5 = 150. In "alpha" the mean of 0 and 255
  // is 127.5, expected rounded up to 128 in the colours and the alpha alike.
  const TCase cases[] = {
      {"quadrants", 4, 4, {R, R, G, G, R, R, G, G, B, B, W, W, B, B, W, W}, 2, 2, {R, G, B, W}},
      // Target pixel 0 covers source [0, 1.5), pixel 1 covers [1.5, 3).
      {"fractions", 3, 1, {Grey(0), Grey(90), Grey(180)}, 2, 1, {Grey(30), Grey(150)}},
      {"same size", 2, 1, {R, G}, 2, 1, {R, G}},
      {"to one pixel", 2, 2, {Grey(0), Grey(100), Grey(200), Grey(100)}, 1, 1, {Grey(100)}},
      // Premultiplied: a transparent and an opaque white pixel make a half-covered white.
      {"alpha", 2, 1, {Bgra(0, 0, 0, 0), W}, 1, 1, {Bgra(128, 128, 128, 128)}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(AreaScale(c.Source.data(), c.Width, c.Height, c.TargetWidth, c.TargetHeight),
              c.Expected)
        << c.Name;
}

// A target pixel covers 100 / 13 = 7.69 columns: three black and white pairs and 1.69 columns
// more, of which 0.69 to 1 are white. The white share is thus 48 to 52 percent, a value of about
// 122 to 133, inside the bounds checked. Picking single source columns would give 0 or 255
// instead.
TEST(AreaScale, FineDetailBecomesItsAverageNotAnAlias) {
  // One-pixel black and white columns scaled by an odd factor: every target pixel is grey.
  std::vector<uint32_t> stripes(100 * 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 100; ++x) stripes[y * 100 + x] = x % 2 ? Grey(255) : Grey(0);
  for (uint32_t p : AreaScale(stripes.data(), 100, 10, 13, 3)) {
    // The low byte stands for the whole pixel, since the grey sources have equal colour channels.
    const int v = p & 0xFF;
    EXPECT_GE(v, 118);
    EXPECT_LE(v, 138);
  }
}

class Picture : public ::testing::Test {
 protected:
  static std::wstring File(const char* name) {
    return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + Utf8ToUtf16(name);
  }

  // COM must be initialised on the thread before CoCreateInstance can make an imaging factory. As
  // a member of the fixture this outlives the locals of a test body, so their COM pointers are
  // released before it goes.
  TComApartment FCom;
};

TEST_F(Picture, DecodesDrawsAndBlendsOverWhatLiesBeneath) {
  struct TCase {
    const char* Name;
    int Width, Height;
    RECT Into;
    // Pixels at (x, y) of a 100 x 100 bitmap, white beneath, then red beneath.
    int X, Y;
    uint32_t OverWhite, OverRed;
  };
  const uint32_t white = 0xFFFFFF, red = 0xFF0000, blue = 0x0000FF;
  // The two expected colours tell transparency from opacity: at (10, 10) alpha.png lets the
  // background through, so white and red differ, while at (50, 10) both are blue. A rectangle of
  // the picture's own size tests decoding and blending without scaling; solid.png and photo.jpg
  // are also scaled down.
  const TCase cases[] = {
      {"solid.png", 200, 100, {0, 0, 100, 50}, 50, 25, red, red},
      {"alpha.png", 64, 64, {0, 0, 64, 64}, 10, 10, white, red},
      {"alpha.png", 64, 64, {0, 0, 64, 64}, 50, 10, blue, blue},
      {"three.gif", 30, 20, {0, 0, 30, 20}, 5, 5, red, red},  // the first of its frames
      {"gray16.png", 40, 30, {0, 0, 40, 30}, 5, 5, 0x808080, 0x808080},
      {"photo.jpg", 1600, 1200, {0, 0, 80, 60}, 40, 30, 0x7F7F7F, 0x7F7F7F},
  };
  for (const TCase& c : cases) {
    TWICImage picture;
    LoadFromFile(picture, File(c.Name));
    EXPECT_FALSE(picture.Empty()) << c.Name;
    EXPECT_EQ(picture.Width(), c.Width) << c.Name;
    EXPECT_EQ(picture.Height(), c.Height) << c.Name;
    for (const uint32_t beneath : {white, red}) {
      const std::vector<uint32_t> pixels = RenderPicture(picture, c.Into, 100, 100, beneath);
      const uint32_t got = pixels[c.Y * 100 + c.X];
      const uint32_t want = beneath == white ? c.OverWhite : c.OverRed;
      // Compares blue, green and red one by one, with a tolerance of 3 for lossy JPEG data and for
      // rounding in scaling and blending. One difference over the packed value would let a small
      // error in red count as a huge one.
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(static_cast<int>((got >> (8 * k)) & 0xFF),
                    static_cast<int>((want >> (8 * k)) & 0xFF), 3)
            << c.Name << " over " << std::hex << beneath << ": " << got;
      // Nothing is drawn outside the rectangle.
      EXPECT_EQ(pixels[99 * 100 + 99], beneath) << c.Name;
    }
  }
}

TEST_F(Picture, KeepsOnlyDrawableSizesAndRepaintsWithoutScaling) {
  TWICImage picture;
  // The box limits what is kept, not the size reported: 3000 x 2000 fits into 600 x 600 at a
  // factor of 0.2, which gives 600 x 400, while Width and Height stay those of the file.
  LoadFromFile(picture, File("stripes.png"), 600, 600);
  EXPECT_EQ(picture.Width(), 3000);
  EXPECT_EQ(picture.Height(), 2000);
  EXPECT_EQ(picture.DecodedSize().cx, 600);
  EXPECT_EQ(picture.DecodedSize().cy, 400);

  const RECT r{0, 0, 300, 200};
  // Five stripes fall on one kept pixel, so neighbours alternate between 2/5 and 3/5 white, 102
  // and 153. Drawing at 300 x 200 averages them in pairs to 127.5, which is why a tolerance of 3
  // is enough here.
  std::vector<uint32_t> pixels = RenderPicture(picture, r, 300, 200, 0);
  EXPECT_EQ(picture.DrawnBuilds(), 1);
  // One-pixel stripes averaged: grey, not black and white.
  for (int x = 0; x < 300; x += 37)
    EXPECT_NEAR(static_cast<int>(pixels[100 * 300 + x] & 0xFF), 127, 3);
  RenderPicture(picture, r, 300, 200, 0);
  RenderPicture(picture, r, 300, 200, 0);
  EXPECT_EQ(picture.DrawnBuilds(), 1) << "a repaint at the same size is a blit";
  // A different target size needs a newly scaled bitmap, so the count goes up by one, and
  // DrawnSize follows the latest size drawn.
  RenderPicture(picture, {0, 0, 150, 100}, 300, 200, 0);
  EXPECT_EQ(picture.DrawnBuilds(), 2);
  EXPECT_EQ(picture.DrawnSize().cx, 150);

  // Drawn larger than what was kept: stretched, never decoded at the paint; the owner is
  // told that a larger copy is wanted.
  EXPECT_TRUE(picture.Covers(600, 400));
  EXPECT_FALSE(picture.Covers(900, 600));
  // Stretching must leave the kept pixels as they are, so DecodedSize is still 600 wide
  // afterwards. The pixel checked is the centre, row 300 and column 450; the kept values of 102
  // and 153 both lie within 127 plus or minus 30.
  std::vector<uint32_t> stretched = RenderPicture(picture, {0, 0, 900, 600}, 900, 600, 0);
  EXPECT_EQ(picture.DecodedSize().cx, 600);
  // Five stripes a pixel: 2/5 or 3/5 white, never black or white.
  EXPECT_NEAR(static_cast<int>(stretched[300 * 900 + 450] & 0xFF), 127, 30);
}

TEST_F(Picture, WhatCannotBeShownRaisesAndLeavesItEmpty) {
  struct TCase {
    const char* Name;
    const wchar_t* ClassName;
  };
  // A null class name accepts whatever Exception is raised, because the failure may come from
  // different stages of decoding. Only the missing file has to be told apart by its class.
  const TCase cases[] = {
      {"broken.png", nullptr},
      {"text.txt", nullptr},
      {"huge.png", nullptr},
      {"missing.png", L"EFOpenError"},
  };
  for (const TCase& c : cases) {
    TWICImage picture;
    try {
      LoadFromFile(picture, File(c.Name));
      ADD_FAILURE() << c.Name << " loaded";
    } catch (const Exception& e) {
      if (c.ClassName) {
        EXPECT_EQ(e.ClassName(), c.ClassName) << c.Name;
      }
    }
    // Checked after the handler, so that a load which fails halfway must not leave a partly filled
    // picture behind.
    EXPECT_TRUE(picture.Empty()) << c.Name;
    RenderPicture(picture, {0, 0, 10, 10}, 10, 10, 0);  // draws nothing, raises nothing
  }
}

TEST_F(Picture, AHugeClaimNeitherCrashesNorTakesGigabytes) {
  // Reads the peak and not the current working set: the peak never falls during the life of the
  // process, so memory that a load takes and frees again before returning still shows.
  auto workingSet = [] {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
  };
  const SIZE_T before = workingSet();
  // Three loads in a row make memory that a failed load does not give back add up against the one
  // limit of 256 MB.
  for (int i = 0; i < 3; ++i) {
    TWICImage picture;
    EXPECT_ANY_THROW(LoadFromFile(picture, File("huge.png")));
  }
  EXPECT_LT(workingSet(), before + 256u * 1024 * 1024);
}

TEST_F(Picture, KeepsWhatItsDecoderKnows) {
  // An assertion in a lambda leaves only the lambda, so the test goes on to the later loads even
  // if one fails here.
  auto expectText = [](const TPictureInfo* info, const char* how) {
    ASSERT_NE(info, nullptr) << how;
    EXPECT_EQ(info->ContainerFormat, L"PNG Decoder") << how;
    EXPECT_EQ(info->Width, 64u) << how;
    EXPECT_EQ(info->Height, 32u) << how;
    EXPECT_EQ(info->BitsPerPixel, 24u) << how;
    EXPECT_EQ(info->FrameCount, 1u) << how;
    // PNG stores density in whole pixels per metre: 300 dpi becomes 11811, which reads back as
    // 299.9994. An exact comparison would fail.
    EXPECT_NEAR(info->DpiX, 300, 0.01) << how;
    ASSERT_EQ(info->Texts.size(), 3u) << how;
    EXPECT_EQ(info->Texts[0], (std::pair<std::wstring, std::wstring>{L"Title", L"A test picture"}));
  };
  TWICImage captured;
  LoadFromFile(captured, File("text.png"));
  expectText(captured.Info(), "captured as it loaded");

  // A later load forgets the earlier picture's.
  LoadFromFile(captured, File("three.gif"));
  ASSERT_NE(captured.Info(), nullptr);
  EXPECT_EQ(captured.Info()->FrameCount, 3u);
  EXPECT_TRUE(captured.Info()->Texts.empty());
  // A failed load must drop the information of the earlier picture too; otherwise the details of
  // three.gif would be shown for a file that did not load.
  EXPECT_ANY_THROW(LoadFromFile(captured, File("broken.png")));
  EXPECT_EQ(captured.Info(), nullptr);
}

TEST(JpegHasExif, FindsAnExifSegmentAmongTheHeaderSegmentsOnly) {
  using Bytes = std::vector<uint8_t>;
  // The segments are built by hand. After the marker comes a big-endian length that counts its own
  // two bytes but not the marker: in exif, 2 + 6 for the identifier with its two zeros + 2 for the
  // payload = 10, or 0x0A.
  const Bytes soi = {0xFF, 0xD8};
  const Bytes app0 = {0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
  const Bytes exif = {0xFF, 0xE1, 0x00, 0x0A, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
  const Bytes xmp = {0xFF, 0xE1, 0x00, 0x0A, 'h', 't', 't', 'p', ':', '/', '/', 'n'};
  // The start of scan ends the header segments. What follows is image data, where bytes that look
  // like an Exif segment mean nothing, so the search has to stop here.
  const Bytes sos = {0xFF, 0xDA, 0x00, 0x02};
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct TCase {
    const char* Name;
    Bytes Bytes;
    bool Exif;
  };
  // The damaged cases must end in false without reading past the buffer. "Cut inside the segment"
  // stops after the four letters, before the two zeros that complete the identifier. A length of 0
  // is impossible, as the length counts itself, and following it would not move forward; the
  // search gives up although a whole Exif segment comes next.
  const TCase cases[] = {
      {"first", join({soi, exif, sos}), true},
      {"after the JFIF segment", join({soi, app0, exif, sos}), true},
      {"APP1 of another kind", join({soi, xmp, sos}), false},
      {"inside the image data", join({soi, app0, sos, exif}), false},
      {"cut short", Bytes(exif.begin(), exif.begin() + 7), false},
      {"cut inside the segment", join({soi, Bytes(exif.begin(), exif.begin() + 8)}), false},
      {"a segment length of 0", join({soi, {0xFF, 0xE0, 0x00, 0x00}, exif}), false},
      {"no JPEG", join({{'G', 'I', 'F'}, exif}), false},
      {"empty", {}, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(JpegHasExif(c.Bytes), c.Exif) << c.Name;
}

TEST_F(Picture, TheFileIsClosedOnceLoaded) {
  // The process id in the name keeps test processes that run at the same time from using one
  // another's copy.
  const std::wstring copy =
      GetTempDirectory() + L"glint-picture-" + std::to_wstring(GetCurrentProcessId()) + L".png";
  ASSERT_TRUE(CopyFileW(File("solid.png").c_str(), copy.c_str(), FALSE));
  TWICImage picture;
  LoadFromFile(picture, copy);
  EXPECT_TRUE(DeleteFileW(copy.c_str())) << "still held open";
  // Index 55 is row 5, column 5 of a bitmap 10 wide. Drawing after the delete shows that the
  // picture needs nothing more from the file.
  EXPECT_EQ(RenderPicture(picture, {0, 0, 10, 10}, 10, 10, 0)[55], 0xFF0000u);
}

// A source that decodes at reduced sizes, as the JPEG decoder does on Windows (WIC under
// Wine offers no such decoder): it must be asked for the smallest size that still covers
// the target, and never for its whole size.
class TScalingSource : public IWICBitmapSource {
 public:
  TScalingSource(UINT width, UINT height) : FWidth(width), FHeight(height) {}

  // Both interfaces belong to one COM object: the transform sends its own queries back here, and
  // the two share one reference count. A successful query adds the reference that the caller will
  // release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == __uuidof(IWICBitmapSource)) {
      *out = static_cast<IWICBitmapSource*>(this);
    } else if (iid == kScaledDecodingIid) {
      *out = &FTransform;
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  // Counts but never deletes, since the tests create the source on the stack. The count starts at
  // 1 for that owner.
  ULONG STDMETHODCALLTYPE Release() override { return --FRefs; }
  HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
    *width = FWidth;
    *height = FHeight;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
    *format = GUID_WICPixelFormat32bppPBGRA;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override {
    *x = *y = 96;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return E_NOTIMPL; }
  // A read through the plain interface means the source is being decoded at its whole size. It is
  // counted and refused, so the test notices it even if the caller handles the failure.
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect*, UINT, UINT, BYTE*) override {
    ++FullReads;
    return E_FAIL;
  }

  int FullReads = 0;
  UINT AskedWidth = 0, AskedHeight = 0;

 private:
  static constexpr IID kScaledDecodingIid = {
      0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};

  // IWICBitmapSourceTransform: sizes of 1/1, 1/2, 1/4, 1/8, rounded up.
  struct TTransform : IUnknown {
    TScalingSource* Owner;
    explicit TTransform(TScalingSource* owner) : Owner(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      return Owner->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Owner->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Owner->Release(); }
    // The struct derives from IUnknown alone and declares the interface's methods itself. Callers
    // reach them by their place in the vtable, so these four virtual methods must keep their order
    // and signatures.
    virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect*, UINT width, UINT height,
                                                 WICPixelFormatGUID* format,
                                                 WICBitmapTransformOptions, UINT stride, UINT size,
                                                 BYTE* buffer) {
      Owner->AskedWidth = width;
      Owner->AskedHeight = height;
      *format = GUID_WICPixelFormat32bppPBGRA;
      // Writes a row only if it fits whole into the buffer the caller described. The fill is
      // opaque green, a colour the test looks for in the final pixels to prove that they came
      // through this path.
      for (UINT y = 0; y < height && (y + 1) * stride <= size; ++y)
        for (UINT x = 0; x < width; ++x)
          reinterpret_cast<uint32_t*>(buffer + y * stride)[x] = 0xFF00FF00;
      return S_OK;
    }
    // Tries 1/8 first and then larger scales, so the first size that covers the request is the
    // smallest. For 1200 x 800 out of 6000 x 4000, 1/8 gives 750 x 500, too small, and 1/4 gives
    // 1500 x 1000, which is returned. A request beyond the full size falls through the loop and
    // gets the full size.
    virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) {
      for (UINT d = 8; d >= 1; d /= 2) {
        const UINT w = (Owner->FWidth + d - 1) / d, h = (Owner->FHeight + d - 1) / d;
        if (w >= *width && h >= *height) {
          *width = w;
          *height = h;
          return S_OK;
        }
      }
      *width = Owner->FWidth;
      *height = Owner->FHeight;
      return S_OK;
    }
    virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) {
      *format = GUID_WICPixelFormat32bppPBGRA;
      return S_OK;
    }
    virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions,
                                                           BOOL* supported) {
      *supported = FALSE;
      return S_OK;
    }
  };

  UINT FWidth, FHeight;
  ULONG FRefs = 1;
  TTransform FTransform{this};
};

TEST_F(Picture, ScaledDecodingIsAskedForTheSmallestCoveringSizeWithinTheBudget) {
  ComPtr<IWICImagingFactory> factory;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(&factory)));
  TScalingSource source(6000, 4000);
  // 24 megapixels in all, beyond a budget of 2; what is decoded, 1.5, is within it.
  TWicDecode how;
  const TPixels pixels = DecodeToSize(factory.Get(), &source, {1200, 800}, 2'000'000, nullptr, &how);
  EXPECT_EQ(source.FullReads, 0) << "the whole size was read";
  // 1200 x 800 are needed; 1/4 (1500 x 1000) is the smallest size that covers them.
  EXPECT_EQ(source.AskedWidth, 1500u);
  EXPECT_EQ(source.AskedHeight, 1000u);
  EXPECT_TRUE(how.ScaledByCodec);
  // The details report what the codec delivered, 1500 wide; the pixels returned have been scaled
  // on from there to the 1200 x 800 asked for.
  EXPECT_EQ(how.Width, 1500u);
  EXPECT_EQ(pixels.Width, 1200);
  EXPECT_EQ(pixels.Height, 800);
  EXPECT_EQ(pixels.Data[600 * 1200 + 600], 0xFF00FF00u);
  // A source without scaled decoding would have to decode all 24: beyond the budget.
  TScalingSource whole(6000, 4000);
  // With a target as large as the source, no reduced size covers it. The 24 million pixels must be
  // refused before any are read, so FullReads stays 0.
  EXPECT_THROW(DecodeToSize(factory.Get(), &whole, {6000, 4000}, 2'000'000), EInvalidGraphic);
  EXPECT_EQ(whole.FullReads, 0);
}

// Stored 400 x 200 (left half red, right half blue) with Orientation 6: upright it is
// 200 x 400, red on top.
TEST_F(Picture, AJpegIsTurnedByOneRuleWhicheverDecoderMakesItsPixels) {
  const Microsoft::WRL::ComPtr<IWICImagingFactory> factory = CreateImagingFactory();
  TDecodeOptions options;
  // The box is larger than the upright 200 x 400, so neither decoder has a reason to scale, and
  // the size checks below also show that a small picture is not enlarged to fill the box.
  options.BoxWidth = 1000;
  options.BoxHeight = 1000;
  TPictureFile file(File("portrait.jpg"), nullptr);
  const TDecodedPicture byJpeg = file.Decode(factory.Get(), options);
  std::vector<uint8_t> bytes;
  {
    // The block closes this stream before decoding starts; the WIC path then works from the bytes
    // in memory.
    TFileStream whole(File("portrait.jpg"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    bytes.resize(static_cast<size_t>(whole.Size()));
    whole.ReadBuffer(bytes.data(), bytes.size());
  }
  TMemoryStream memory(bytes);
  const ComPtr<TStreamAdapter> stream = TStreamAdapter::Create(memory, L"portrait.jpg");
  const TDecodedPicture byWic = DecodeWithWic(factory.Get(), stream.Get(), bytes, options);
  stream->Detach();
  EXPECT_EQ(byJpeg.Info.Decoder, L"libjpeg-turbo");
  EXPECT_EQ(byWic.Info.Decoder, L"Windows Imaging Component");
  for (const TDecodedPicture* d : {&byJpeg, &byWic}) {
    const std::wstring& how = d->Info.Decoder;
    EXPECT_EQ(d->Orientation, 6) << how;
    EXPECT_EQ(d->Width, 200) << how;
    EXPECT_EQ(d->Height, 400) << how;
    ASSERT_EQ(d->Pixels.Width, 200) << how;
    ASSERT_EQ(d->Pixels.Height, 400) << how;
    // Orientation 6 calls for a quarter turn clockwise, which brings the stored left edge to the
    // top. Row 100 must therefore be red, bits 16 to 23, and row 300 blue, the low byte. A turn
    // the other way would swap them; the tolerance of 8 is for JPEG loss.
    EXPECT_NEAR(static_cast<int>(d->Pixels.Data[100 * 200 + 100] >> 16 & 0xFF), 255, 8) << how;
    EXPECT_NEAR(static_cast<int>(d->Pixels.Data[300 * 200 + 100] & 0xFF), 255, 8) << how;
    // Image Info names the orientation applied, once.
    int named = 0;
    // Goes through the whole list instead of stopping at the first match, so that an orientation
    // listed twice is caught.
    for (const auto& [tag, value] : d->Info.Photo)
      if (tag == TPhotoTag::ptOrientation) {
        ++named;
        EXPECT_EQ(value.Numbers, std::vector<uint64_t>{6}) << how;
      }
    EXPECT_EQ(named, 1) << how;
  }
}

TEST(TakeOrientation, AJpegsOwnSegmentDecidesAndAnyOtherFilesMetadata) {
  auto withItem = [](uint64_t value) {
    TPictureInfo info;
    TMetadataValue v;
    v.Numbers = {value};
    // An unrelated item stands before the orientation, so the item has to be found by its tag and
    // not by its position.
    info.Photo.push_back({TPhotoTag::ptCameraMaker, {L"Maker", {}, {}}});
    info.Photo.push_back({TPhotoTag::ptOrientation, v});
    return info;
  };
  struct TCase {
    const char* Name;
    TPictureInfo Info;
    bool Jpeg;
    int Exif;
    int Expected;
  };
  // An Exif value of 0 means that the segment gave none. Valid orientations run from 1 to 8;
  // without one, as with 9, the result is 1, upright as stored. For the TIFF, the 6 passed beside
  // WIC's 3 must be ignored.
  const TCase cases[] = {
      {"JPEG: the segment over WIC's item", withItem(3), true, 6, 6},
      {"JPEG: no segment value, WIC's item dropped", withItem(3), true, 0, 1},
      {"JPEG: the segment alone", TPictureInfo{}, true, 8, 8},
      {"TIFF: WIC's item", withItem(3), false, 6, 3},
      {"TIFF: an invalid item", withItem(9), false, 0, 1},
      {"TIFF: none", TPictureInfo{}, false, 0, 1},
  };
  // Copies each case because TakeOrientation may change the information it is given, and the check
  // below reads the changed list.
  for (TCase c : cases) {
    EXPECT_EQ(TakeOrientation(c.Info, c.Jpeg, c.Exif), c.Expected) << c.Name;
    if (!c.Jpeg) continue;
    // Gathers the numbers of each orientation item left, so WIC's 3 remaining beside the segment's
    // 6 would show as a second value. With a segment value of 0 the list must be empty.
    std::vector<uint64_t> named;
    for (const auto& [tag, value] : c.Info.Photo)
      if (tag == TPhotoTag::ptOrientation)
        named.insert(named.end(), value.Numbers.begin(), value.Numbers.end());
    EXPECT_EQ(named, c.Exif ? std::vector<uint64_t>{static_cast<uint64_t>(c.Exif)}
                            : std::vector<uint64_t>{})
        << c.Name;
  }
}

TEST(DecoderPatterns, ClaimWhatAPatternMatchesUnderItsMask) {
  using Bytes = std::vector<uint8_t>;
  // Each entry gives an offset, the bytes, a mask, whether the offset counts back from the end,
  // and the decoder's name. Under the mask 0xF0, 0x1F becomes 0x10 and matches, while 0x2F becomes
  // 0x20 and does not.
  const TDecoderPatterns patterns({
      {0, {'G', 'I', 'F', '8'}, {0xFF, 0xFF, 0xFF, 0xFF}, false, L"gif"},
      // A version nibble that may be anything.
      {4, {0x10, 0x00}, {0xF0, 0xFF}, false, L"nibble"},
      // Five bytes that start 8 bytes before the end.
      {8, {'T', 'R', 'A', 'I', 'L'}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, L"trail"},
      // Far into the file.
      {5000, {'D', 'E', 'E', 'P'}, {0xFF, 0xFF, 0xFF, 0xFF}, false, L"deep"},
  });
  // Builds a file of zeros with the head at 0, the tail in the last 8 bytes and the deep bytes
  // from 5000 on. The size must be at least 8, the tail at most 8 bytes, and a deep part needs a
  // file long enough to hold it.
  auto file = [](Bytes head, size_t size, Bytes tail = {}, Bytes deep = {}) {
    Bytes all(size, 0);
    std::copy(head.begin(), head.end(), all.begin());
    std::copy(tail.begin(), tail.end(), all.end() - 8);
    for (size_t i = 0; i < deep.size(); ++i) all.at(5000 + i) = deep[i];
    return all;
  };
  struct TCase {
    const char* Name;
    Bytes File;
    const wchar_t* Decoder;  // null: none claims it
  };
  const TCase cases[] = {
      {"at the start", file({'G', 'I', 'F', '8', '9', 'a'}, 64), L"gif"},
      {"under the mask", file({0, 0, 0, 0, 0x1F, 0x00}, 64), L"nibble"},
      {"outside the mask", file({0, 0, 0, 0, 0x2F, 0x00}, 64), nullptr},
      {"before the end", file({}, 64, {'T', 'R', 'A', 'I', 'L', 0, 0, 0}), L"trail"},
      {"far in", file({}, 6000, {}, {'D', 'E', 'E', 'P'}), L"deep"},
      {"nothing", file({'t', 'e', 'x', 't'}, 64), nullptr},
      {"shorter than a pattern", Bytes{'G', 'I', 'F'}, nullptr},
      {"empty", Bytes{}, nullptr},
  };
  for (const TCase& c : cases) {
    const Bytes& bytes = c.File;
    // Acts like a file read: nothing at or past the end, and a short count when the range runs
    // over it. The three-byte "GIF" thus yields 3 bytes for a pattern of 4, which must not count
    // as a match.
    auto readAt = [&bytes](uint64_t at, void* buffer, size_t count) -> size_t {
      if (at >= bytes.size()) return 0;
      const size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(at));
      std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(at), n, static_cast<uint8_t*>(buffer));
      return n;
    };
    EXPECT_EQ(patterns.Claims(bytes.size(), readAt), c.Decoder != nullptr) << c.Name;
    const std::optional<std::wstring> claimant = patterns.Claimant(bytes.size(), readAt);
    EXPECT_EQ(claimant.has_value(), c.Decoder != nullptr) << c.Name;
    // Compares names only when both exist; a disagreement about that was reported just above, and
    // an empty optional must not be dereferenced.
    if (claimant && c.Decoder) {
      EXPECT_EQ(*claimant, c.Decoder) << c.Name;
    }
  }
  // The reader delivers no bytes at all, yet the file is claimed: without known patterns, a
  // refusal would keep pictures from ever being tried.
  EXPECT_TRUE(TDecoderPatterns().Claims(4, [](uint64_t, void*, size_t) -> size_t { return 0; }))
      << "unknown patterns leave the verdict to the decode";
}

TEST_F(Picture, TheSystemsDecoderPatternsTellPicturesFromOtherFiles) {
  const Microsoft::WRL::ComPtr<IWICImagingFactory> factory = CreateImagingFactory();
  const TDecoderPatterns patterns = TDecoderPatterns::Read(factory.Get());
  // Stops here if the patterns could not be read, because unknown patterns claim any file and the
  // four pictures below would then pass without proving anything.
  ASSERT_TRUE(patterns.Known());
  for (const char* name : {"solid.png", "three.gif", "red.bmp", "photo.jpg", "text.txt"}) {
    TFileStream stream(File(name), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    const auto size = static_cast<uint64_t>(stream.Size());
    // Seeks before each read, since patterns may lie at different offsets, from the start or from
    // the end, and the stream keeps its position between calls.
    const bool claimed = patterns.Claims(size, [&stream](uint64_t at, void* buffer, size_t count) {
      stream.SetPosition(static_cast<int64_t>(at));
      return stream.Read(buffer, count);
    });
    EXPECT_EQ(claimed, std::string(name) != "text.txt") << name;
  }
}

}  // namespace
}  // namespace glint
