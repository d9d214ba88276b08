#pragma once
// What the listing and the stream reader share: a libarchive reader owned by one object,
// every call into it under the fault guard, and the callbacks that feed it from a TStream.
#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Stream.h"
#ifdef _WIN32
#include "platform/FaultGuard.h"
#endif

namespace glint::archive_detail {

// A fault inside libarchive becomes EExternal on Windows; the native fuzz build lets the
// sanitizers see it instead.
template <typename F>
auto Guarded(F&& call) -> decltype(call()) {
#ifdef _WIN32
  return GuardedCall(std::forward<F>(call));
#else
  return call();
#endif
}

// Feeds libarchive from a stream of ours. Nothing thrown here may cross libarchive's C
// frames: a failure becomes libarchive's error, and its text is kept.
class TSourceFeed {
 public:
  TSourceFeed(TStream& source, uint64_t& bytesRead, const std::atomic<bool>* cancel)
      : FSource(source), FBytesRead(bytesRead), FCancel(cancel), FBuffer(64u << 10) {}

  // Sets the callbacks and opens the reader; libarchive's result.
  int Open(struct archive* a);
  bool Cancelled() const { return FCancelled; }
  const std::wstring& Failure() const { return FFailure; }

 private:
  static la_ssize_t Read(struct archive* a, void* self, const void** buffer);
  static la_int64_t Seek(struct archive* a, void* self, la_int64_t offset, int whence);
  static la_int64_t Skip(struct archive* a, void* self, la_int64_t request);
  bool StopHere(struct archive* a);

  TStream& FSource;
  uint64_t& FBytesRead;
  const std::atomic<bool>* FCancel;
  std::vector<uint8_t> FBuffer;
  // A seek lands on a header (a zip entry's own, from the central directory): a small read
  // serves it, and the reads grow again while libarchive reads on. Listing a zip of 10,000
  // entries so reads its directory and 10,000 small headers, not 10,000 full buffers.
  static constexpr size_t kReadAfterSeek = 256;
  size_t FNextRead = SIZE_MAX;
  bool FCancelled = false;
  std::wstring FFailure;
};

// Owns a libarchive reader. After a fault inside libarchive its state is unknown: it is
// left alone (a leak) rather than freed into a second fault.
class TArchiveHandle {
 public:
  TArchiveHandle();
  ~TArchiveHandle();
  TArchiveHandle(const TArchiveHandle&) = delete;
  TArchiveHandle& operator=(const TArchiveHandle&) = delete;

  struct archive* Get() const {
    return FArchive;
  }

  // Runs call (calls into libarchive only) guarded; a fault marks the reader as lost.
  template <typename F>
  auto Call(F&& call) -> decltype(call()) {
    try {
      return Guarded(std::forward<F>(call));
    } catch (...) {
      FFaulted = true;
      throw;
    }
  }

  // libarchive's text for its last error ("Truncated input file (needed 512 bytes)").
  std::wstring ErrorText();

 private:
  struct archive* FArchive = nullptr;
  bool FFaulted = false;
};

// Reading through filters by signature: the libraries linked in, never an outside program.
int SupportFilters(struct archive* a);

// The short name of a filter ("gz", "xz", ...), empty for none.
const wchar_t* FilterSuffix(int code);

}  // namespace glint::archive_detail
