/*
 * Feeds a file piece by piece to MediaInfoLib and turns the text fields it answers with into typed
 * facts. ReadMediaFacts drives it: Feed pumps bytes in through the caller's ReadAt, then Collect
 * queries the same library object for container, streams, tags, chapters and cover. Collect must
 * come after Feed, since the fields are asked for once the library's buffer is finalized. Numbers
 * arrive as text and pass through small parsers that turn missing or bad values into -1 or 0.
 * Apart from the library's static option, each read keeps its state in its own Info and Facts.
 */
#include "media/MediaFacts.h"

#include <MediaInfo/MediaInfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace glint {

namespace MI = MediaInfoLib;

namespace {

// The library's own status bits (MediaInfo.h, Open_Buffer_Continue).
constexpr size_t kStatusAccepted = 0x01;
constexpr size_t kStatusFinished = 0x08;
// The all-ones offset that Open_Buffer_Continue_GoTo_Get returns when the library wants to read
// straight on.
constexpr uint64_t kNoSeek = UINT64_MAX;

// The cover is asked of the library as base64; a process-wide switch, set on first use.
void ConfigureLibraryOnce() {
  static std::once_flag Once;
  // A second thread arriving during the first call waits here, so no read starts before the switch
  // is set.
  std::call_once(Once, [] { MI::MediaInfo::Option_Static(L"Cover_Data", L"base64"); });
}

// Parses the leading number and drops any fraction or trailing text: "5.9" gives 5. -1 stands for
// unknown: empty, not a number, negative or too large. The limit of 9.2e18 lies just under the
// int64_t maximum, which keeps the cast defined. Going through a double means values above 2^53
// may lose their last digits.
int64_t ToInt(const std::wstring& Text) {
  if (Text.empty()) return -1;
  wchar_t* End = nullptr;
  const double Value = std::wcstod(Text.c_str(), &End);
  if (End == Text.c_str() || !std::isfinite(Value) || Value < 0 || Value > 9.2e18) return -1;
  return static_cast<int64_t>(Value);
}

// Here unknown becomes 0, not -1, to match the defaults of the int fields. Anything above a
// billion also counts as unknown, so the result fits an int.
int ToSmall(const std::wstring& Text) {
  const int64_t Value = ToInt(Text);
  return Value < 0 || Value > 1'000'000'000 ? 0 : static_cast<int>(Value);
}

// Like ToInt but keeps the fraction, and gives 0 for unknown; there is no upper limit besides
// being finite.
double ToDouble(const std::wstring& Text) {
  if (Text.empty()) return 0;
  wchar_t* End = nullptr;
  const double Value = std::wcstod(Text.c_str(), &End);
  return End == Text.c_str() || !std::isfinite(Value) || Value < 0 ? 0 : Value;
}

// The library joins values of several tags or pictures with " / ": the first is enough.
std::wstring FirstOf(const std::wstring& Text) {
  // The blanks are part of the separator: "48000 / 44100" gives "48000", while "AC/DC" stays
  // whole. Base64 may hold a slash but no blank, so a cover is never cut in its middle.
  const size_t Cut = Text.find(L" / ");
  return Cut == std::wstring::npos ? Text : Text.substr(0, Cut);
}

// Binds one stream (its kind and zero-based number) so that callers name just the field. It holds
// a reference, so it must not outlive the Info it was made from.
class TFields {
 public:
  TFields(MI::MediaInfo& Info, MI::stream_t Kind, size_t Number)
      : FInfo(Info), FKind(Kind), FNumber(Number) {}
  std::wstring operator()(const wchar_t* Name) const { return FInfo.Get(FKind, FNumber, Name); }
  // The first of the fields that is filled.
  std::wstring Any(std::initializer_list<const wchar_t*> Names) const {
    // Order is preference: later names are asked for only while the earlier ones come back empty.
    for (const wchar_t* Name : Names) {
      std::wstring Value = (*this)(Name);
      if (!Value.empty()) return Value;
    }
    return {};
  }

