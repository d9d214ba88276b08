#pragma once
// What an audio or video file holds, read through MediaInfoLib: the container, its streams,
// its tags and chapters, and the cover it embeds. The library never opens the file itself: it
// is fed through the caller's reads (its buffer interface) and says where to go next, so a
// 4 GB video is read at its headers and a few samples, never whole. Runs on the caller's
// thread (a viewer's worker); cancellable between reads. Portable: the fuzzer builds it
// natively.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace glint {

struct TVideoFacts {
  std::wstring Codec;    // "AVC", "HEVC", "AV1", "VP9", ...
  std::wstring Profile;  // "High@L4", "Main 10@L5.1"
  int Width = 0;
  int Height = 0;
  double FrameRate = 0;  // frames a second; 0: not known or variable without a figure
  bool VariableFrameRate = false;
  int BitDepth = 0;
  std::wstring Hdr;  // "HDR10", "HLG", "Dolby Vision, ..."; empty for standard range
  std::wstring Language;
  std::wstring Title;
};

struct TAudioFacts {
  std::wstring Codec;  // "AAC LC", "FLAC", "Opus", "MPEG Audio Layer 3", "PCM"
  int Channels = 0;
  int SampleRate = 0;
  int BitDepth = 0;
  int64_t BitRate = -1;
  std::wstring Language;
  std::wstring Title;
};

struct TSubtitleFacts {
  std::wstring Codec;  // "UTF-8", "ASS", "PGS", "Timed Text"
  std::wstring Language;
  std::wstring Title;
  bool Forced = false;
};

struct TMediaTags {
  std::wstring Title, Artist, Album, Track, Year, Genre, Comment;
  bool Empty() const;
};

struct TChapter {
  int64_t StartMs = 0;
  std::wstring Name;
};

struct TMediaFacts {
  bool Recognised = false;  // MediaInfoLib knew the format
  std::wstring Container;   // "MPEG-4", "Matroska", "FLAC", "Wave", "MPEG Audio", ...
  std::wstring ContainerProfile;
  int64_t DurationMs = -1;
  uint64_t FileSize = 0;
  int64_t OverallBitRate = -1;  // bits a second
  std::vector<TVideoFacts> Video;
  std::vector<TAudioFacts> Audio;
  std::vector<TSubtitleFacts> Subtitles;
  TMediaTags Tags;
  std::vector<TChapter> Chapters;
  // The first embedded picture, as stored (JPEG, PNG, ...); empty when there is none.
  std::vector<uint8_t> Cover;
  std::wstring CoverMime;
  bool Truncated = false;  // the file ends before its own structure says it should
  bool Cancelled = false;
  bool BudgetSpent = false;  // stopped at the read budget; what was found is kept
  uint64_t BytesRead = 0;
};

// Reads up to Count bytes at Offset of the file; how many came (0 at or past its end).
using TReadAt = std::function<size_t(uint64_t Offset, void* Buffer, size_t Count)>;

struct TMediaOptions {
  // Set by another thread to stop; read between reads.
  const std::atomic<bool>* Cancel = nullptr;
  // How far the library reads into the streams for what their headers do not tell, from 0
  // (a few frames of each) to 1 (all of them): a card wants the headers and no more.
  double ParseSpeed = 0;
  // Reading stops here, whatever the library still asks for: a file whose structure keeps it
  // reading (a broken one) costs no more.
  uint64_t ReadBudget = 1u << 20;
  size_t PieceBytes = 64u << 10;
};

// The facts of a file of FileSize bytes read through ReadAt. Raises nothing for what the file
// does wrong (an unknown or broken file gives Recognised false or fewer facts).
TMediaFacts ReadMediaFacts(uint64_t FileSize, const TReadAt& ReadAt,
                           const TMediaOptions& Options = {});

// Whether the first bytes of a file look like audio or video that MediaInfoLib reads: the
// signature, never the name. Cheap; for picking the view.
bool SniffMedia(const uint8_t* Head, size_t Size);

// "1:02:03", "4:05", "0:07.5" (under ten seconds the tenth shows).
std::wstring DurationText(int64_t Ms);

// Standard base64 as MediaInfoLib gives a cover; stops at the first character outside it.
std::vector<uint8_t> DecodeBase64(const std::wstring& Text);

}  // namespace glint
