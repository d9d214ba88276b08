#include "views/ArchiveLister.h"

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "platform/Thread.h"
#include "watch/ForeignCall.h"

namespace glint {

struct TPendingRows {
  std::mutex Lock;
  std::vector<TArchiveEntry> Rows;
  TArchiveListing SoFar;
  bool Posted = false;  // a batch is on its way that will take them
};

namespace {

// The name under which the watcher sees the listing.
constexpr wchar_t kArchiveReaderName[] = L"libarchive";

struct TListJob {
  TListJob(TWorker<TListBatch>::TJob work, std::wstring fileName,
           std::shared_ptr<TArchiveLister::TCounts> counts)
      : Work(std::move(work)), FileName(std::move(fileName)), Counts(std::move(counts)) {}

  TWorker<TListBatch>::TJob Work;
  const std::wstring FileName;
  std::shared_ptr<TArchiveLister::TCounts> Counts;
  std::shared_ptr<TPendingRows> Pending = std::make_shared<TPendingRows>();
  // What the reader looks at between entries and reads: the worker's cancel, or a write-off.
  std::atomic<bool> Stop{false};
  // The final answer went, from the listing or from its write-off: no second one follows.
  std::atomic<bool> Answered{false};
  // Bytes and entries read; a batch that waits for the loop counts as progress too.
  std::atomic<uint64_t> Progress{0};
  std::atomic<bool> Posting{false};
  std::mutex Lock;
  std::condition_variable Wake;
  bool Running = true;  // under Lock

  void Answer(TListBatch batch) {
    batch.Pending = Pending;
    if (!Answered.exchange(true)) Work.Post(std::move(batch), true);
  }
};

// The reads, counted as the listing's progress and its cost.
class TCountingStream final : public TStream {
 public:
  TCountingStream(TStream& inner, TListJob& job) : FInner(inner), FJob(job) {}
  size_t Read(void* buffer, size_t count) override {
    const size_t got = FInner.Read(buffer, count);
    FJob.Progress += got + 1;
    FJob.Counts->BytesRead += got;
    return got;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    ++FJob.Progress;
    return FInner.Seek(offset, origin);
  }
  int64_t Size() override { return FInner.Size(); }

 private:
  TStream& FInner;
  TListJob& FJob;
};

// Passes the worker's cancel on to the reader, and writes off a listing that shows no
// progress: libarchive cannot be stopped inside a call, so its answer is given for it.
void WatchListing(const std::shared_ptr<TListJob>& job) {
  std::unique_lock<std::mutex> guard(job->Lock);
  uint64_t seen = job->Progress;
  ULONGLONG since = GetTickCount64();
  while (job->Running) {
    job->Wake.wait_for(guard, std::chrono::milliseconds(20));
    if (!job->Running) return;
    if (job->Work.Cancelled()) {
      job->Stop = true;
      return;
    }
    const uint64_t now = job->Progress;
    if (now != seen || job->Posting) {
      seen = now;
      since = GetTickCount64();
    } else if (GetTickCount64() - since >= TArchiveLister::kWriteOffMs) {
      job->Stop = true;
      guard.unlock();
      TListBatch batch;
      batch.Final = true;
      batch.Failure = L"The archive reader stopped responding; the listing was given up.";
      job->Answer(std::move(batch));
      return;
    }
  }
}

void ListFile(TListJob& job) {
  TListBatch last;
  last.Final = true;
  try {
    TFileStream file(job.FileName, GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    TCountingStream counted(file, job);
    TArchiveReader reader(counted);
    TListOptions options;
    options.RowCap = TArchiveLister::kRowCap;
    options.Cancel = &job.Stop;
    // What the watcher puts a crash or a hang on this thread down to.
    const TThreadStep step(TForeignKind::fkArchive, kArchiveReaderName, job.FileName);
    last.Listing = reader.List(
        [&job](std::vector<TArchiveEntry>& rows, const TArchiveListing& soFar) {
          job.Counts->Entries += rows.size();
          job.Progress += rows.size();
          if (job.Stop) return;
          TPendingRows& pending = *job.Pending;
          {
            std::lock_guard<std::mutex> guard(pending.Lock);
            if (pending.Rows.empty())
              pending.Rows = std::move(rows);
            else
              std::move(rows.begin(), rows.end(), std::back_inserter(pending.Rows));
            pending.SoFar = soFar;
            if (pending.Posted) return;
            pending.Posted = true;
          }
          TListBatch batch;
          batch.Pending = job.Pending;
          // Waits at most while the batch before is being handled.
          job.Posting = true;
          job.Work.Post(std::move(batch));
          job.Posting = false;
        },
        options);
  } catch (const Exception& e) {
    last.Failure = e.Message();
  }
  if (job.Work.Cancelled() || last.Listing.Cancelled) {
    ++job.Counts->Cancelled;
    return;
  }
  job.Answer(std::move(last));
}

}  // namespace

TArchiveLister::TArchiveLister() : FCounts(std::make_shared<TCounts>()) {
  FWorker.OnAnswer = [this](TListBatch& batch) {
    if (batch.Pending) {
      TPendingRows& pending = *batch.Pending;
      std::lock_guard<std::mutex> guard(pending.Lock);
      batch.Rows = std::move(pending.Rows);
      pending.Rows.clear();
      if (!batch.Final) batch.Listing = pending.SoFar;
      pending.Posted = false;
    }
    if (OnBatch) OnBatch(batch);
  };
}

TArchiveLister::~TArchiveLister() = default;

void TArchiveLister::List(const std::wstring& fileName) {
  FWorker.Start([fileName, counts = FCounts](TWorker<TListBatch>::TJob& work) {
    auto job = std::make_shared<TListJob>(work, fileName, counts);
    StartThread([job] { WatchListing(job); });
    struct TEnd {
      TListJob& Job;
      ~TEnd() {
        {
          std::lock_guard<std::mutex> guard(Job.Lock);
          Job.Running = false;
        }
        Job.Wake.notify_all();
      }
    } end{*job};
    ListFile(*job);
  });
}

}  // namespace glint
