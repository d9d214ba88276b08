#include "picture/PictureLoader.h"

#include <objbase.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "picture/PictureFile.h"
#include "picture/WicDecoder.h"
#include "platform/FaultGuard.h"
#include "platform/FileSystem.h"

namespace glint {

using Microsoft::WRL::ComPtr;

// What the decoding threads share with the loader; it outlives the loader while a thread
// still runs.
struct TPictureLoader::TShared {
  std::atomic<uint64_t> BytesRead{0};
  std::atomic<int> Finished{0};
  std::atomic<int> Cancelled{0};

  // One decode at a time does the heavy work: decodes side by side would share the processor
  // and each hold a picture, so that a walk through photos took many decodes and hundreds of
  // megabytes. A cancelled JPEG gives the slot up within a batch of rows; a WIC codec cannot
  // be stopped inside a call (Wine's decode the whole picture in one), so a holder that takes
  // longer than kWriteOffMs counts as hung and no longer holds the others up.
  static constexpr ULONGLONG kWriteOffMs = 3000;
  std::mutex SlotLock;
  std::condition_variable SlotFree;
  uint64_t SlotHolder = 0;
  ULONGLONG SlotSince = 0;

  // False when the job was cancelled while it waited: it ends without decoding.
  bool AcquireSlot(uint64_t id, const std::atomic<bool>& cancelled) {
    std::unique_lock<std::mutex> guard(SlotLock);
    while (SlotHolder != 0 && GetTickCount64() - SlotSince < kWriteOffMs) {
      if (cancelled) return false;
      SlotFree.wait_for(guard, std::chrono::milliseconds(20));
    }
    if (cancelled) return false;
    SlotHolder = id;
    SlotSince = GetTickCount64();
    return true;
  }
  void ReleaseSlot(uint64_t id) {
    std::lock_guard<std::mutex> guard(SlotLock);
    if (SlotHolder != id) return;
    SlotHolder = 0;
    SlotFree.notify_all();
  }
  // Holds the slot for its lifetime; raises EDecodeCancelled when cancelled while it waits.
  struct TSlot {
    TShared& Shared;
    uint64_t Id;
    TSlot(TShared& shared, uint64_t id, const std::atomic<bool>& cancelled)
        : Shared(shared), Id(id) {
      if (!Shared.AcquireSlot(id, cancelled)) throw EDecodeCancelled(L"The decode was cancelled");
    }
    ~TSlot() { Shared.ReleaseSlot(Id); }
    TSlot(const TSlot&) = delete;
    TSlot& operator=(const TSlot&) = delete;
  };
};

namespace {

// A request as its decoding thread sees it.
struct TJob {
  TWorker<TPictureLoader::TAnswer>::TJob& Work;
  uint64_t Id = 0;
  std::wstring FileName;
  TDecodeOptions Options;
  bool Preview = true;
  const std::atomic<bool>& Cancelled;
  std::shared_ptr<TPictureLoader::TShared> Shared;

