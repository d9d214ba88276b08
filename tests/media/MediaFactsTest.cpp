/*
 * Checks what ReadMediaFacts extracts from media files, how much it reads to do so, and the
 * helpers that sniff signatures, format durations and decode Base64. The reader pulls its bytes
 * through a callback: ReadFile serves them from a file handle and counts them, ReadMemory serves
 * them from a vector so that a file can be cut at any length. The independent count is compared
 * with the reader's own BytesRead, which lets the tests hold it to a budget, to the headers of a
 * huge file and to the length of a cut one.
 */
#include "media/MediaFacts.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileStream.h"

namespace glint {
namespace {

std::wstring MediaPath(const std::wstring& Name) {
  return std::wstring(L"" GLINTBOX_TEST_MEDIA) + L"\\" + Name;
}

std::vector<uint8_t> FileBytes(const std::wstring& Name) {
  TFileStream File(MediaPath(Name), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  std::vector<uint8_t> Bytes(static_cast<size_t>(File.Size()));
  File.ReadBuffer(Bytes.data(), Bytes.size());
  return Bytes;
}

struct TRead {
  TMediaFacts Facts;
  uint64_t BytesAsked = 0;  // counted here, apart from the reader's own count
  uint64_t FileSize = 0;
};

// As the viewer reads what it shows: through our own handle, which others may read, write and
// delete meanwhile.
TRead ReadFile(const std::wstring& Name, TMediaOptions Options = {}) {
  TFileStream File(MediaPath(Name), GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  TRead Out;
  Out.FileSize = static_cast<uint64_t>(File.Size());
  Out.Facts = ReadMediaFacts(
      Out.FileSize,
      [&](uint64_t Offset, void* Buffer, size_t Count) {
        // Each request names its own offset and may jump, so the position is set before every
        // read.
        File.SetPosition(static_cast<int64_t>(Offset));
        const size_t Got = File.Read(Buffer, Count);
        // Adds the bytes delivered, not the Count requested, so a short read at the end of the
        // file is counted at its true length.
        Out.BytesAsked += Got;
        return Got;
      },
      Options);
  return Out;
}

TMediaFacts ReadMemory(const std::vector<uint8_t>& Bytes) {
  return ReadMediaFacts(Bytes.size(), [&](uint64_t Offset, void* Buffer, size_t Count) -> size_t {
    // Keeps the subtraction below from wrapping round when the offset is past the end; for an
    // empty vector it answers every request. With 100 bytes, a request for 4096 at offset 90 gets
    // 10.
    if (Offset >= Bytes.size()) return 0;
    const size_t Got = std::min<size_t>(Count, Bytes.size() - static_cast<size_t>(Offset));
    std::memcpy(Buffer, Bytes.data() + Offset, Got);
    return Got;
  });
}

struct TAudioCase {
  const wchar_t* File;
  const wchar_t* Container;
  const wchar_t* Codec;
  int Channels;
  int SampleRate;
  int64_t DurationMs;  // within 60 ms: encoders pad
  const wchar_t* Track;
  bool Tagged;
  bool Cover;
};

TEST(MediaFacts, AudioFilesTellTheirStreamTagsAndCover) {
  const std::vector<uint8_t> Cover = FileBytes(L"cover.png");
  const TAudioCase Cases[] = {
      {L"tone.wav", L"Wave", L"PCM", 2, 8000, 1000, L"", false, false},
      {L"song.flac", L"FLAC", L"FLAC", 2, 8000, 1000, L"3", true, true},
      {L"song.opus", L"Ogg", L"Opus", 2, 8000, 1000, L"3", true, true},  // the rate it was made at
      {L"song.mp3", L"MPEG Audio", L"MPEG Audio Layer 3", 2, 44100, 1045, L"3/12", true, true},
  };
  for (const TAudioCase& Case : Cases) {
    SCOPED_TRACE(testing::Message()
                 << "file " << std::string(Case.File, Case.File + wcslen(Case.File)));
    const TRead Read = ReadFile(Case.File);
    const TMediaFacts& Facts = Read.Facts;
    EXPECT_TRUE(Facts.Recognised);
    EXPECT_EQ(Facts.Container, Case.Container);
    EXPECT_EQ(Facts.FileSize, Read.FileSize);
    // The cast is there because EXPECT_NEAR compares doubles; the duration is in whole
    // milliseconds.
    EXPECT_NEAR(static_cast<double>(Facts.DurationMs), static_cast<double>(Case.DurationMs), 60);
    EXPECT_GT(Facts.OverallBitRate, 0);
    ASSERT_EQ(Facts.Audio.size(), 1u);
    EXPECT_EQ(Facts.Audio[0].Codec, Case.Codec);
    EXPECT_EQ(Facts.Audio[0].Channels, Case.Channels);
    EXPECT_EQ(Facts.Audio[0].SampleRate, Case.SampleRate);
    EXPECT_TRUE(Facts.Video.empty());
    // Checked outside the tagged branch because it differs by file: "3/12" must keep its total,
    // and the untagged file must give an empty text.
    EXPECT_EQ(Facts.Tags.Track, Case.Track);
    if (Case.Tagged) {
      EXPECT_EQ(Facts.Tags.Title, L"Test Tone");
      EXPECT_EQ(Facts.Tags.Artist, L"Glint Quartet");
      EXPECT_EQ(Facts.Tags.Album, L"Fixtures");
      EXPECT_EQ(Facts.Tags.Year, L"2021");
      EXPECT_EQ(Facts.Tags.Genre, L"Ambient");
      EXPECT_EQ(Facts.Tags.Comment, L"made by the test build");
    } else {
      EXPECT_TRUE(Facts.Tags.Empty());
    }
    // The picture must come out byte for byte as the file it was made from, and be empty where
    // there is none.
    EXPECT_EQ(Facts.Cover, Case.Cover ? Cover : std::vector<uint8_t>{});
    // Holds the reader's own count to the one kept in the callback; the later limits on BytesRead
    // rely on the two agreeing.
    EXPECT_EQ(Read.BytesAsked, Facts.BytesRead);
    EXPECT_FALSE(Facts.Truncated);
  }
}

TEST(MediaFacts, FilmTellsEachStreamChaptersTitleAndAttachedCover) {
  const TRead Read = ReadFile(L"movie.mkv");
  const TMediaFacts& Facts = Read.Facts;
  EXPECT_EQ(Facts.Container, L"Matroska");
  EXPECT_EQ(Facts.Tags.Title, L"A Test Film");
  EXPECT_NEAR(static_cast<double>(Facts.DurationMs), 2000, 80);
  ASSERT_EQ(Facts.Video.size(), 1u);
  EXPECT_EQ(Facts.Video[0].Codec, L"VP8");
  EXPECT_EQ(Facts.Video[0].Width, 320);
  EXPECT_EQ(Facts.Video[0].Height, 240);
  EXPECT_NEAR(Facts.Video[0].FrameRate, 25.0, 0.01);
  EXPECT_TRUE(Facts.Video[0].Hdr.empty());
  ASSERT_EQ(Facts.Audio.size(), 1u);
  EXPECT_EQ(Facts.Audio[0].Codec, L"Opus");
  ASSERT_EQ(Facts.Subtitles.size(), 1u);
  EXPECT_EQ(Facts.Subtitles[0].Codec, L"UTF-8");
  EXPECT_EQ(Facts.Subtitles[0].Language, L"French");
  EXPECT_EQ(Facts.Subtitles[0].Title, L"French");
  ASSERT_EQ(Facts.Chapters.size(), 2u);
  EXPECT_EQ(Facts.Chapters[0].StartMs, 0);
  EXPECT_EQ(Facts.Chapters[0].Name, L"Opening");
  EXPECT_EQ(Facts.Chapters[1].StartMs, 1000);
  EXPECT_EQ(Facts.Chapters[1].Name, L"Ending");
  // The film carries its cover as an attachment, yet it must arrive in the same field, and as
  // unchanged, as a song's.
  EXPECT_EQ(Facts.Cover, FileBytes(L"cover.png"));
}

// A 4.5 GB film (sparse: its header and first clusters, then zeros where the rest of its
// clusters would be): its headers are read, never its bulk.
TEST(MediaFacts, HugeFileIsReadAtItsHeadersOnly) {
  const TRead Read = ReadFile(L"huge.mkv");
  // 4500 MiB is 4,718,592,000 bytes, more than 32 bits can hold, so the size and the shifted
  // constant both have to be 64 bits wide.
  EXPECT_EQ(Read.FileSize, 4500ull << 20);
  EXPECT_EQ(Read.Facts.Container, L"Matroska");
  ASSERT_EQ(Read.Facts.Video.size(), 1u);
  EXPECT_EQ(Read.Facts.Video[0].Width, 320);
  EXPECT_LT(Read.BytesAsked, 1u << 20);
  EXPECT_EQ(Read.BytesAsked, Read.Facts.BytesRead);
}

TEST(MediaFacts, ReadBudgetAndCancelStopTheReading) {
  TMediaOptions Small;
  // The budget is room for exactly two pieces of 4096 bytes.
  Small.ReadBudget = 8192;
  Small.PieceBytes = 4096;
  const TRead Budget = ReadFile(L"tone.wav", Small);
  EXPECT_LE(Budget.BytesAsked, 8192u);

  // Set before the reading starts, so the flag has to be looked at before the first request: not
  // one byte may be read. The options hold only a pointer, so Cancel must outlive the call.
  std::atomic<bool> Cancel{true};
  TMediaOptions Cancelled;
  Cancelled.Cancel = &Cancel;
  const TRead Read = ReadFile(L"movie.mkv", Cancelled);
  EXPECT_TRUE(Read.Facts.Cancelled);
  EXPECT_EQ(Read.BytesAsked, 0u);
  EXPECT_TRUE(Read.Facts.Container.empty());
}

// Every file cut short at many places, and one cut by the test build: whatever is left is
// read without a fault, and never beyond its end.
TEST(MediaFacts, CutFilesGiveWhatTheyHold) {
  const TRead Cut = ReadFile(L"cut.mkv");
  EXPECT_EQ(Cut.Facts.Container, L"Matroska");
  EXPECT_LE(Cut.BytesAsked, Cut.FileSize);

  for (const wchar_t* Name : {L"tone.wav", L"song.flac", L"song.opus", L"song.mp3", L"movie.mkv"}) {
    const std::vector<uint8_t> Whole = FileBytes(Name);
    // The lengths run from nothing through cuts near the start to half the file and all but its
    // last byte. Each fixture must be at least 333 bytes long, or the iterator below would pass
    // its end. The braces give every element the type size_t, which the list needs.
    for (size_t Size : {size_t{0}, size_t{1}, size_t{4}, size_t{12}, size_t{45}, size_t{100},
                        size_t{333}, Whole.size() / 2, Whole.size() - 1}) {
      const std::vector<uint8_t> Part(Whole.begin(), Whole.begin() + static_cast<ptrdiff_t>(Size));
      const TMediaFacts Facts = ReadMemory(Part);
      // BytesRead is a total over all requests, so this also fails if the reader fetches the same
      // bytes too often.
      EXPECT_LE(Facts.BytesRead, Size);
      // The film is 320 wide, so a larger width would be one misread from a cut header.
      for (const TVideoFacts& Video : Facts.Video) EXPECT_LE(Video.Width, 320);
    }
  }
}

TEST(MediaFacts, SniffKnowsMediaBySignatureAlone) {
  struct TCase {
    const char* Head;
    size_t Size;
    bool Media;
  };
  // Sizes are written out because the heads contain zero bytes, where strlen would stop. Some
  // literals are split after a hex escape because the escape would otherwise swallow the "f" of
  // "ftyp" as another digit. RIFF and ftyp alone do not decide: the type that follows them
  // separates sound and film from pictures.
  const TCase Cases[] = {
      {"RIFF\0\0\0\0WAVEfmt ", 16, true},
      {"RIFF\0\0\0\0AVI LIST", 16, true},
      {"RIFF\0\0\0\0WEBPVP8 ", 16, false},  // a picture
      {"ID3\3\0\0\0\0\0\0", 10, true},
      {"fLaC\0\0\0\x22", 8, true},
      {"OggS\0\2\0\0", 8, true},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81", 8, true},
      {"\0\0\0\x20"
       "ftypisom\0\0\2\0",
       16, true},
      {"\0\0\0\x18"
       "ftypM4A \0\0\0\0",
       16, true},
      {"\0\0\0\x1C"
       "ftypheic\0\0\0\0",
       16, false},  // a HEIF picture
      {"\0\0\0\x1C"
       "ftypavif\0\0\0\0",
       16, false},
      {"\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8, true},
      {"\0\0\x01\xBA\x44\0\x04\0", 8, true},
      {"\x89PNG\r\n\x1a\n", 8, false},
      {"PK\3\4\x14\0\0\0", 8, false},
      {"MZ\x90\0\3\0\0\0", 8, false},
      {"hello, world\n", 13, false},
      {"\xFF\xFEW\0i\0d\0e\0\r\0\n\0", 14, false},  // a short UTF-16 text
      {"\0\0\0\0\0\0\0\0", 8, false},
      {"ID", 2, false},
  };
  // The head printed on failure ends at its first zero byte, so one that starts with zero prints
  // as empty.
  for (const TCase& Case : Cases)
    EXPECT_EQ(SniffMedia(reinterpret_cast<const uint8_t*>(Case.Head), Case.Size), Case.Media)
        << Case.Head;

  // Raw MPEG audio and AAC: a frame, and the next right after it.
  auto Frames = [](std::vector<uint8_t> Header, size_t Length) {
    // Two frames of Length bytes, zero but for the header at the start of each. Header must not be
    // longer than Length.
    std::vector<uint8_t> Bytes(Length * 2, 0);
    std::copy(Header.begin(), Header.end(), Bytes.begin());
    std::copy(Header.begin(), Header.end(), Bytes.begin() + static_cast<ptrdiff_t>(Length));
    return Bytes;
  };
  // A Layer 3 frame at these rates takes 144 * 128000 / 44100 = 417.96 bytes, cut to 417, so the
  // second header stands where the first says it will.
  const std::vector<uint8_t> Mp3 = Frames({0xFF, 0xFB, 0x90, 0x00}, 417);  // 128 kb/s, 44.1 kHz
  // The frame length is spread over bytes 3 to 5 of the header: 0x20 shifted left by 3 gives 256,
  // and the bits in its neighbours add nothing, which matches the Length passed.
  const std::vector<uint8_t> Adts = Frames({0xFF, 0xF1, 0x50, 0x80, 0x20, 0x1F, 0xFC}, 256);
  std::vector<uint8_t> Lone = Mp3;
  Lone[417] = 0;                       // a sync word with no frame after it
  std::vector<uint8_t> Utf16(400, 0);  // UTF-16 text with its byte order mark
  Utf16[0] = 0xFF;
  Utf16[1] = 0xFE;
  // Only the low bytes are set, to letters from H to Z; the high bytes stay zero. The mark FF FE
  // has the eleven set bits that also open an MPEG audio frame, so the first two bytes cannot
  // settle the matter.
  for (size_t i = 2; i < Utf16.size(); i += 2) Utf16[i] = static_cast<uint8_t>('H' + i % 20);
  // Differs from Mp3 in the third byte alone, so a refusal can only come from that index.
  const std::vector<uint8_t> BadRate = Frames({0xFF, 0xFB, 0xF0, 0x00}, 417);  // index 15
  EXPECT_TRUE(SniffMedia(Mp3.data(), Mp3.size()));
  EXPECT_TRUE(SniffMedia(Adts.data(), Adts.size()));
  EXPECT_FALSE(SniffMedia(Lone.data(), Lone.size()));
  EXPECT_FALSE(SniffMedia(Utf16.data(), Utf16.size()));
  EXPECT_FALSE(SniffMedia(BadRate.data(), BadRate.size()));

  std::vector<uint8_t> Ts(188 * 3, 0);
  // Transport stream packets are 188 bytes long and each begins with 0x47, so the marks stand at
  // 0, 188 and 376.
  Ts[0] = Ts[188] = Ts[376] = 0x47;
  EXPECT_TRUE(SniffMedia(Ts.data(), Ts.size()));
  for (const wchar_t* Name : {L"tone.wav", L"song.flac", L"song.opus", L"song.mp3", L"movie.mkv"}) {
    const std::vector<uint8_t> Bytes = FileBytes(Name);
    // The first 4096 bytes must be enough to know a file; a shorter file is passed whole.
    EXPECT_TRUE(SniffMedia(Bytes.data(), std::min<size_t>(Bytes.size(), 4096)));
  }
}

TEST(MediaFacts, DurationAndBase64Texts) {
  // A negative duration gives an empty text, while zero is a real time and is written out.
  EXPECT_EQ(DurationText(-1), L"");
  EXPECT_EQ(DurationText(0), L"0:00.0");
  EXPECT_EQ(DurationText(7500), L"0:07.5");
  // 245 seconds are 4 minutes and 5 seconds; at this length the tenths are gone, whereas 7500 ms
  // still shows them.
  EXPECT_EQ(DurationText(245'000), L"4:05");
  EXPECT_EQ(DurationText(3'723'000), L"1:02:03");
  // The line break inside the text is skipped: R2xp gives "Gli" and bnQ= gives "nt".
  EXPECT_EQ(DecodeBase64(L"R2xp\r\nbnQ="), (std::vector<uint8_t>{'G', 'l', 'i', 'n', 't'}));
  // Only the first of two values joined by " / " is decoded. The second, RA==, would give a D by
  // itself. The slash is also a Base64 digit, so it cannot simply be decoded along with the rest.
  EXPECT_EQ(DecodeBase64(L"QUJD / RA=="), (std::vector<uint8_t>{'A', 'B', 'C'}));
}

}  // namespace
}  // namespace glint
