#include "picture/PictureLoader.h"

#include <objbase.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "picture/PictureFile.h"
#include "picture/WicDecoder.h"
#include "platform/FaultGuard.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"
#include "watch/ForeignCall.h"
#include "watch/SetAside.h"

namespace glint {

using Microsoft::WRL::ComPtr;

// What the decoding threads share with the loader; it outlives the loader while a thread
// still runs.
struct TPictureLoader::TShared {
  std::atomic<uint64_t> BytesRead{0};
  std::atomic<int> Started{0};
  std::atomic<int> Finished{0};
  std::atomic<int> Cancelled{0};

  // One decode at a time does the heavy work: decodes side by side would share the processor
  // and each hold a picture, so that a walk through photos took many decodes and hundreds of
  // megabytes. A cancelled JPEG gives the slot up within a batch of rows; a WIC codec cannot
  // be stopped inside a call (Wine's decode the whole picture in one), so a holder that takes
  // longer than kWriteOffMs counts as hung and no longer holds the others up; one that shows
  // no progress for as long is answered "cannot be decoded" (WatchDecode).
  static constexpr ULONGLONG kWriteOffMs = TPictureLoader::kWriteOffMs;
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

struct TPictureLoader::TJob {
  uint64_t Id = 0;
  std::wstring FileName;
  TDecodeOptions Options;
  bool Preview = true;
  // The worker's side of the job: its answers, its cancel. Set as its thread starts.
  std::optional<TWorker<TAnswer>::TJob> Work;
  bool Cancelled() const { return Work->Cancelled(); }
  std::shared_ptr<TShared> Shared;
  std::shared_ptr<TPictureCache> Cache;
  TFileQuery FileQuery = nullptr;
  // The final answer has gone, from the job or from its write-off: no second one follows.
  std::atomic<bool> Answered{false};
  // Counted up by the decode as it goes on; the watch of a hung decode reads it.
  std::atomic<uint64_t> Progress{0};
  std::mutex WatchLock;
  std::condition_variable WatchWake;
  bool Decoding = false;  // under WatchLock
};

namespace {

using TJob = TPictureLoader::TJob;

// The one final answer of a job (a later one, after a write-off, goes nowhere).
void Answer(TJob& job, std::shared_ptr<const TDecodedPicture> picture) {
  if (job.Answered.exchange(true) || job.Cancelled()) return;
  job.Work->Post({false, std::move(picture)}, true);
}

// A decode that shows no progress for the write-off time is taken for hung: a codec cannot be
// stopped inside a call, so the slot is given up and the request is answered "cannot be
// decoded" at once; the file was closed before the codec saw it (PictureFile.h).
void WatchDecode(const std::shared_ptr<TJob>& job) {
  std::unique_lock<std::mutex> guard(job->WatchLock);
  uint64_t seen = job->Progress.load();
  ULONGLONG since = GetTickCount64();
  while (job->Decoding) {
    job->WatchWake.wait_for(guard, std::chrono::milliseconds(100));
    if (!job->Decoding) return;
    const uint64_t now = job->Progress.load();
    if (now != seen) {
      seen = now;
      since = GetTickCount64();
    } else if (GetTickCount64() - since >= TPictureLoader::kWriteOffMs) {
      guard.unlock();
      job->Shared->ReleaseSlot(job->Id);
      Answer(*job, nullptr);
      return;
    }
  }
}

// Watches the decode for its lifetime.
struct TWatch {
  TJob& Job;
  explicit TWatch(const std::shared_ptr<TJob>& job) : Job(*job) {
    {
      std::lock_guard<std::mutex> guard(Job.WatchLock);
      Job.Decoding = true;
    }
    StartThread([job] { WatchDecode(job); });
  }
  ~TWatch() {
    std::lock_guard<std::mutex> guard(Job.WatchLock);
    Job.Decoding = false;
    Job.WatchWake.notify_all();
  }
  TWatch(const TWatch&) = delete;
  TWatch& operator=(const TWatch&) = delete;
};

// The codec that takes the file (TPictureFile::Claim), by the name the watcher knows it by:
// empty when WIC cannot tell, and nothing when no decoder takes it.
std::optional<std::wstring> ClaimingCodec(TPictureFile& file,
                                          const std::function<IWICImagingFactory*()>& wic) {
  const std::optional<TCodecChoice> choice = file.Claim(wic);
  if (!choice) return std::nullopt;
  return choice->Name;
}

// The thumbnail and the picture are decoded in the slot, each for the box and within the
// budget, and both stop for a cancel.
std::shared_ptr<const TDecodedPicture> Decode(const std::shared_ptr<TJob>& job, TPictureFile& file,
                                              const std::function<IWICImagingFactory*()>& wic,
                                              const std::wstring& codec) {
  TPictureLoader::TShared::TSlot slot(*job->Shared, job->Id, job->Work->CancelFlag());
  // What the watcher puts a crash on this thread down to.
  const TThreadStep step(TForeignKind::fkCodec, codec, job->FileName);
  const TWatch watch(job);
  if (job->Preview) {
    std::optional<TDecodedPicture> preview;
    try {
      preview = file.Thumbnail(job->Options);
    } catch (const EDecodeCancelled&) {
      throw;
    } catch (const Exception&) {
      // No preview; the decode below tells whether the file can be shown.
    }
    if (preview && !job->Cancelled())
      job->Work->Post({true, std::make_shared<const TDecodedPicture>(std::move(*preview))});
  }
  return std::make_shared<const TDecodedPicture>(file.Decode(wic(), job->Options));
}

// The file as it is on disk, decoded. Whether a decoder takes it is told from its first
// bytes, before the slot: a file that none takes never waits for the picture decoding before
// it. The file is closed before the answer goes.
std::shared_ptr<const TDecodedPicture> DecodeFile(const std::shared_ptr<TJob>& job,
                                                  const TPictureFileState& state) {
  // WIC is free-threaded: the multithreaded apartment suits a thread without windows.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  struct TUninitialize {
    HRESULT Com;
    ~TUninitialize() {
      if (SUCCEEDED(Com)) CoUninitialize();
    }
  } uninitialize{com};
  std::shared_ptr<const TDecodedPicture> picture;
  TPictureFile file(job->FileName, &job->Shared->BytesRead);
  // WIC's factory only once it is needed: a JPEG's thumbnail comes first without it.
  ComPtr<IWICImagingFactory> factory;
  const std::function<IWICImagingFactory*()> wic = [&factory] {
    if (!factory) factory = CreateImagingFactory();
    return factory.Get();
  };
  const std::optional<std::wstring> codec = ClaimingCodec(file, wic);
  if (codec) {
    // A codec that crashed Glintbox on such a file is not asked again: the file shows as a
    // picture that no decoder takes.
    if (StepSetAside(TForeignKind::fkCodec, *codec, job->FileName))
      throw EInvalidGraphic(L"The codec is set aside");
    ++job->Shared->Started;
    picture = Decode(job, file, wic, *codec);
    job->Cache->Keep(state, picture);
  }
  return picture;
}

// The file is queried here, beside the loop: a kept picture of it as it is on disk answers
// without a decode.
void RunJob(const std::shared_ptr<TJob>& job) {
  std::shared_ptr<const TDecodedPicture> picture;
  bool answer = true;
  try {
    if (job->Cancelled()) throw EDecodeCancelled(L"The decode was cancelled");
    const std::optional<TPictureFileState> state = job->FileQuery(job->FileName);
    if (state) picture = job->Cache->Find(*state, job->Options.BoxWidth, job->Options.BoxHeight);
    if (!picture && state) {
      if (job->Cancelled()) throw EDecodeCancelled(L"The decode was cancelled");
      picture = DecodeFile(job, *state);
      ++job->Shared->Finished;
    }
  } catch (const EDecodeCancelled&) {
    ++job->Shared->Cancelled;
    answer = false;
  } catch (...) {
    // Unreadable, undecodable, too large, or a codec that faulted: all the same to the user.
    picture.reset();
    ++job->Shared->Finished;
  }
  if (answer) Answer(*job, std::move(picture));
}

void JobThread(const std::shared_ptr<TJob>& job) {
  job->Options.Cancelled = &job->Work->CancelFlag();
  job->Options.BytesRead = &job->Shared->BytesRead;
  job->Options.Progress = &job->Progress;
  // Each call into a codec is guarded on its own, so that our cleanup (the file above all)
  // runs after a fault like after any error. This guard is only the last resort for a fault
  // elsewhere (a codec's Release, say): it ends this decode, skipping what cleanup lay
  // between, rather than the process.
  try {
    GuardedCall([&job] { RunJob(job); });
  } catch (const Exception&) {
    job->Shared->ReleaseSlot(job->Id);
    Answer(*job, nullptr);
  }
}

}  // namespace

TPictureLoader::TPictureLoader()
    : FShared(std::make_shared<TShared>()), FCache(std::make_shared<TPictureCache>()) {
  FWorker.OnAnswer = [this](TAnswer& answer) { Deliver(answer); };
}

TPictureLoader::~TPictureLoader() { Cancel(); }

uint64_t TPictureLoader::BytesRead() const { return FShared->BytesRead.load(); }
int TPictureLoader::DecodesStarted() const { return FShared->Started.load(); }
int TPictureLoader::DecodesFinished() const { return FShared->Finished.load(); }
int TPictureLoader::DecodesCancelled() const { return FShared->Cancelled.load(); }

void TPictureLoader::Load(const std::wstring& fileName, int boxWidth, int boxHeight, bool preview) {
  auto job = std::make_shared<TJob>();
  job->FileName = fileName;
  job->Options.BoxWidth = boxWidth;
  job->Options.BoxHeight = boxHeight;
  job->Options.CreateDecoder = FDecoderFactory;
  job->Options.BatchDone = FBatchWatcher;
  job->Options.Context = FBatchContext;
  job->Preview = preview;
  job->Shared = FShared;
  job->Cache = FCache;
  job->FileQuery = FFileQuery;
  FCurrentFile = fileName;
  FWorker.Start([job](TWorker<TAnswer>::TJob& work) {
    job->Id = work.Id();
    job->Work.emplace(work);
    JobThread(job);
  });
}

std::unique_ptr<TWICImage> TPictureLoader::MakeImage(std::shared_ptr<const TDecodedPicture> decoded,
                                                     bool preview) {
  auto image = std::make_unique<TWICImage>();
  image->Assign(std::move(decoded), preview);
  return image;
}

// Answers of cancelled requests never come; the rest go to OnPicture in their order.
void TPictureLoader::Deliver(TAnswer& answer) {
  const std::wstring file = FCurrentFile;
  std::unique_ptr<TWICImage> image;
  if (answer.Picture) image = MakeImage(std::move(answer.Picture), answer.Preview);
  if (OnPicture) OnPicture(file, std::move(image));
}

}  // namespace glint
