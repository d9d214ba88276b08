/*
 * Builds a facts card for an audio or video file: rows of properties, a list of problems and a
 * cover drawing. ReadMediaCard parses on a helper thread, because the parser may hang, while the
 * caller waits in AwaitReader. Both sides hold one TMediaRun through a shared_ptr, so a reader
 * that is left behind still has valid memory to write to. The byte source stays the caller's, so
 * an early end of the wait goes through Abandon, which bars further reads before ReadMediaCard
 * returns. When the reader finishes, FillMediaFacts turns its result into rows.
 */
#include "media/MediaCard.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "picture/WICImage.h"
#include "picture/WicDecoder.h"
#include "platform/Exceptions.h"
#include "platform/FaultGuard.h"
#include "platform/Stream.h"
#include "platform/StreamAdapter.h"
#include "platform/Thread.h"
#include "views/FactsView.h"
#include "views/FileFacts.h"
#include "watch/ForeignCall.h"

namespace glint {

namespace {

// The cover is decoded for a box this large, and drawn at most this large (at 96 DPI).
constexpr int kCoverDecodeBox = 512;
constexpr int kCoverBox = 240;

std::wstring Number(double Value, int Decimals) {
  wchar_t Text[64];
  std::swprintf(Text, 64, L"%.*f", Decimals, Value);
  std::wstring Out = Text;
  // Zeros are cut only behind a decimal point, or 100 with no decimals would shrink to 1. With
  // three decimals 25 is printed as 25.000 and ends as 25, while 23.976 stays whole.
  if (Out.find(L'.') != std::wstring::npos) {
    while (Out.back() == L'0') Out.pop_back();
    if (Out.back() == L'.') Out.pop_back();
  }
  return Out;
}

// An unknown rate (zero or less) gives empty text. From 10 Mb/s up one decimal is kept, so
// 12,345,678 becomes 12.3 Mb/s; below that the rate is rounded to whole kb/s, so 1,411,200 gives
// 1411.
std::wstring BitRateText(int64_t BitsPerSecond) {
  if (BitsPerSecond <= 0) return {};
  if (BitsPerSecond >= 10'000'000) return Number(BitsPerSecond / 1e6, 1) + L" Mb/s";
  return PlainCount(static_cast<uint64_t>((BitsPerSecond + 500) / 1000)) + L" kb/s";
}

// The layout in brackets is inferred from the count alone; counts without a customary name are
// shown as a bare number, and 0 means unknown.
std::wstring ChannelsText(int Channels) {
  switch (Channels) {
    case 0:
      return {};
    case 1:
      return L"1 (mono)";
    case 2:
      return L"2 (stereo)";
    case 6:
      return L"6 (5.1)";
    case 8:
      return L"8 (7.1)";
    default:
      return std::to_wstring(Channels);
  }
}

// 44100 becomes 44.1 kHz and 48000 becomes 48 kHz, since Number drops the trailing zeros.
std::wstring SampleRateText(int Hz) {
  return Hz > 0 ? Number(Hz / 1000.0, 3) + L" kHz" : std::wstring();
}

std::wstring BitsText(int Bits) {
  return Bits > 0 ? std::to_wstring(Bits) + L" bits" : std::wstring();
}

// Brackets appear only when both parts are there; a detail without a main text stands alone.
std::wstring WithDetail(const std::wstring& Main, const std::wstring& Detail) {
  if (Main.empty()) return Detail;
  return Detail.empty() ? Main : Main + L" (" + Detail + L")";
}

// "Video", or "Video 2" where there are several.
std::wstring SectionName(const wchar_t* Kind, size_t Index, size_t Count) {
  return Count > 1 ? std::wstring(Kind) + L" " + std::to_wstring(Index + 1) : Kind;
}

void AddVideo(const TVideoFacts& Video, const std::wstring& Section, TFacts& Facts) {
  Facts.Add(Section, L"Codec", WithDetail(Video.Codec, Video.Profile));
  if (Video.Width > 0 && Video.Height > 0)
    Facts.Add(Section, L"Resolution",
              std::to_wstring(Video.Width) + L" \u00D7 " + std::to_wstring(Video.Height));
  std::wstring Rate = Video.FrameRate > 0 ? Number(Video.FrameRate, 3) + L" fps" : std::wstring();
  // The flag is kept even when no rate is known: 29.97 gives "29.97 fps (variable)", a missing
  // rate just "variable".
  if (Video.VariableFrameRate) Rate = Rate.empty() ? L"variable" : Rate + L" (variable)";
  Facts.Add(Section, L"Frame rate", Rate);
  Facts.Add(Section, L"Bit depth", BitsText(Video.BitDepth));
  Facts.Add(Section, L"HDR", Video.Hdr);
  Facts.Add(Section, L"Language", Video.Language);
  Facts.Add(Section, L"Title", Video.Title);
}

void AddAudio(const TAudioFacts& Audio, const std::wstring& Section, TFacts& Facts) {
  Facts.Add(Section, L"Codec", Audio.Codec);
  Facts.Add(Section, L"Channels", ChannelsText(Audio.Channels));
  Facts.Add(Section, L"Sample rate", SampleRateText(Audio.SampleRate));
  Facts.Add(Section, L"Bit depth", BitsText(Audio.BitDepth));
  Facts.Add(Section, L"Bit rate", BitRateText(Audio.BitRate));
  Facts.Add(Section, L"Language", Audio.Language);
  Facts.Add(Section, L"Title", Audio.Title);
}

void AddSubtitle(const TSubtitleFacts& Text, const std::wstring& Section, TFacts& Facts) {
  Facts.Add(Section, L"Format", Text.Codec);
  Facts.Add(Section, L"Language", Text.Language);
  Facts.Add(Section, L"Title", Text.Title);
  if (Text.Forced) Facts.Add(Section, L"Forced", L"Yes");
}

void AddTags(const TMediaTags& Tags, TFacts& Facts) {
  const wchar_t* Section = L"Tags";
  Facts.Add(Section, L"Title", Tags.Title);
  Facts.Add(Section, L"Artist", Tags.Artist);
  Facts.Add(Section, L"Album", Tags.Album);
  Facts.Add(Section, L"Track", Tags.Track);
  Facts.Add(Section, L"Year", Tags.Year);
  Facts.Add(Section, L"Genre", Tags.Genre);
  Facts.Add(Section, L"Comment", Tags.Comment);
}

// Video is tested first, so a film with sound tracks counts as video.
std::wstring KindOf(const TMediaFacts& Media) {
  const wchar_t* What = !Media.Video.empty()   ? L"Video"
                        : !Media.Audio.empty() ? L"Audio"
                                               : L"Media";
  return Media.Container.empty() ? std::wstring(What) + L" file"
                                 : std::wstring(What) + L" (" + Media.Container + L")";
}

// What MediaInfoLib did, where the card ends up beside the file: on the helper thread.
struct TMediaRun {
  // Guards Finished. Media, Problem and Cover are written without it, so the waiter may read them
  // only after it has seen Finished set under this lock.
  std::mutex Lock;
  std::condition_variable Changed;
  bool Finished = false;  // under Lock
  // Held while the source is read; once Abandoned is set under it, the source may be gone.
  std::mutex SourceLock;
  bool Abandoned = false;
  // Only a change in this value matters to the waiter, not its size.
  std::atomic<uint64_t> Progress{0};
  // The run has a flag of its own because the reader can outlive the one the caller passed in.
  std::atomic<bool> Cancel{false};
  TMediaFacts Media;
  std::wstring Problem;
  std::shared_ptr<TDecodedPicture> Cover;
};

class TCoverDrawing final : public TFactsDrawing {
 public:
  explicit TCoverDrawing(std::shared_ptr<const TDecodedPicture> Picture) {
    FImage.Assign(std::move(Picture), false);
  }
  // The box is square, so MaxWidth limits the height too. With a box of 240, a 600 by 300 picture
  // gets 240 by 120. The lower bound of 1 keeps a very thin picture from vanishing: 1000 by 2
  // would otherwise round to a height of 0.
  SIZE Extent(HDC, int MaxWidth, int PPI) override {
    const int Box = std::min(MaxWidth, MulDiv(kCoverBox, PPI, 96));
    const int Width = FImage.Width(), Height = FImage.Height();
    if (Box <= 0 || Width <= 0 || Height <= 0) return {0, 0};
    // The longer side fills the box, a small picture grown to it as well.
    if (Width >= Height) return {Box, std::max(1, MulDiv(Height, Box, Width))};
    return {std::max(1, MulDiv(Width, Box, Height)), Box};
  }
  void Draw(HDC DC, const RECT& Box, int) override { FImage.Draw(DC, Box); }

