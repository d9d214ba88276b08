// JPEGs decoded by libjpeg-turbo for the box they are drawn in: the scale chosen, every kind
// of JPEG beside WIC's own whole decode of it, a file cut short, a claim beyond the budget,
// what is no JPEG or a broken one, and a decode cancelled mid-way.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "picture/AreaScale.h"
#include "picture/JpegDecoder.h"
#include "platform/FileStream.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "platform/gui/Application.h"

namespace glint {
namespace {

using Microsoft::WRL::ComPtr;

// The tests decode pictures from the test folder, or short byte arrays, through DecodeJpeg and
// check the status, the scale and the pixels. The fixture supplies the pieces: Box makes a
// request, Decode runs it on a file, Reference builds the expected picture with WIC, and
// MeanDifference compares the two. Pixels are compared within a tolerance because two decoders and
// two ways of scaling need not agree exactly. The cancel test hooks a callback into the request to
// raise the flag at a known batch.
std::wstring File(const char* name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + Utf8ToUtf16(name);
}

TEST(JpegScale, TheSmallestEighthThatCoversTheDrawnSize) {
  struct TCase {
    const char* Name;
    int Width, Height, Orientation, BoxWidth, BoxHeight;
    // Decoded keeps the file's own sides and Drawn has them as shown, so orientations 5 to 8 swap
    // one against the other.
    TJpegScale Expected;  // numerator, decoded (as stored), drawn (as shown)
  };
  // Traced for the turned case: 6000 x 4000 is shown as 4000 x 6000, which fits 800 x 600 at 400 x
  // 600. Stored, that needs 600 x 400, and 1/8 gives 750 x 500, enough. Decoded sides round up
  // (4001 / 8 gives 501), while drawn sides round to the nearest (466.67 gives 467).
  const TCase cases[] = {
      {"same proportions as the box", 6000, 4000, 1, 1200, 800, {2, {1500, 1000}, {1200, 800}}},
      {"wider box: fits the height", 6000, 4000, 1, 1280, 800, {2, {1500, 1000}, {1200, 800}}},
      {"an eighth covers it", 6000, 4000, 1, 700, 500, {1, {750, 500}, {700, 467}}},
      {"half exactly", 6000, 4000, 1, 3000, 2000, {4, {3000, 2000}, {3000, 2000}}},
      {"a pixel more than half", 6000, 4000, 1, 3001, 2001, {5, {3750, 2500}, {3001, 2001}}},
      {"turned on its side", 6000, 4000, 6, 800, 600, {1, {750, 500}, {400, 600}}},
      {"turned, a tall box", 6000, 4000, 8, 1000, 3000, {2, {1500, 1000}, {1000, 1500}}},
      {"odd sizes round up", 4001, 3001, 1, 500, 375, {1, {501, 376}, {500, 375}}},
      {"a box larger than the picture: never enlarged", 640, 480, 1, 1920, 1080,
       {8, {640, 480}, {640, 480}}},
      {"a box of no size: nothing drawn", 6000, 4000, 1, 0, 0, {1, {750, 500}, {0, 0}}},
      {"one pixel high: no height left", 60000, 1, 1, 800, 600, {1, {7500, 1}, {0, 0}}},
  };
  for (const TCase& c : cases) {
    const TJpegScale got =
        ChooseJpegScale(c.Width, c.Height, c.Orientation, c.BoxWidth, c.BoxHeight);
    EXPECT_EQ(got.Numerator, c.Expected.Numerator) << c.Name;
    EXPECT_EQ(got.Decoded.Width, c.Expected.Decoded.Width) << c.Name;
    EXPECT_EQ(got.Decoded.Height, c.Expected.Decoded.Height) << c.Name;
    EXPECT_EQ(got.Drawn.Width, c.Expected.Drawn.Width) << c.Name;
    EXPECT_EQ(got.Drawn.Height, c.Expected.Drawn.Height) << c.Name;
  }
}

class JpegDecode : public ::testing::Test {
 protected:
  static TJpegPicture Decode(const char* name, TJpegRequest request) {
    TFileStream file(File(name), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    return DecodeJpeg(file, request);
  }
  // The remaining fields keep their defaults, so a test changes just the limit or callback it is
  // about.
  static TJpegRequest Box(int width, int height) {
    TJpegRequest request;
    request.BoxWidth = width;
    request.BoxHeight = height;
    return request;
  }
  // WIC decodes the whole file; area averaging takes it to the size given: what the picture
  // should look like there.
  static TPixels Reference(const char* name, int width, int height) {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT w = 0, h = 0;
    // Each call needs the object made by the one before it, and the || chain stops at the first
    // failure. The empty result then makes MeanDifference return 1e9, so a failed reference fails
    // the test instead of passing unnoticed.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateDecoderFromFilename(File(name).c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&w, &h)))
      return {};
    // Widened to size_t before multiplying, so the product is not computed in 32 bits.
    std::vector<uint32_t> whole(static_cast<size_t>(w) * h);
    if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4,
                                     reinterpret_cast<BYTE*>(whole.data()))))
      return {};
    return {width, height,
            AreaScale(whole.data(), static_cast<int>(w), static_cast<int>(h), width, height)};
  }
  // The mean difference per colour channel over the first rows of two pictures of one size.
  static double MeanDifference(const TPixels& a, const TPixels& b, int rows) {
    // Pictures that cannot be compared score far above every threshold used here. rows must be
    // from 1 to the height: it sets how far Data is indexed, and 0 would divide by zero.
    if (a.Width != b.Width || a.Height != b.Height || a.Data.empty()) return 1e9;
    double sum = 0;
    const size_t count = static_cast<size_t>(a.Width) * rows;
    // Three channels of 8 bits each; the alpha in the top byte is left out. The casts to int come
    // before the subtraction, which would wrap around in unsigned arithmetic.
    for (size_t i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k)
        sum += std::abs(static_cast<int>((a.Data[i] >> (8 * k)) & 0xFF) -
                        static_cast<int>((b.Data[i] >> (8 * k)) & 0xFF));
    return sum / (count * 3.0);
  }

