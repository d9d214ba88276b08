// The formats that our own decoders take where WIC declines (WebP, PSD and PSB, TGA, HDR,
// PNM, camera RAW previews), on files made by the build: decoded for the box, named, turned,
// transparent where they are, cut short or corrupt, cancelled, and without leaks.
#include <windows.h>
#include <psapi.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/HandleTable.h"
#include "picture/PictureFile.h"
#include "picture/PictureLoader.h"
#include "picture/PictureFit.h"
#include "picture/RawPreview.h"
#include "picture/WebpFrames.h"
#include "picture/WicDecoder.h"
#include "platform/FileStream.h"
#include "platform/TextConv.h"
#include "platform/gui/Application.h"
#include "platform/gui/Worker.h"

namespace glint {
namespace {

std::wstring File(const std::string& name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + Utf8ToUtf16(name);
}

std::vector<uint8_t> Bytes(const std::string& name) {
  TFileStream stream(File(name), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

class OwnPictures : public ::testing::Test {
 protected:
  TDecodedPicture Decode(const std::string& name, int box = 400,
                         const std::atomic<bool>* cancelled = nullptr) {
    TDecodeOptions options;
    options.BoxWidth = options.BoxHeight = box;
    options.Cancelled = cancelled;
    TPictureFile file(File(name), nullptr);
    return file.Decode(FFactory.Get(), options);
  }

  TComApartment FCom;
  Microsoft::WRL::ComPtr<IWICImagingFactory> FFactory = CreateImagingFactory();
};

// Premultiplied BGRA against an opaque colour, each channel within tolerance.
bool Near(uint32_t pixel, uint32_t rgb, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int got = static_cast<int>((pixel >> shift) & 0xFF);
    const int want = static_cast<int>((rgb >> shift) & 0xFF);
    if (std::abs(got - want) > tolerance) return false;
  }
  return (pixel >> 24) == 0xFF;
}

uint32_t Centre(const TPixels& pixels) {
  return pixels.Data.at(static_cast<size_t>(pixels.Height / 2) * pixels.Width + pixels.Width / 2);
}

TEST_F(OwnPictures, EachFormatIsDecodedForTheBoxAndNamesItsDecoder) {
  constexpr uint32_t kRed = 0xC03030, kGreen = 0x30A040, kBlue = 0x3050C0;
  struct TCase {
    const char* Name;
    const wchar_t* Format;
    const wchar_t* Decoder;
    int Width, Height;  // as shown
    uint32_t Color;     // 0: any
    bool Note;          // Image Info says what the pixels are
  };
  const TCase cases[] = {
      {"own-lossy.webp", L"WebP", L"libwebp", 1600, 800, kRed, false},
      {"own-lossless.webp", L"WebP", L"libwebp", 800, 1600, kGreen, false},
      {"own-8bit.psd", L"Photoshop PSD", L"stb_image", 1600, 800, kBlue, false},
      {"own-16bit.psd", L"Photoshop PSD", L"stb_image", 800, 1600, kGreen, false},
      {"own.psb", L"Photoshop PSB", L"stb_image", 1600, 800, kRed, false},
      {"own-rle.tga", L"TGA", L"stb_image", 1600, 800, kBlue, false},
      {"own-palette.tga", L"TGA", L"stb_image", 800, 1600, kGreen, false},
      {"own.hdr", L"Radiance HDR", L"stb_image", 1600, 800, 0, false},
      {"own.ppm", L"PNM", L"stb_image", 1600, 800, kBlue, false},
      {"own.pgm", L"PNM", L"stb_image", 800, 1600, 0, false},
      // Stored on its side: shown turned, by the RAW's own orientation.
      {"own-turned.nef", L"Nikon NEF", L"libjpeg-turbo", 1600, 2400, kBlue, true},
      {"own.cr2", L"Canon CR2", L"libjpeg-turbo", 2400, 1600, kBlue, true},
      // No composite: the 160 x 80 thumbnail is the picture shown, at its own size.
      {"own-thumb.psd", L"Photoshop PSD", L"libjpeg-turbo", 160, 80, kRed, true},
  };
  for (const TCase& c : cases) {
    TDecodedPicture picture;
    try {
      picture = Decode(c.Name);
    } catch (const Exception& e) {
      ADD_FAILURE() << c.Name << ": " << Utf16ToUtf8(e.Message());
      continue;
    }
    EXPECT_EQ(picture.Info.ContainerFormat, c.Format) << c.Name;
    EXPECT_EQ(picture.Info.Decoder, c.Decoder) << c.Name;
    EXPECT_EQ(picture.Width, c.Width) << c.Name;
    EXPECT_EQ(picture.Height, c.Height) << c.Name;
    EXPECT_EQ(!picture.Info.DecoderNote.empty(), c.Note) << c.Name;
    const TPictureSize drawn = FitPictureSize(400, 400, c.Width, c.Height);
    ASSERT_EQ(picture.Pixels.Width, drawn.Width) << c.Name;
    ASSERT_EQ(picture.Pixels.Height, drawn.Height) << c.Name;
    const uint32_t centre = Centre(picture.Pixels);
    if (c.Color != 0) {
      EXPECT_TRUE(Near(centre, c.Color, 12)) << c.Name << std::hex << " " << centre;
    } else {
      // Not black, and the same everywhere (a solid picture).
      EXPECT_GT(centre & 0xFFFFFF, 0x101010u) << c.Name;
      EXPECT_TRUE(Near(picture.Pixels.Data.front(), centre & 0xFFFFFF, 2)) << c.Name;
    }
  }
  // libwebp scales a picture itself; stb_image decodes it whole.
  EXPECT_TRUE(Decode("own-lossy.webp").Info.ScaledByCodec);
  EXPECT_EQ(Decode("own.ppm").Info.DecodedWidth, 1600u);
  EXPECT_EQ(Decode("own-16bit.psd").Info.BitsPerPixel, 48u);
  EXPECT_EQ(Decode("own-thumb.psd").Info.Width, 1600u);
}

TEST_F(OwnPictures, TransparencyAndLightAreKept) {
  // Left half transparent, right half blue: premultiplied, the left is all zero.
  const TDecodedPicture alpha = Decode("own-alpha.webp");
  EXPECT_TRUE(alpha.HasAlpha);
  ASSERT_EQ(alpha.Pixels.Width, 64);
  EXPECT_EQ(alpha.Pixels.Data.at(8 * 64 + 4), 0u);
  EXPECT_TRUE(Near(alpha.Pixels.Data.at(8 * 64 + 60), 0x0000FF, 8));
  // A bright sky over a dark ground: tone-mapped, the sky stays brighter and the ground
  // is not lost in black.
  const TDecodedPicture light = Decode("own-light.hdr");
  ASSERT_EQ(light.Pixels.Height, 64);
  const uint32_t sky = light.Pixels.Data.at(10 * 64 + 32) & 0xFF;
  const uint32_t ground = light.Pixels.Data.at(50 * 64 + 32) & 0xFF;
  EXPECT_GT(sky, ground + 60);
  EXPECT_GT(ground, 8u);
}

TEST(RawPreview, FindsTheLargestDecodablePreviewOfEachKind) {
  struct TCase {
    const char* Name;
    const wchar_t* Kind;  // null: no preview
    int Orientation;
  };
  const TCase cases[] = {
      {"raw-nef.bin", L"Nikon NEF", 6},
      // Beside the preview, a second "JPEG" that is none: skipped.
      {"raw-cr2.bin", L"Canon CR2", 6},
      {"raw-dng.bin", L"DNG", 6},
      {"raw-rw2.bin", L"Panasonic RW2", 6},
      {"raw-orf.bin", L"Olympus ORF", 6},
      // Its orientation is in the preview's own EXIF (none here).
      {"raw-raf.bin", L"Fujifilm RAF", 0},
      {"raw-cr3.bin", L"Canon CR3", 6},
      // A plain TIFF is WIC's.
      {"raw-tiff.bin", nullptr, 0},
      // Directories that name each other: each is read once, the preview still found.
      {"raw-loop.bin", L"TIFF-based camera RAW", 0},
      // Every offset past the end of the file.
      {"raw-beyond.bin", nullptr, 0},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.Name);
    const TRawReadAt readAt = [&bytes](uint64_t at, void* buffer, size_t count) -> size_t {
      if (at >= bytes.size()) return 0;
      const size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(at));
      std::memcpy(buffer, bytes.data() + at, n);
      return n;
    };
    const std::optional<TRawPreview> preview = FindRawPreview(readAt, bytes.size());
    if (!c.Kind) {
      EXPECT_FALSE(preview) << c.Name;
      continue;
    }
    ASSERT_TRUE(preview) << c.Name;
    EXPECT_EQ(preview->Kind, c.Kind) << c.Name;
    EXPECT_EQ(preview->Width, 300) << c.Name;
    EXPECT_EQ(preview->Height, 200) << c.Name;
    EXPECT_EQ(preview->Orientation, c.Orientation) << c.Name;
    ASSERT_LE(preview->Offset + preview->Length, bytes.size()) << c.Name;
    EXPECT_EQ(bytes[preview->Offset], 0xFF) << c.Name;
    EXPECT_EQ(bytes[preview->Offset + 1], 0xD8) << c.Name;
  }
}

TEST(WebpFrames, GivesEachFrameAsAWholeCanvasWithItsDuration) {
  std::string error;
  std::unique_ptr<TWebpFrames> frames =
      TWebpFrames::Open(Bytes("own-anim.webp"), kPixelBudget, error);
  ASSERT_TRUE(frames) << error;
  EXPECT_EQ(frames->Width(), 30);
  EXPECT_EQ(frames->Height(), 20);
  EXPECT_EQ(frames->FrameCount(), 3);
  EXPECT_EQ(frames->LoopCount(), 0);
  EXPECT_EQ(frames->TotalDurationMs(), 300);
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (int loop = 0; loop < 2; ++loop) {
    for (int i = 0; i < 3; ++i) {
      TWebpFrame frame;
      ASSERT_TRUE(frames->Next(frame)) << i;
      EXPECT_EQ(frame.Index, i);
      EXPECT_EQ(frame.DurationMs, 100);
      ASSERT_EQ(frame.Pixels.Data.size(), 600u);
      EXPECT_TRUE(Near(frame.Pixels.Data[310], colours[i], 4))
          << i << std::hex << " " << frame.Pixels.Data[310];
    }
    TWebpFrame after;
    EXPECT_FALSE(frames->Next(after));
    EXPECT_TRUE(frames->Error().empty());
    frames->Rewind();
  }
  EXPECT_FALSE(TWebpFrames::Open(Bytes("own-anim.webp"), 1000, error)) << "beyond the budget";
  EXPECT_FALSE(TWebpFrames::Open(Bytes("own.ppm"), kPixelBudget, error));
}

TEST_F(OwnPictures, ACutOrCorruptFileShowsWhatDecodedOrNothingNeverACrash) {
  // (A RAW cut before its preview is left to WIC, whose TIFF decoder may never return: the
  // loader's test below.)
  const char* names[] = {"own-lossy.webp", "own-lossless.webp", "own-8bit.psd",
                         "own-rle.tga",    "own.hdr",           "own.ppm"};
  for (const char* name : names) {
    for (const std::string prefix : {"cut-", "corrupt-"}) {
      const std::string file = prefix + name;
      try {
        const TDecodedPicture picture = Decode(file);
        EXPECT_EQ(picture.Pixels.Data.size(),
                  static_cast<size_t>(picture.Pixels.Width) * picture.Pixels.Height)
            << file;
      } catch (const EDecodeCancelled&) {
        ADD_FAILURE() << file << ": cancelled";
      } catch (const Exception&) {
        // Cannot be shown: another viewer takes it.
      }
    }
  }
  // A composite that stb_image would read as noise is not shown.
  EXPECT_THROW(Decode("own-16bit-rle.psd"), EInvalidGraphic);
  // A RAW whose offsets all point past its end is no picture at all.
  EXPECT_THROW(Decode("raw-beyond.bin"), Exception);
}

// A RAW cut or corrupted before its preview holds no preview of ours: WIC's TIFF decoder is
// asked, which under Wine may never return on it; the loader answers all the same, within
// its write-off.
TEST_F(OwnPictures, ACutOrCorruptRawIsAnsweredByTheLoader) {
  TPictureLoader loader;
  int answers = 0;
  loader.OnPicture = [&answers](const std::wstring&, std::unique_ptr<TWICImage>) { ++answers; };
  for (const char* name :
       {"cut-own-turned.nef", "corrupt-own-turned.nef", "raw-loop.bin", "raw-beyond.bin"}) {
    answers = 0;
    loader.Load(File(name), 400, 400, false);
    const ULONGLONG end = GetTickCount64() + 2 * TPictureLoader::kWriteOffMs + 5000;
    while (loader.Busy() && GetTickCount64() < end) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      EndMessagePass();
    }
    EXPECT_FALSE(loader.Busy()) << name;
    EXPECT_EQ(answers, 1) << name;
  }
}