 private:
  TWICImage FImage;
};

// The cover through the picture path (WIC), for the box it is drawn in.
std::shared_ptr<TDecodedPicture> DecodeCover(const std::vector<uint8_t>& Bytes, TMediaRun& Run) {
  TMemoryStream Memory(Bytes);
  const auto Adapter = TStreamAdapter::Create(Memory, L"cover");
  TDecodeOptions Options;
  Options.BoxWidth = Options.BoxHeight = kCoverDecodeBox;
  // Sharing the run's flag and counter puts the decoding under the same cancelling and write-off
  // as the parsing.
  Options.Cancelled = &Run.Cancel;
  Options.Progress = &Run.Progress;
  const auto Factory = CreateImagingFactory();
  auto Picture =
      std::make_shared<TDecodedPicture>(DecodeWithWic(Factory.Get(), Adapter.Get(), {}, Options));
  // Memory ends with this function, so the adapter has to let go of it first.
  Adapter->Detach();
  return Picture;
}

void RunReader(const std::shared_ptr<TMediaRun>& Run, IByteSource* Source, uint64_t Size,
               const std::wstring& FileName) {
  const HRESULT Com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    // What the watcher puts a crash or a hang on this thread down to.
    const TThreadStep Step(TForeignKind::fkCard, kMediaFactsName, FileName);
    TMediaOptions Options;
    Options.Cancel = &Run->Cancel;
    const TReadAt ReadAt = [&](uint64_t Offset, void* Buffer, size_t Count) -> size_t {
      // The lock spans both the test and the read, so Abandon cannot return while the source is in
      // use.
      std::lock_guard<std::mutex> Guard(Run->SourceLock);
      if (Run->Abandoned) return 0;
      const size_t Got = Source->ReadAt(Offset, Buffer, Count);
      // The extra 1 makes a read that returned no bytes count as progress too.
      Run->Progress += Got + 1;
      return Got;
    };
    try {
      // MediaInfoLib is C++ that reads other people's bytes: a fault inside it becomes an
      // error of this card.
      ProtectedCall([&] { Run->Media = ReadMediaFacts(Size, ReadAt, Options); });
    } catch (const Exception& E) {
      Run->Problem = L"Reading stopped: " + E.Message();
    } catch (const std::exception&) {
      Run->Problem = L"Reading stopped: MediaInfoLib failed.";
    }
    // If the parse threw, Media was never assigned and its cover is empty, so a cover error cannot
    // overwrite the parse error. A cover that fails to decode leaves the facts intact.
    if (!Run->Media.Cover.empty() && !Run->Cancel) {
      try {
        Run->Cover = DecodeCover(Run->Media.Cover, *Run);
      } catch (const Exception& E) {
        Run->Problem = L"The cover cannot be shown: " + E.Message();
      }
    }
  }
  // Only a successful CoInitializeEx may be balanced. The block above has ended by now, so what it
  // held is released while COM is still up.
  if (SUCCEEDED(Com)) CoUninitialize();
  // This must stay the last step: once Finished is visible, the waiter reads the results without a
  // lock.
  std::lock_guard<std::mutex> Guard(Run->Lock);
  Run->Finished = true;
  Run->Changed.notify_all();
}

// The reader reads the source no more; waits for a read in progress (a parse that hangs
// holds none).
void Abandon(TMediaRun& Run) {
  // Cancel is set before waiting for the lock, so the reader can already start to stop.
  Run.Cancel = true;
  std::lock_guard<std::mutex> Guard(Run.SourceLock);
  Run.Abandoned = true;
}

// Waits for the reader; true when it finished, false when cancelled or written off (the
// source is then never read again).
bool AwaitReader(TMediaRun& Run, const std::atomic<bool>& Cancel, bool& WrittenOff) {
  std::unique_lock<std::mutex> Guard(Run.Lock);
  uint64_t Seen = Run.Progress.load();
  auto Since = std::chrono::steady_clock::now();
  while (!Run.Finished) {
    // The timeout is needed because neither the caller's Cancel nor Progress signals Changed; both
    // are polled about every 50 ms.
    Run.Changed.wait_for(Guard, std::chrono::milliseconds(50));
    if (Run.Finished) break;
    const uint64_t Now = Run.Progress.load();
    if (Now != Seen) {
      Seen = Now;
      Since = std::chrono::steady_clock::now();
    }
    // The time counts from the last progress seen, not from the start, so a slow file that keeps
    // delivering is not written off.
    WrittenOff =
        std::chrono::steady_clock::now() - Since >= std::chrono::milliseconds(kMediaWriteOffMs);
    if (Cancel || WrittenOff) {
      // Abandon may have to wait for a slow read. Letting go of Lock first means the two locks are
      // never held together.
      Guard.unlock();
      Abandon(Run);
      return false;
    }
  }
  return true;
}

}  // namespace