 private:
  MI::MediaInfo& FInfo;
  MI::stream_t FKind;
  size_t FNumber;
};

std::wstring Joined(const std::wstring& First, const std::wstring& Second, const wchar_t* Glue) {
  if (First.empty()) return Second;
  if (Second.empty()) return First;
  return First + Glue + Second;
}

// Tries the readable HDR name, then the raw format, then the transfer curve. An empty result means
// standard range, which includes any transfer other than exactly PQ or HLG.
std::wstring HdrOf(const TFields& Field) {
  std::wstring Hdr = Field(L"HDR_Format/String");
  if (Hdr.empty()) Hdr = Field(L"HDR_Format");
  if (!Hdr.empty()) return Hdr;
  // Without mastering metadata the transfer still tells HDR from standard range.
  const std::wstring Transfer = Field(L"transfer_characteristics");
  if (Transfer == L"PQ") return L"PQ";
  if (Transfer == L"HLG") return L"HLG";
  return {};
}

TVideoFacts VideoAt(MI::MediaInfo& Info, size_t Number) {
  const TFields Field(Info, MI::Stream_Video, Number);
  TVideoFacts Video;
  Video.Codec = Field(L"Format");
  Video.Profile = Joined(Field(L"Format_Profile"), Field(L"Format_Level"), L"@");
  if (!Field(L"Format_Tier").empty()) Video.Profile += L"@" + Field(L"Format_Tier");
  Video.Width = ToSmall(Field(L"Width"));
  Video.Height = ToSmall(Field(L"Height"));
  Video.FrameRate =
      ToDouble(Field.Any({L"FrameRate", L"FrameRate_Nominal", L"FrameRate_Original"}));
  Video.VariableFrameRate = Field(L"FrameRate_Mode") == L"VFR";
  Video.BitDepth = ToSmall(Field(L"BitDepth"));
  Video.Hdr = HdrOf(Field);
  Video.Language = Field(L"Language/String");
  Video.Title = Field(L"Title");
  return Video;
}

// Builds the name from parts: "AAC" with the feature "LC" becomes "AAC LC". Format_Profile is
// added just for MPEG Audio, where it carries the layer.
std::wstring AudioCodecOf(const TFields& Field) {
  std::wstring Codec = Field(L"Format");
  const std::wstring Profile = Field(L"Format_AdditionalFeatures");
  if (!Profile.empty()) Codec += L" " + Profile;
  const std::wstring Layer = Field(L"Format_Profile");
  if (Codec == L"MPEG Audio" && !Layer.empty()) Codec += L" " + Layer;  // "Layer 3"
  return Codec;
}

TAudioFacts AudioAt(MI::MediaInfo& Info, size_t Number) {
  const TFields Field(Info, MI::Stream_Audio, Number);
  TAudioFacts Audio;
  Audio.Codec = AudioCodecOf(Field);
  Audio.Channels = ToSmall(FirstOf(Field(L"Channel(s)")));
  Audio.SampleRate = ToSmall(FirstOf(Field(L"SamplingRate")));
  Audio.BitDepth = ToSmall(Field(L"BitDepth"));
  // Unlike the other numbers here, an unknown bit rate stays -1, because it goes through ToInt and
  // not ToSmall.
  Audio.BitRate = ToInt(Field.Any({L"BitRate", L"BitRate_Nominal"}));
  Audio.Language = Field(L"Language/String");
  Audio.Title = Field(L"Title");
  return Audio;
}

TSubtitleFacts SubtitleAt(MI::MediaInfo& Info, size_t Number) {
  const TFields Field(Info, MI::Stream_Text, Number);
  TSubtitleFacts Text;
  Text.Codec = Field(L"Format");
  Text.Language = Field(L"Language/String");
  Text.Title = Field(L"Title");
  Text.Forced = Field(L"Forced") == L"Yes";
  return Text;
}

TMediaTags TagsOf(MI::MediaInfo& Info) {
  const TFields Field(Info, MI::Stream_General, 0);
  TMediaTags Tags;
  Tags.Title = Field.Any({L"Title", L"Movie", L"Track"});
  Tags.Artist = Field.Any({L"Performer", L"Album/Performer", L"Composer"});
  Tags.Album = Field(L"Album");
  const std::wstring Position = Field(L"Track/Position");
  const std::wstring Total = Field(L"Track/Position_Total");
  // Position "3" and total "12" give "3/12". A total without a position gives an empty track.
  Tags.Track = Total.empty() || Position.empty() ? Position : Position + L"/" + Total;
  Tags.Year = Field.Any({L"Recorded_Date", L"Released_Date", L"Original/Released_Date"});
  Tags.Genre = Field(L"Genre");
  Tags.Comment = Field.Any({L"Comment", L"Description"});
  return Tags;
}

// "00:01:02.500" as the library names a chapter's field: its start.
bool ParseChapterStart(const std::wstring& Name, int64_t& Ms) {
  unsigned Hours = 0, Minutes = 0, Seconds = 0, Millis = 0;
  if (std::swscanf(Name.c_str(), L"%u:%u:%u.%u", &Hours, &Minutes, &Seconds, &Millis) != 4)
    return false;
  // 00:01:02.500 is (0 * 60 + 1) * 60 + 2 = 62 seconds, so 62500 ms. Widening Hours first keeps
  // the whole sum in 64 bits. Ms is left untouched when the name does not match.
  Ms = ((static_cast<int64_t>(Hours) * 60 + Minutes) * 60 + Seconds) * 1000 + Millis;
  return true;
}

std::vector<TChapter> ChaptersOf(MI::MediaInfo& Info) {
  std::vector<TChapter> Chapters;
  if (Info.Count_Get(MI::Stream_Menu) == 0) return Chapters;
  // Chapters are a run of fields in the first menu, with End exclusive. If either position is
  // missing, ToSmall gives 0; a missing End therefore makes the loop below run zero times.
  const size_t Begin =
      static_cast<size_t>(ToSmall(Info.Get(MI::Stream_Menu, 0, L"Chapters_Pos_Begin")));
  const size_t End =
      static_cast<size_t>(ToSmall(Info.Get(MI::Stream_Menu, 0, L"Chapters_Pos_End")));
  // The cap counts chapters kept, not fields visited; fields whose name is not a time are passed
  // over.
  for (size_t Field = Begin; Field < End && Chapters.size() < 1000; ++Field) {
    TChapter Chapter;
    if (!ParseChapterStart(Info.Get(MI::Stream_Menu, 0, Field, MI::Info_Name), Chapter.StartMs))
      continue;
    Chapter.Name = Info.Get(MI::Stream_Menu, 0, Field, MI::Info_Text);
    // "en:Opening": the language prefix of a Matroska chapter is not the name.
    const size_t Colon = Chapter.Name.find(L':');
    if (Colon != std::wstring::npos && Colon <= 3 && Colon + 1 < Chapter.Name.size())
      Chapter.Name.erase(0, Colon + 1);
    Chapters.push_back(std::move(Chapter));
  }
  return Chapters;
}

// An Ogg file's picture is a whole FLAC picture block in base64 (its METADATA_BLOCK_PICTURE
// comment), which the library passes on as it is: the picture is inside it.
bool UnwrapFlacPicture(std::vector<uint8_t>& Bytes, std::wstring& Mime) {
  size_t At = 0;
  auto Take32 = [&](uint32_t& Value) {
    // The size test comes first because size() - 4 would wrap round for a shorter buffer.
    if (Bytes.size() < 4 || At > Bytes.size() - 4) return false;
    Value = static_cast<uint32_t>(Bytes[At]) << 24 | static_cast<uint32_t>(Bytes[At + 1]) << 16 |
            static_cast<uint32_t>(Bytes[At + 2]) << 8 | Bytes[At + 3];
    At += 4;
    return true;
  };
  auto Skip = [&](uint32_t Count) {
    // At never passes the end of Bytes, so this subtraction cannot wrap, and comparing this way
    // avoids overflow from adding a huge Count to At.
    if (Count > Bytes.size() - At) return false;
    At += Count;
    return true;
  };
  uint32_t Type = 0, MimeSize = 0, DescriptionSize = 0, Unused = 0, DataSize = 0;
  // The block is a run of big-endian 32-bit numbers and counted strings. The limit on the MIME
  // length turns away most data that is not such a block early on.
  if (!Take32(Type) || !Take32(MimeSize) || MimeSize > 256) return false;
  const size_t MimeAt = At;
  if (!Skip(MimeSize) || !Take32(DescriptionSize) || !Skip(DescriptionSize)) return false;
  for (int Field = 0; Field < 4; ++Field)  // width, height, depth, colours
    if (!Take32(Unused)) return false;
  if (!Take32(DataSize) || DataSize == 0 || DataSize > Bytes.size() - At) return false;
  // A type the library already gave wins over the one in the block. Up to here nothing has been
  // changed, so a false return leaves both arguments as they were.
  if (Mime.empty())
    Mime.assign(Bytes.begin() + static_cast<ptrdiff_t>(MimeAt),
                Bytes.begin() + static_cast<ptrdiff_t>(MimeAt + MimeSize));
  // The picture is copied into a new vector before Bytes is replaced, as the source range lies in
  // Bytes itself.
  Bytes = std::vector<uint8_t>(Bytes.begin() + static_cast<ptrdiff_t>(At),
                               Bytes.begin() + static_cast<ptrdiff_t>(At + DataSize));
  return true;
}

bool LooksLikePicture(const std::vector<uint8_t>& Bytes) {
  // Lengths are written out because the last signature contains a zero byte, where strlen would
  // stop after two.
  static const std::pair<const char*, size_t> Signatures[] = {
      {"\xFF\xD8\xFF", 3}, {"\x89PNG", 4}, {"GIF8", 4}, {"BM", 2},
      {"RIFF", 4},         {"II*", 3},     {"MM\0*", 4}};
  for (const auto& [Signature, Size] : Signatures)
    if (Bytes.size() >= Size && std::memcmp(Bytes.data(), Signature, Size) == 0) return true;
  return false;
}

void CoverOf(MI::MediaInfo& Info, TMediaFacts& Facts) {
  const std::wstring Data = FirstOf(Info.Get(MI::Stream_General, 0, L"Cover_Data"));
  if (Data.empty() || Data.rfind(L"file://", 0) == 0) return;
  std::vector<uint8_t> Bytes = DecodeBase64(Data);
  std::wstring Mime = FirstOf(Info.Get(MI::Stream_General, 0, L"Cover_Mime"));
  // The direct test comes first, so unwrapping is tried just on data without a known picture
  // start. If both fail, Cover and CoverMime both stay empty.
  if (!LooksLikePicture(Bytes) && !UnwrapFlacPicture(Bytes, Mime)) return;
  Facts.Cover = std::move(Bytes);
  Facts.CoverMime = std::move(Mime);
}

void Collect(MI::MediaInfo& Info, TMediaFacts& Facts) {
  const TFields General(Info, MI::Stream_General, 0);
  Facts.Container = General(L"Format");
  Facts.ContainerProfile = General(L"Format_Profile");
  Facts.DurationMs = ToInt(General(L"Duration"));
  Facts.OverallBitRate = ToInt(General(L"OverallBitRate"));
  // Any text in this field counts as truncated; its value is not looked at.
  Facts.Truncated = !General(L"IsTruncated").empty();
  const size_t Streams = 64;  // a file may claim thousands; a card shows a few
  for (size_t n = 0; n < std::min(Info.Count_Get(MI::Stream_Video), Streams); ++n)
    Facts.Video.push_back(VideoAt(Info, n));
  for (size_t n = 0; n < std::min(Info.Count_Get(MI::Stream_Audio), Streams); ++n)
    Facts.Audio.push_back(AudioAt(Info, n));
  for (size_t n = 0; n < std::min(Info.Count_Get(MI::Stream_Text), Streams); ++n)
    Facts.Subtitles.push_back(SubtitleAt(Info, n));
  Facts.Tags = TagsOf(Info);
  Facts.Chapters = ChaptersOf(Info);
  CoverOf(Info, Facts);
}

// Feeds the library until it has what it wants, the file ends, the budget is spent or the
// caller cancels. Returns whether the library accepted the file.
void Feed(MI::MediaInfo& Info, uint64_t FileSize, const TReadAt& ReadAt,
          const TMediaOptions& Options, TMediaFacts& Facts) {
  // At least 4096 bytes, so a PieceBytes of 0 still makes progress.
  std::vector<uint8_t> Piece(std::max<size_t>(Options.PieceBytes, 4096));
  uint64_t Offset = 0;
  Info.Open_Buffer_Init(FileSize, 0);
  for (;;) {
    if (Options.Cancel && Options.Cancel->load()) {
      Facts.Cancelled = true;
      break;
    }
    if (Facts.BytesRead >= Options.ReadBudget) {
      Facts.BudgetSpent = true;
      break;
    }
    // The last read is cut to what is left of the budget, so BytesRead cannot pass it if ReadAt
    // keeps to Want. With the defaults, 16 full pieces of 64 KB use up the 1 MB. Bytes read twice
    // after a jump count twice.
    const size_t Want =
        static_cast<size_t>(std::min<uint64_t>(Piece.size(), Options.ReadBudget - Facts.BytesRead));
    const size_t Got = Offset < FileSize ? ReadAt(Offset, Piece.data(), Want) : 0;
    Facts.BytesRead += Got;
    const size_t Status = Info.Open_Buffer_Continue(Piece.data(), Got);
    if (Status & kStatusAccepted) Facts.Recognised = true;
    // No bytes means the end of the file, a jump to or past it, or a failed read; stopping here
    // keeps the loop from spinning, as such a round spends no budget.
    if ((Status & kStatusFinished) || Got == 0) break;
    const uint64_t GoTo = Info.Open_Buffer_Continue_GoTo_Get();
    if (GoTo == kNoSeek) {
      Offset += Got;
    } else {
      // The library asks for another place: it may skip the bulk of a file (or, on a broken
      // one, ask for the same place again, which the budget ends).
      Offset = GoTo;
      // Tells the library where the next piece lies; otherwise it would take those bytes as
      // following the last piece.
      Info.Open_Buffer_Init(FileSize, Offset);
    }
  }
  // Every break leads here, so a file stopped by the budget still yields what was parsed.
  Info.Open_Buffer_Finalize();
}

// 0xFF can mark a foreign character because real values end at 63. The padding sign "=" falls
// under it too, which is how decoding ends.
uint8_t Base64Value(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<uint8_t>(c - L'A');
  if (c >= L'a' && c <= L'z') return static_cast<uint8_t>(c - L'a' + 26);
  if (c >= L'0' && c <= L'9') return static_cast<uint8_t>(c - L'0' + 52);
  if (c == L'+') return 62;
  if (c == L'/') return 63;
  return 0xFF;
}

}  // namespace

