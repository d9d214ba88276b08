/*
 * Runs fixture films and songs, and facts made by hand, through the card code and checks the rows,
 * the drawn cover and how a reading ends when its source stalls or is cancelled. The reading tests
 * load a fixture whole into memory, wrap it in a byte source and let ReadMediaCard fill a
 * TFactsCard; its facts are compared as text and its drawing is painted into a bitmap to look at
 * pixels. For the stall and the cancel, the source sleeps in its first read. The last test reads
 * nothing and calls FillMediaFacts directly.
 */
#include "media/MediaCard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileStream.h"
#include "platform/Handles.h"
#include "views/FactsView.h"

namespace glint {
namespace {

std::vector<uint8_t> MediaBytes(const std::wstring& Name) {
  // The empty wide literal joins the macro's literal at compile time and makes the whole string
  // wide.
  TFileStream File(std::wstring(L"" GLINTBOX_TEST_MEDIA) + L"\\" + Name, GENERIC_READ,
                   FILE_SHARE_READ, OPEN_EXISTING);
  std::vector<uint8_t> Bytes(static_cast<size_t>(File.Size()));
  File.ReadBuffer(Bytes.data(), Bytes.size());
  return Bytes;
}

std::vector<std::wstring> SectionNames(const TFacts& Facts) {
  std::vector<std::wstring> Names;
  for (const TFactsSection& Section : Facts.Sections) Names.push_back(Section.Name);
  return Names;
}

// The drawing's pixels at its own extent, drawn on white.
struct TDrawn {
  SIZE Extent{};
  std::vector<COLORREF> Pixels;
  // Unchecked: X and Y must lie inside Extent, and Pixels must have been filled.
  COLORREF At(int X, int Y) const { return Pixels[static_cast<size_t>(Y * Extent.cx + X)]; }
};

TDrawn Draw(TFactsDrawing& Drawing) {
  TDrawn Out;
  TMemDC DC(CreateCompatibleDC(nullptr));
  Out.Extent = Drawing.Extent(DC.Get(), 1000, 96);
  // An empty extent comes back without pixels, so a caller has to check Extent before it calls At.
  if (Out.Extent.cx <= 0 || Out.Extent.cy <= 0) return Out;
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  Info.bmiHeader.biWidth = Out.Extent.cx;
  // The negative height makes the bitmap top-down, so memory starts at the top left pixel as At
  // expects. At 32 bits a pixel the rows have no padding between them.
  Info.bmiHeader.biHeight = -Out.Extent.cy;
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  TGdiObject Bitmap(CreateDIBSection(DC.Get(), &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
  const HGDIOBJ Old = SelectObject(DC.Get(), Bitmap.Get());
  const RECT Box{0, 0, Out.Extent.cx, Out.Extent.cy};
  FillRect(DC.Get(), &Box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Drawing.Draw(DC.Get(), Box, 96);
  // GDI may batch its calls; without the flush the bits could be read before the drawing has
  // reached them.
  GdiFlush();
  const auto* Row = static_cast<const uint32_t*>(Bits);
  // A bitmap value holds blue in its low byte, a COLORREF holds red there, so the channels are
  // taken apart and joined again.
  for (int i = 0; i < Out.Extent.cx * Out.Extent.cy; ++i)
    Out.Pixels.push_back(RGB(Row[i] >> 16 & 0xFF, Row[i] >> 8 & 0xFF, Row[i] & 0xFF));
  // Bitmap is destroyed before DC, and GDI does not delete a bitmap still selected into a DC, so
  // the old one goes back first.
  SelectObject(DC.Get(), Old);
  return Out;
}

bool Near(COLORREF Color, int R, int G, int B) {
  // Differences up to 15 pass in each channel: 200 accepts 185 to 215.
  return std::abs(GetRValue(Color) - R) < 16 && std::abs(GetGValue(Color) - G) < 16 &&
         std::abs(GetBValue(Color) - B) < 16;
}

TEST(MediaCard, FilmAndSongCardsListTheirFactsAndDrawTheCover) {
  struct TCase {
    const wchar_t* File;
    const wchar_t* Kind;
    std::vector<std::wstring> Sections;
    const wchar_t* Row;
    const wchar_t* Value;
  };
  const TCase Cases[] = {
      {L"movie.mkv",
       L"Video (Matroska)",
       {L"", L"Video", L"Audio", L"Subtitles", L"Tags", L"Chapters"},
       L"Resolution",
       L"320 \u00D7 240"},
      {L"song.mp3", L"Audio (MPEG Audio)", {L"", L"Audio", L"Tags"}, L"Sample rate", L"44.1 kHz"},
      {L"song.flac", L"Audio (FLAC)", {L"", L"Audio", L"Tags"}, L"Channels", L"2 (stereo)"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message()
                 << "file " << std::string(Case.File, Case.File + wcslen(Case.File)));
    const std::vector<uint8_t> Bytes = MediaBytes(Case.File);
    TMemorySource Source(Bytes.data(), Bytes.size());
    TFactsCard Card;
    const std::atomic<bool> Cancel{false};
    ReadMediaCard(Source, Case.File, Card, Cancel);
    EXPECT_EQ(Card.Facts.Kind, Case.Kind);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Card.Facts.Problems.empty()) << Card.Facts.Problems.front();
    EXPECT_EQ(SectionNames(Card.Facts), Case.Sections);
    EXPECT_EQ(Card.Facts.Value(Case.Row), Case.Value);
    // Only the five characters of the size are compared; whatever the row says after them is left
    // open.
    EXPECT_EQ(Card.Facts.Value(L"Cover").substr(0, 5), L"8 \u00D7 8");
    ASSERT_TRUE(Card.Drawing);
    // The 8x8 cover, red on the left and blue on the right, grown to the card's cover box.
    const TDrawn Drawn = Draw(*Card.Drawing);
    // These stop the test on a wrong size, because At would otherwise index outside the pixels.
    ASSERT_EQ(Drawn.Extent.cx, 240);
    ASSERT_EQ(Drawn.Extent.cy, 240);
    // Both points lie on the middle row, 30 pixels in from either side and so well away from x =
    // 120, where scaling may blend red into blue.
    EXPECT_TRUE(Near(Drawn.At(30, 120), 200, 40, 40));
    EXPECT_TRUE(Near(Drawn.At(210, 120), 40, 40, 200));
  }
}

TEST(MediaCard, TextOfAFilmCardNamesEachPart) {
  const std::vector<uint8_t> Bytes = MediaBytes(L"movie.mkv");
  TMemorySource Source(Bytes.data(), Bytes.size());
  TFactsCard Card;
  const std::atomic<bool> Cancel{false};
  ReadMediaCard(Source, L"movie.mkv", Card, Cancel);
  const std::wstring Text = Card.Facts.Text(L"movie.mkv");
  for (const wchar_t* Line : {L"Format: Matroska", L"Duration: 0:02.0", L"Codec: VP8",
                              L"Frame rate: 25 fps", L"Codec: Opus", L"Language: French",
                              L"Title: A Test Film", L"0:00.0: Opening", L"0:01.0: Ending"})
    EXPECT_NE(Text.find(Line), std::wstring::npos) << Line;
}

// Reads the bytes of a file, but holds the first read for HoldMs: a reader that stops
// answering.
class THoldingSource final : public IByteSource {
 public:
  THoldingSource(const std::vector<uint8_t>& Bytes, DWORD HoldMs)
      : FInner(Bytes.data(), Bytes.size()), FHoldMs(HoldMs) {}
  uint64_t Size() const override { return FInner.Size(); }
  size_t ReadAt(uint64_t Offset, void* Buffer, size_t Count) override {
    // The increment is atomic and yields the new count, so exactly one call sees 1 and sleeps,
    // even if reads come from several threads.
    if (++FReads == 1) Sleep(FHoldMs);
    return FInner.ReadAt(Offset, Buffer, Count);
  }
  int Reads() const { return FReads.load(); }

 private:
  TMemorySource FInner;
  DWORD FHoldMs;
  std::atomic<int> FReads{0};
};

TEST(MediaCard, AReaderWithoutProgressIsWrittenOffAndReadsNoMore) {
  const std::vector<uint8_t> Bytes = MediaBytes(L"movie.mkv");
  // The first read outlasts the write-off limit by 1.5 seconds, so the limit passes while that
  // read is still held.
  THoldingSource Source(Bytes, kMediaWriteOffMs + 1500);
  TFactsCard Card;
  const std::atomic<bool> Cancel{false};
  const auto Start = std::chrono::steady_clock::now();
  ReadMediaCard(Source, L"movie.mkv", Card, Cancel);
  const auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_GE(Took, std::chrono::milliseconds(kMediaWriteOffMs));
  EXPECT_LT(Took, std::chrono::milliseconds(kMediaWriteOffMs + 8000));
  ASSERT_EQ(Card.Facts.Problems.size(), 1u);
  EXPECT_NE(Card.Facts.Problems[0].find(L"no progress"), std::wstring::npos);
  EXPECT_TRUE(Card.Facts.Sections.empty());
  const int Reads = Source.Reads();
  // A reader still at work after the return would raise the count during this wait.
  Sleep(300);
  EXPECT_EQ(Source.Reads(), Reads);
}

TEST(MediaCard, ACancelEndsTheReadingAtOnce) {
  const std::vector<uint8_t> Bytes = MediaBytes(L"movie.mkv");
  THoldingSource Source(Bytes, 1000);
  TFactsCard Card;
  std::atomic<bool> Cancel{false};
  std::thread Canceller([&] {
    Sleep(200);
    Cancel = true;
  });
  const auto Start = std::chrono::steady_clock::now();
  ReadMediaCard(Source, L"movie.mkv", Card, Cancel);
  // Joined before the clock is read and before Canceller goes out of scope; destroying a joinable
  // thread ends the process.
  Canceller.join();
  // The cancel comes at 200 ms, inside the 1000 ms read, so the limit allows for that read to
  // finish. Unlike a write-off, a cancel leaves no problem text.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(Card.Facts.Sections.empty());
  EXPECT_TRUE(Card.Facts.Problems.empty());
}

TEST(MediaCard, RowsOfSeveralStreamsAndOfAnUnknownFile) {
  TMediaFacts Media;
  Media.Recognised = true;
  Media.Container = L"MPEG-4";
  Media.DurationMs = 3'723'000;
  Media.FileSize = 1234;
  Media.OverallBitRate = 12'345'678;
  TVideoFacts Video;
  Video.Codec = L"HEVC";
  Video.Profile = L"Main 10@L5.1@Main";
  Video.Width = 3840;
  Video.Height = 2160;
  Video.FrameRate = 23.976;
  Video.BitDepth = 10;
  Video.Hdr = L"HDR10";
  Media.Video.push_back(Video);
  TAudioFacts Surround;
  Surround.Codec = L"AAC LC";
  Surround.Channels = 6;
  Surround.SampleRate = 48000;
  Surround.BitRate = 384'000;
  Surround.Language = L"English";
  TAudioFacts Commentary;
  Commentary.Codec = L"AC-3";
  Commentary.Channels = 1;
  Commentary.SampleRate = 44100;
  Commentary.BitDepth = 16;
  Commentary.Language = L"German";
  Commentary.Title = L"Commentary";
  Media.Audio = {Surround, Commentary};
  TFacts Facts;
  FillMediaFacts(Media, Facts);
  EXPECT_EQ(Facts.Kind, L"Video (MPEG-4)");
  // Two audio streams get numbered sections, while the single video stream keeps the plain name.
  EXPECT_EQ(SectionNames(Facts),
            (std::vector<std::wstring>{L"", L"Video", L"Audio 1", L"Audio 2"}));
  EXPECT_EQ(Facts.Value(L"Duration"), L"1:02:03");
  EXPECT_EQ(Facts.Value(L"Overall bit rate"), L"12.3 Mb/s");
  // The audio streams have codecs too; the lookup by label is expected to give the video's, whose
  // section comes first. Rows of the audio streams are therefore reached by index below.
  EXPECT_EQ(Facts.Value(L"Codec"), L"HEVC (Main 10@L5.1@Main)");
  EXPECT_EQ(Facts.Value(L"Frame rate"), L"23.976 fps");
  EXPECT_EQ(Facts.Value(L"Bit depth"), L"10 bits");
  EXPECT_EQ(Facts.Value(L"HDR"), L"HDR10");
  EXPECT_EQ(Facts.Sections[2].Rows[1].Value, L"6 (5.1)");
  EXPECT_EQ(Facts.Sections[2].Rows[3].Value, L"384 kb/s");
  EXPECT_EQ(Facts.Sections[3].Rows[1].Value, L"1 (mono)");
  EXPECT_EQ(Facts.Sections[3].Rows.back().Value, L"Commentary");

  TFacts Unknown;
  // Facts with nothing filled in give the general kind and one problem, but no section, not even
  // the unnamed first one.
  FillMediaFacts(TMediaFacts{}, Unknown);
  EXPECT_EQ(Unknown.Kind, L"Media file");
  ASSERT_EQ(Unknown.Problems.size(), 1u);
  EXPECT_TRUE(Unknown.Sections.empty());
}

}  // namespace
}  // namespace glint