  void Post(bool preview, std::optional<TDecodedPicture> picture) {
    Work.Post({preview, std::move(picture)}, !preview);
  }
};

// Whether a decoder takes the file is told from its first bytes, before the slot: a file
// that none takes never waits for the picture decoding before it. The thumbnail and the
// picture are decoded in the slot, each for the box and within the budget, and both stop
// for a cancel. The file is closed before the answer goes.
void RunJob(TJob& job) {
  // WIC is free-threaded: the multithreaded apartment suits a thread without windows.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::optional<TDecodedPicture> picture;
  bool answer = true;
  try {
    if (job.Cancelled) throw EDecodeCancelled(L"The decode was cancelled");
    TPictureFile file(job.FileName, &job.Shared->BytesRead);
    // WIC's factory only once it is needed: a JPEG's thumbnail comes first without it.
    ComPtr<IWICImagingFactory> factory;
    auto wic = [&factory] {
      if (!factory) factory = CreateImagingFactory();
      return factory.Get();
    };
    if (file.IsJpeg() || file.Decodable(wic())) {
      TPictureLoader::TShared::TSlot slot(*job.Shared, job.Id, job.Cancelled);
      if (job.Preview) {
        std::optional<TDecodedPicture> preview;
        try {
          preview = file.Thumbnail(job.Options);
        } catch (const EDecodeCancelled&) {
          throw;
        } catch (const Exception&) {
          // No preview; the decode below tells whether the file can be shown.
        }
        if (preview && !job.Cancelled) job.Post(true, std::move(*preview));
      }
      picture = file.Decode(wic(), job.Options);
    }
    ++job.Shared->Finished;
  } catch (const EDecodeCancelled&) {
    ++job.Shared->Cancelled;
    answer = false;
  } catch (...) {
    // Unreadable, undecodable, too large, or a codec that faulted: all the same to the user.
    picture.reset();
    ++job.Shared->Finished;
  }
  if (answer && !job.Cancelled) job.Post(false, std::move(picture));
  if (SUCCEEDED(com)) CoUninitialize();
}

void JobThread(TJob& job) {
  job.Options.Cancelled = &job.Cancelled;
  job.Options.BytesRead = &job.Shared->BytesRead;
  TJob* run = &job;
  // Each call into a codec is guarded on its own, so that our cleanup (the file above all)
  // runs after a fault like after any error. This guard is only the last resort for a fault
  // elsewhere (a codec's Release, say): it ends this decode, skipping what cleanup lay
  // between, rather than the process.
  try {
    GuardedCall([run] { RunJob(*run); });
  } catch (const Exception&) {
    run->Shared->ReleaseSlot(run->Id);
    if (!run->Cancelled) run->Post(false, std::nullopt);
  }
}

}  // namespace

TPictureLoader::TPictureLoader() : FShared(std::make_shared<TShared>()) {
  FWorker.OnAnswer = [this](TAnswer& answer) { Deliver(answer); };
}

TPictureLoader::~TPictureLoader() = default;

uint64_t TPictureLoader::BytesRead() const { return FShared->BytesRead.load(); }
int TPictureLoader::DecodesFinished() const { return FShared->Finished.load(); }
int TPictureLoader::DecodesCancelled() const { return FShared->Cancelled.load(); }

std::optional<TPictureLoader::TFileState> TPictureLoader::FileState(const std::wstring& fileName) {
  TFileHandle file(CreateFileW(fileName.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION about{};
  if (!file || !GetFileInformationByHandle(file.Get(), &about) ||
      (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  TFileState state;
  state.FileName = fileName;
  CharUpperBuffW(state.FileName.data(), static_cast<DWORD>(state.FileName.size()));
  state.Volume = about.dwVolumeSerialNumber;
  state.Index = JoinHalves(about.nFileIndexHigh, about.nFileIndexLow);
  state.Size = JoinHalves(about.nFileSizeHigh, about.nFileSizeLow);
  state.WriteTime =
      JoinHalves(about.ftLastWriteTime.dwHighDateTime, about.ftLastWriteTime.dwLowDateTime);
  FILE_BASIC_INFO basic{};
  // Where the file system keeps no change time, the rest must do.
  if (GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic))
    state.ChangeTime = static_cast<uint64_t>(basic.ChangeTime.QuadPart);
  return state;
}

std::unique_ptr<TWICImage> TPictureLoader::Load(const std::wstring& fileName, int boxWidth,
                                                int boxHeight, bool preview) {
  Cancel();
  const std::optional<TFileState> state = FileState(fileName);
  if (state)
    if (std::unique_ptr<TWICImage> kept = Kept(*state, boxWidth, boxHeight)) return kept;
  TDecodeOptions options;
  options.BoxWidth = boxWidth;
  options.BoxHeight = boxHeight;
  options.CreateDecoder = FDecoderFactory;
  options.BatchDone = FBatchWatcher;
  options.Context = FBatchContext;
  FWorker.Start([fileName, options, preview, shared = FShared](TWorker<TAnswer>::TJob& work) {
    TJob job{work, work.Id(), fileName, options, preview, work.CancelFlag(), shared};
    JobThread(job);
  });
  ++FDecodesStarted;
  FCurrentState = state;
  FCurrentFile = fileName;
  return nullptr;
}

// The copy kept at exactly the size the picture takes in the box goes on screen as it is;
// else the smallest larger one, scaled down once at the paint, which still beats a decode.
std::unique_ptr<TWICImage> TPictureLoader::Kept(const TFileState& file, int boxWidth,
                                                int boxHeight) {
  auto best = FCache.end();
  for (auto entry = FCache.begin(); entry != FCache.end(); ++entry) {
    if (!(entry->File == file)) continue;
    const TPictureSize drawn = FitPictureSize(boxWidth, boxHeight, entry->Width, entry->Height);
    if (drawn == entry->Kept) {
      best = entry;
      break;
    }
    if (entry->Kept.Width >= drawn.Width && entry->Kept.Height >= drawn.Height &&
        (best == FCache.end() || entry->Bytes < best->Bytes))
      best = entry;
  }
  if (best == FCache.end()) return nullptr;
  FCache.splice(FCache.begin(), FCache, best);
  return MakeImage(*FCache.front().Picture, false);
}

std::unique_ptr<TWICImage> TPictureLoader::MakeImage(TDecodedPicture decoded, bool preview) {
  auto image = std::make_unique<TWICImage>();
  image->Assign(std::move(decoded), preview);
  return image;
}

void TPictureLoader::Keep(const TFileState& file, const TDecodedPicture& picture) {
  const size_t bytes = picture.Pixels.Data.size() * sizeof(uint32_t);
  if (bytes == 0 || bytes > kCacheBytes) return;
  const TPictureSize kept{picture.Pixels.Width, picture.Pixels.Height};
  std::erase_if(FCache, [&](const TEntry& e) {
    // An older state of the same file, or the same file at the same size.
    if (e.File.FileName != file.FileName || (e.File == file && !(e.Kept == kept))) return false;
    FCacheBytes -= e.Bytes;
    return true;
  });
  FCache.push_front({file, picture.Width, picture.Height, kept,
                     std::make_shared<const TDecodedPicture>(picture), bytes});
  FCacheBytes += bytes;
  while (FCacheBytes > kCacheBytes) {
    FCacheBytes -= FCache.back().Bytes;
    FCache.pop_back();
  }
}

// Answers of cancelled requests never come here; the rest go to OnPicture in their order.
void TPictureLoader::Deliver(TAnswer& answer) {
  const std::wstring file = FCurrentFile;
  std::unique_ptr<TWICImage> image;
  if (answer.Picture) {
    if (!answer.Preview && FCurrentState) Keep(*FCurrentState, *answer.Picture);
    image = MakeImage(std::move(*answer.Picture), answer.Preview);
  }
  if (OnPicture) OnPicture(file, std::move(image));
}

}  // namespace glint