TEST_F(OwnPictures, ACancelStopsEachDecoder) {
  const std::atomic<bool> cancelled{true};
  for (const char* name : {"own-lossy.webp", "own-anim.webp", "own-8bit.psd", "own-rle.tga",
                           "own.hdr", "own.ppm", "own-turned.nef"})
    EXPECT_THROW(Decode(name, 400, &cancelled), EDecodeCancelled) << name;
}

TEST_F(OwnPictures, ManyDecodesLeaveMemoryAndHandlesFlat) {
  const char* names[] = {
      "own-lossy.webp", "own-anim.webp",          "own-8bit.psd",    "own.psb",
      "own-rle.tga",    "own-light.hdr",          "own.pgm",         "own-turned.nef",
      "own-thumb.psd",  "corrupt-own-lossy.webp", "cut-own-8bit.psd"};
  auto round = [&] {
    for (const char* name : names) {
      try {
        Decode(name, 200);
      } catch (const Exception&) {
      }
    }
  };
  auto workingSet = [] {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
  };
  for (int i = 0; i < 5; ++i) round();
  const size_t memory = workingSet();
  const size_t handles = testing::HandlesOfProcess(GetCurrentProcessId()).value().size();
  for (int i = 0; i < 30; ++i) round();
  EXPECT_LT(workingSet(), memory + 4 * 1024 * 1024) << memory << " -> " << workingSet();
  EXPECT_LE(testing::HandlesOfProcess(GetCurrentProcessId()).value().size(), handles + 2);
}

}  // namespace
}  // namespace glint