  // Keeps COM initialised for the whole test, which CoCreateInstance in Reference depends on.
  TComApartment FCom;
};

TEST_F(JpegDecode, EveryKindLooksAsWicDecodesItWhole) {
  struct TCase {
    const char* Name;
    TJpegColor Color;
    bool Progressive;
  };
  const TCase cases[] = {{"kinds.jpg", TJpegColor::jcYCbCr, false},
                         {"kinds-progressive.jpg", TJpegColor::jcYCbCr, true},
                         // Adobe's YCCK, as ImageMagick writes CMYK
                         {"kinds-cmyk.jpg", TJpegColor::jcYcck, false},
                         {"kinds-gray.jpg", TJpegColor::jcGray, false}};
  // The same scene from the baseline file, used as a common yardstick for the colour kinds.
  const TPixels original = Reference("kinds.jpg", 300, 200);
  for (const TCase& c : cases) {
    // 1200 x 800 in a box of 300 x 300: decoded at 1/4, exactly the size drawn.
    const TJpegPicture picture = Decode(c.Name, Box(300, 300));
    ASSERT_EQ(picture.Status, TJpegStatus::jsDecoded) << c.Name << ": " << picture.Message;
    EXPECT_EQ(picture.Color, c.Color) << c.Name;
    EXPECT_EQ(picture.Progressive, c.Progressive) << c.Name;
    EXPECT_EQ(picture.Scale.Numerator, 2) << c.Name;
    EXPECT_EQ(picture.Pixels.Width, 300) << c.Name;
    EXPECT_EQ(picture.Pixels.Height, 200) << c.Name;
    EXPECT_EQ(picture.Warnings, 0) << c.Name;
    // Measured against WIC's decode of the same file, so the limit is tight.
    EXPECT_LT(MeanDifference(picture.Pixels, Reference(c.Name, 300, 200), 200), 3.0) << c.Name;
    // The colours are the picture's, whatever the colour space (gray has none).
    if (c.Color != TJpegColor::jcGray) {
      // Catches a colour error that both decoders might share on one file. The limit is looser
      // because the two files were encoded separately.
      EXPECT_LT(MeanDifference(picture.Pixels, original, 200), 6.0) << c.Name;
    }
  }
}

TEST_F(JpegDecode, AFileCutShortShowsWhatItHoldsWithAWarning) {
  const TJpegPicture picture = Decode("kinds-cut.jpg", Box(300, 300));
  ASSERT_EQ(picture.Status, TJpegStatus::jsDecoded) << picture.Message;
  EXPECT_GT(picture.Warnings, 0);
  EXPECT_EQ(picture.Message, "Premature end of JPEG file");
  ASSERT_EQ(picture.Pixels.Width, 300);
  // The first rows hold the picture.
  EXPECT_LT(MeanDifference(picture.Pixels, Reference("kinds.jpg", 300, 200), 40), 3.0);
}