// A field added to the struct must be tested here as well.
bool TMediaTags::Empty() const {
  return Title.empty() && Artist.empty() && Album.empty() && Track.empty() && Year.empty() &&
         Genre.empty() && Comment.empty();
}

std::vector<uint8_t> DecodeBase64(const std::wstring& Text) {
  std::vector<uint8_t> Bytes;
  Bytes.reserve(Text.size() / 4 * 3);
  uint32_t Bits = 0;
  int Count = 0;
  for (wchar_t c : Text) {
    if (c == L'\r' || c == L'\n') continue;
    const uint8_t Value = Base64Value(c);
    if (Value == 0xFF) break;
    // Each character adds six bits, and a byte is taken off the top once eight are waiting. For
    // "TWFu", T (19) and W (22) make 1238 with 12 bits; shifted right by 4 that is 77, the first
    // byte, and 4 bits wait for F. Older bits stay in Bits, but the cast to uint8_t drops them.
    // Leftover bits at the end are discarded.
    Bits = Bits << 6 | Value;
    Count += 6;
    if (Count >= 8) {
      Count -= 8;
      Bytes.push_back(static_cast<uint8_t>(Bits >> Count));
    }
  }
  return Bytes;
}

TMediaFacts ReadMediaFacts(uint64_t FileSize, const TReadAt& ReadAt, const TMediaOptions& Options) {
  ConfigureLibraryOnce();
  TMediaFacts Facts;
  Facts.FileSize = FileSize;
  MI::MediaInfo Info;
  // Set before Feed opens the buffer, so that it applies to this parse.
  Info.Option(L"ParseSpeed", std::to_wstring(Options.ParseSpeed));
  Feed(Info, FileSize, ReadAt, Options, Facts);
  // A cancelled read returns without streams, tags or cover, even if the format was already
  // accepted.
  if (Facts.Cancelled) return Facts;
  // A format name found after finalizing also counts, for files the library never flagged as
  // accepted while being fed.
  Facts.Recognised = Facts.Recognised || !Info.Get(MI::Stream_General, 0, L"Format").empty();
  if (Facts.Recognised) Collect(Info, Facts);
  return Facts;
}

// Fractions are cut, not rounded: 7590 ms gives "0:07.5", 65999 gives "1:05" and 3723000 gives
// "1:02:03". A negative length, the mark for unknown, gives empty text.
std::wstring DurationText(int64_t Ms) {
  if (Ms < 0) return {};
  wchar_t Text[48];
  const int64_t Seconds = Ms / 1000;
  if (Seconds < 10)
    std::swprintf(Text, 48, L"0:%02lld.%lld", static_cast<long long>(Seconds),
                  static_cast<long long>(Ms % 1000 / 100));
  else if (Seconds < 3600)
    std::swprintf(Text, 48, L"%lld:%02lld", static_cast<long long>(Seconds / 60),
                  static_cast<long long>(Seconds % 60));
  else
    std::swprintf(Text, 48, L"%lld:%02lld:%02lld", static_cast<long long>(Seconds / 3600),
                  static_cast<long long>(Seconds / 60 % 60), static_cast<long long>(Seconds % 60));
  return Text;
}

}  // namespace glint
