#pragma once
// Lists an archive beside the user-interface thread: its rows come back in batches, one per
// pass of the message loop, while the listing goes on; a newer request, or Cancel, stops it
// at once (the asking thread never waits for it). libarchive runs on the listing thread
// under the watcher's mark; a listing that shows no progress for kWriteOffMs is taken for
// hung and answered as such, so that the view does not wait for it for ever.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"
#include "platform/gui/Worker.h"

namespace glint {

// Rows read and not yet taken by the receiving thread: the listing never waits for the
// screen, and the screen takes all that came at each pass.
struct TPendingRows;

struct TListBatch {
  std::vector<TArchiveEntry> Rows;
  TArchiveListing Listing;  // so far
  bool Final = false;
  // Why the listing ended without an answer from the archive itself: it could not be
  // opened, the reader faulted or stopped responding.
  std::wstring Failure;
  // Where the rows wait until the receiving thread takes them (as the batch is handed in).
  std::shared_ptr<TPendingRows> Pending;
};

class TArchiveLister {
 public:
  static constexpr ULONGLONG kWriteOffMs = 3000;
  static constexpr uint64_t kRowCap = 1'000'000;

  using TOnBatch = std::function<void(TListBatch& Batch)>;

  // On the thread that will receive the batches.
  TArchiveLister();
  ~TArchiveLister();
  TArchiveLister(const TArchiveLister&) = delete;
  TArchiveLister& operator=(const TArchiveLister&) = delete;

  // Cancels the listing before and lists FileName.
  void List(const std::wstring& FileName);
  void Cancel() { FWorker.Cancel(); }
  bool Busy() const { return FWorker.Busy(); }

  // What every listing so far cost: bytes read, entries read, listings that stopped early
  // for a cancel.
  uint64_t BytesRead() const { return FCounts->BytesRead; }
  uint64_t EntriesRead() const { return FCounts->Entries; }
  uint64_t ListingsCancelled() const { return FCounts->Cancelled; }

  TOnBatch OnBatch;

  struct TCounts {
    std::atomic<uint64_t> BytesRead{0};
    std::atomic<uint64_t> Entries{0};
    std::atomic<uint64_t> Cancelled{0};
  };

 private:
  TWorker<TListBatch> FWorker;
  std::shared_ptr<TCounts> FCounts;
};

}  // namespace glint