TEST_F(JpegDecode, TheBudgetCountsThePixelsDecodedNotThePicturesWholeSize) {
  // 20000 x 10000 claimed: 200 megapixels, 3.1 decoded at 1/8 for an 800 x 600 box.
  TJpegPicture picture = Decode("claims-200mp.jpg", Box(800, 600));
  ASSERT_EQ(picture.Status, TJpegStatus::jsDecoded) << picture.Message;
  EXPECT_EQ(picture.Width, 20000);
  EXPECT_EQ(picture.Scale.Numerator, 1);
  EXPECT_EQ(picture.Pixels.Width, 800);
  EXPECT_EQ(picture.Pixels.Height, 400);
  TJpegRequest small = Box(800, 600);
  // At 1/8 the picture is 2500 x 1250 = 3,125,000 pixels, just over this budget. 1/8 is the
  // smallest scale, so the decoder cannot go lower to fit.
  small.PixelBudget = 3'000'000;
  EXPECT_EQ(Decode("claims-200mp.jpg", small).Status, TJpegStatus::jsTooLarge);
  // A progressive picture keeps all its coefficients, 2.9 MB here, whatever the scale.
  TJpegRequest tight = Box(300, 300);
  tight.MemoryLimit = 1u << 20;
  EXPECT_EQ(Decode("kinds-progressive.jpg", tight).Status, TJpegStatus::jsTooLarge);
  // The baseline file of the same size passes under the same 1 MiB limit, so the refusal above
  // comes from the stored coefficients and not from the picture's dimensions.
  EXPECT_EQ(Decode("kinds.jpg", tight).Status, TJpegStatus::jsDecoded);
}

TEST_F(JpegDecode, WhatIsNoJpegOrABrokenOneIsTold) {
  // A file without the JPEG start is jsNotJpeg; the cases below all begin with 0xFF 0xD8 and so
  // count as JPEGs that are rejected, with a message.
  EXPECT_EQ(Decode("solid.png", Box(100, 100)).Status, TJpegStatus::jsNotJpeg);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // In the last case the frame header is complete and gives a height of 0x0010 = 16, so the width
  // of 0 is what must be refused.
  const TCase cases[] = {
      {"the start alone", {0xFF, 0xD8}},
      {"garbage after the start", {0xFF, 0xD8, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A}},
      {"a frame header that claims no width",
       {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x00, 0x01, 0x01, 0x11, 0x00}},
  };
  for (const TCase& c : cases) {
    TMemoryStream stream(c.Bytes);
    const TJpegPicture picture = DecodeJpeg(stream, Box(100, 100));
    EXPECT_EQ(picture.Status, TJpegStatus::jsRejected) << c.Name;
    EXPECT_FALSE(picture.Message.empty()) << c.Name;
  }
}

// Shared between the test and the callback: the decoder polls Cancelled through a pointer and
// passes the struct back as the context. It must therefore outlive the decode.
struct TBatches {
  std::atomic<bool> Cancelled{false};
  int Count = 0;
  int CancelAfter = 0;
  ULONGLONG CancelledAt = 0;
};

void CountBatch(void* context, int) {
  auto* batches = static_cast<TBatches*>(context);
  // Count is at least 1 after the increment, so a CancelAfter of 0 never matches here and the test
  // sets the flag itself beforehand. The time is taken before the flag is raised, so the measured
  // delay cannot come out too short.
  if (++batches->Count == batches->CancelAfter) {
    batches->CancelledAt = GetTickCount64();
    batches->Cancelled = true;
  }
}

TEST_F(JpegDecode, ACancelStopsTheDecodeWithinABatch) {
  struct TCase {
    const char* Name;
    int CancelAfter;  // 0: cancelled before it starts
    int Batches;
  };
  // framed.jpg is 6000 x 4000, decoded whole here: 250 batches of 16 rows.
  const TCase cases[] = {{"framed.jpg", 1, 1},
                         {"framed.jpg", 0, 0},
                         {"kinds-progressive.jpg", 0, 0}};  // in its coefficient pass
  for (const TCase& c : cases) {
    TBatches batches;
    batches.CancelAfter = c.CancelAfter;
    batches.Cancelled = c.CancelAfter == 0;
    // The box is the full size of framed.jpg, so it is decoded at 8/8 and there are many batches
    // left to skip.
    TJpegRequest request = Box(6000, 4000);
    request.Cancelled = &batches.Cancelled;
    request.BatchDone = CountBatch;
    request.Context = &batches;
    const TJpegPicture picture = Decode(c.Name, request);
    const ULONGLONG returned = GetTickCount64();
    EXPECT_EQ(picture.Status, TJpegStatus::jsCancelled) << c.Name;
    // An exact count: with CancelAfter 1, a second batch would mean the flag was not looked at
    // between batches.
    EXPECT_EQ(batches.Count, c.Batches) << c.Name;
    // A cancelled decode hands back no pixels, not even the rows already finished.
    EXPECT_TRUE(picture.Pixels.Data.empty()) << c.Name;
    // A batch takes a few milliseconds; generous for a loaded machine.
    if (c.CancelAfter > 0) {
      EXPECT_LT(returned - batches.CancelledAt, 250u) << c.Name;
    }
  }
}

}  // namespace
}  // namespace glint