// The leading bytes alone decide; the third argument is ignored.
bool ClaimsMedia(const uint8_t* Head, size_t Size, uint64_t) { return SniffMedia(Head, Size); }

void FillMediaFacts(const TMediaFacts& Media, TFacts& Facts) {
  Facts.Kind = KindOf(Media);
  // An unknown format ends here with a kind and one problem, whereas a truncated file or a spent
  // budget still gets the rows that were found.
  if (!Media.Recognised) {
    Facts.Problems.push_back(L"MediaInfoLib does not know this file's format.");
    return;
  }
  if (Media.Truncated) Facts.Problems.push_back(L"The file ends before its own structure does.");
  if (Media.BudgetSpent)
    Facts.Problems.push_back(L"Reading stopped after " + FormatBytes(Media.BytesRead) +
                             L"; the facts may be incomplete.");
  Facts.Add(L"", L"Format", WithDetail(Media.Container, Media.ContainerProfile));
  Facts.Add(L"", L"Duration", DurationText(Media.DurationMs));
  Facts.Add(L"", L"Size", SizeText(Media.FileSize));
  Facts.Add(L"", L"Overall bit rate", BitRateText(Media.OverallBitRate));
  for (size_t n = 0; n < Media.Video.size(); ++n)
    AddVideo(Media.Video[n], SectionName(L"Video", n, Media.Video.size()), Facts);
  for (size_t n = 0; n < Media.Audio.size(); ++n)
    AddAudio(Media.Audio[n], SectionName(L"Audio", n, Media.Audio.size()), Facts);
  for (size_t n = 0; n < Media.Subtitles.size(); ++n)
    AddSubtitle(Media.Subtitles[n], SectionName(L"Subtitles", n, Media.Subtitles.size()), Facts);
  AddTags(Media.Tags, Facts);
  // The start time serves as the row's label and the chapter's name as its value.
  for (const TChapter& Chapter : Media.Chapters)
    Facts.Section(L"Chapters").Rows.push_back({DurationText(Chapter.StartMs), Chapter.Name});
}

