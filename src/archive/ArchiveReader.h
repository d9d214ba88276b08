#pragma once
// Lists what an archive holds, through libarchive, over a stream of ours (a file handle
// opened for others to read, write and delete meanwhile, or memory): never by path, never
// extracting. Rows come in batches while the listing goes on; entry data is skipped, never
// read, and a zip is listed from its central directory. Runs on the caller's thread (the
// viewer's worker), every call into libarchive under the fault guard; cancellable between
// entries and between reads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Stream.h"

struct archive;

namespace glint {

struct TArchiveEntry {
  std::wstring Path;    // as the archive names it, escaped for display (DisplayName)
  int64_t Size = -1;    // -1: not known; absurd claims are kept as they are
  int64_t Packed = -1;  // -1: not known (libarchive does not tell it for an entry)
  bool HasTime = false;
  int64_t Modified = 0;  // seconds since 1970-01-01 UTC, may be negative
  bool Folder = false;
  bool Encrypted = false;
  bool Link = false;
  std::wstring LinkTarget;  // escaped, for a symbolic or hard link
};

struct TArchiveListing {
  std::wstring Format;        // short: "zip", "7z", "rar", "rar5", "tar.gz", "iso", "cab", ...
  std::wstring FormatDetail;  // libarchive's own name: "ZIP 2.0 (deflation)", ...
  uint64_t Files = 0;
  uint64_t Folders = 0;    // distinct folders, named or implied by the paths
  uint64_t TotalSize = 0;  // of the files whose size is known, saturating
  uint64_t Packed = 0;     // the archive's own size
  uint64_t Rows = 0;
  bool Capped = false;  // the row cap stopped the listing
  bool Cancelled = false;
  bool Broken = false;       // truncated or corrupt: Problem says where
  bool NamesHidden = false;  // encrypted headers: the format hides the names
  bool Encrypted = false;    // some entry is encrypted
  std::wstring Problem;      // "Broken after 12 entries: Truncated input file"
};

// "zip: 412 files in 37 folders, 1.2 GB, packed 380 MB", with what stopped it.
std::wstring SummaryText(const TArchiveListing& listing);

struct TListOptions {
  uint64_t RowCap = 1'000'000;
  // Rows are handed over at least this often (the first batch comes sooner).
  size_t BatchRows = 1000;
  // Set by another thread to stop; read between entries and between reads.
  const std::atomic<bool>* Cancel = nullptr;
};

class TArchiveReader {
 public:
  // Rows, in archive order. The listing so far comes with each batch (its counts grow).
  using TOnRows =
      std::function<void(std::vector<TArchiveEntry>& Rows, const TArchiveListing& SoFar)>;

  // Source is read from its start; it must outlive the reader.
  explicit TArchiveReader(TStream& Source);

  // Lists the archive. Raises EExternal when libarchive faults; everything the archive
  // itself does wrong is in the listing.
  TArchiveListing List(const TOnRows& OnRows, const TListOptions& Options = {});

  // Bytes read through the source so far.
  uint64_t BytesRead() const { return FBytesRead; }

 private:
  TArchiveListing ListWith(int (*Support)(struct archive*), const TOnRows& OnRows,
                           const TListOptions& Options);

  TStream& FSource;
  uint64_t FBytesRead = 0;
};

enum class TArchiveKind { akNone, akArchive, akCompressedStream };

// Whether a file's first bytes (64 KB is plenty; an ISO wants 36 KB) look like an archive,
// a single compressed stream (.gz, .xz, .bz2, .zst, .lz4, .Z, .lzma, .lz) or neither, by
// signature, as libarchive bids on them. A tar.gz is an archive.
TArchiveKind SniffArchive(const void* Bytes, size_t Count);

}  // namespace glint