void ReadMediaCard(IByteSource& File, const std::wstring& FileName, TFactsCard& Card,
                   const std::atomic<bool>& Cancel) {
  auto Run = std::make_shared<TMediaRun>();
  IByteSource* Source = &File;
  // Taken on the caller's thread, so the reader touches the source only through the guarded
  // ReadAt.
  const uint64_t Size = File.Size();
  // The lambda copies the shared_ptr and the name but holds the source as a bare pointer, which is
  // valid only until this function returns.
  StartThread([Run, Source, Size, FileName] { RunReader(Run, Source, Size, FileName); });
  bool WrittenOff = false;
  if (!AwaitReader(*Run, Cancel, WrittenOff)) {
    // Run->Media must not be read here, as the reader may still be writing it; hence the fixed
    // kind. After a plain cancel the card is left untouched.
    if (WrittenOff) {
      Card.Facts.Kind = L"Audio or video file";
      Card.Facts.Problems.push_back(L"Reading stopped: it made no progress for " +
                                    std::to_wstring(kMediaWriteOffMs / 1000) + L" seconds.");
    }
    return;
  }
  FillMediaFacts(Run->Media, Card.Facts);
  if (!Run->Problem.empty()) Card.Facts.Problems.push_back(Run->Problem);
  if (Run->Cover && Run->Cover->Width > 0) {
    Card.Facts.Add(L"", L"Cover",
                   WithDetail(std::to_wstring(Run->Cover->Width) + L" \u00D7 " +
                                  std::to_wstring(Run->Cover->Height),
                              Run->Media.CoverMime));
    // The drawing shares the picture, which therefore outlives the run.
    Card.Drawing = std::make_shared<TCoverDrawing>(Run->Cover);
  }
}

}  // namespace glint
