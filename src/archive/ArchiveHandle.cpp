/*
 * Lets libarchive read from a source object through callbacks, and owns the libarchive reader
 * itself. Open registers the feed with its read, seek and skip functions, and libarchive then
 * calls these as it needs data. Each of them looks at the cancel flag first and catches the
 * source's exceptions, which must not unwind through libarchive's C code; Read and Seek keep the
 * message in FFailure and return ARCHIVE_FATAL. The remaining functions choose the decompression
 * filters and map a filter code to a file name suffix.
 */
#include "archive/ArchiveHandle.h"

#include <algorithm>
#include <cerrno>

#include "platform/Exceptions.h"
#include "platform/TextConv.h"

namespace glint::archive_detail {

// The callbacks must be in place before archive_read_open1, which already reads through them. The
// feed and its source must outlive the reader's use of them, as libarchive holds only the plain
// pointer.
int TSourceFeed::Open(struct archive* a) {
  archive_read_set_callback_data(a, this);
  archive_read_set_read_callback(a, &Read);
  archive_read_set_seek_callback(a, &Seek);
  archive_read_set_skip_callback(a, &Skip);
  return archive_read_open1(a);
}

bool TSourceFeed::StopHere(struct archive* a) {
  // A feed with a null FCancel cannot be cancelled.
  if (!FCancel || !FCancel->load(std::memory_order_relaxed)) return false;
  FCancelled = true;
  archive_set_error(a, EINTR, "Cancelled");
  return true;
}

la_ssize_t TSourceFeed::Read(struct archive* a, void* self, const void** buffer) {
  auto& feed = *static_cast<TSourceFeed*>(self);
  if (feed.StopHere(a)) return ARCHIVE_FATAL;
  try {
    const size_t want = std::min(feed.FNextRead, feed.FBuffer.size());
    const size_t got = feed.FSource.Read(feed.FBuffer.data(), want);
    // Each successful read allows the next to be four times as large, up to the buffer: 4096
    // bytes, then 16384. Seek and Skip set the size back to kReadAfterSeek, so a short look after
    // a jump does not cost a full buffer.
    feed.FNextRead = std::min(want * 4, feed.FBuffer.size());
    feed.FBytesRead += got;
    *buffer = feed.FBuffer.data();
    // A count of 0 tells libarchive that the data has ended.
    return static_cast<la_ssize_t>(got);
  } catch (const Exception& e) {
    feed.FFailure = e.Message();
  } catch (...) {
    feed.FFailure = L"The file could not be read.";
  }
  archive_set_error(a, EIO, "Read error");
  return ARCHIVE_FATAL;
}

la_int64_t TSourceFeed::Seek(struct archive* a, void* self, la_int64_t offset, int whence) {
  auto& feed = *static_cast<TSourceFeed*>(self);
  if (feed.StopHere(a)) return ARCHIVE_FATAL;
  const TSeekOrigin origin = whence == SEEK_END   ? TSeekOrigin::soEnd
                             : whence == SEEK_CUR ? TSeekOrigin::soCurrent
                                                  : TSeekOrigin::soBeginning;
  feed.FNextRead = kReadAfterSeek;
  try {
    return feed.FSource.Seek(offset, origin);
  } catch (const Exception& e) {
    feed.FFailure = e.Message();
  } catch (...) {
    feed.FFailure = L"The file could not be read.";
  }
  archive_set_error(a, EIO, "Seek error");
  return ARCHIVE_FATAL;
}

// Skipping is seeking: entry data is passed over, never read.
la_int64_t TSourceFeed::Skip(struct archive* a, void* self, la_int64_t request) {
  auto& feed = *static_cast<TSourceFeed*>(self);
  // After a cancel, 0 makes libarchive go on by reading, and Read then stops it with
  // ARCHIVE_FATAL.
  if (feed.StopHere(a) || request <= 0) return 0;
  try {
    const int64_t at = feed.FSource.Position();
    const int64_t size = feed.FSource.Size();
    // Never steps past the end: at 900 of 1000 a request for 500 moves 100. Comparing with the
    // remainder also avoids a sum that could overflow.
    const int64_t step = at >= size ? 0 : (request < size - at ? request : size - at);
    feed.FSource.Seek(step, TSeekOrigin::soCurrent);
    feed.FNextRead = kReadAfterSeek;
    return step;
  } catch (...) {
    // Reading over it instead is libarchive's own fallback.
    return 0;
  }
}

TArchiveHandle::TArchiveHandle() {
  FArchive = Call([] { return archive_read_new(); });
  if (!FArchive) throw Exception(L"Out of memory while opening the archive.");
}

TArchiveHandle::~TArchiveHandle() {
  // A reader marked as faulted is not freed, so libarchive is not entered again with it.
  if (!FArchive || FFaulted) return;
  try {
    struct archive* a = FArchive;
    Guarded([a] { archive_read_free(a); });
  } catch (...) {
    // A fault while freeing leaves nothing more to do.
  }
}

std::wstring TArchiveHandle::ErrorText() {
  struct archive* a = FArchive;
  const char* text = Call([a] { return archive_error_string(a); });
  return text ? Utf8ToUtf16(text) : L"The archive could not be read";
}

int SupportFilters(struct archive* a) {
  // Each of these has its library linked in; libarchive's other filters would start an
  // outside program to decompress.
  int r = ARCHIVE_OK;
  // ARCHIVE_WARN still counts as success. A lower code makes the whole result ARCHIVE_FATAL, but
  // the loop goes on to register the other filters.
  for (auto* support : {&archive_read_support_filter_gzip, &archive_read_support_filter_bzip2,
                        &archive_read_support_filter_xz, &archive_read_support_filter_lzma,
                        &archive_read_support_filter_lzip, &archive_read_support_filter_zstd,
                        &archive_read_support_filter_lz4, &archive_read_support_filter_compress})
    if (support(a) < ARCHIVE_WARN) r = ARCHIVE_FATAL;
  return r;
}

// An empty suffix means that the code is none of the filters SupportFilters turns on, such as
// ARCHIVE_FILTER_NONE.
const wchar_t* FilterSuffix(int code) {
  switch (code) {
    case ARCHIVE_FILTER_GZIP:
      return L"gz";
    case ARCHIVE_FILTER_BZIP2:
      return L"bz2";
    case ARCHIVE_FILTER_XZ:
      return L"xz";
    case ARCHIVE_FILTER_LZMA:
      return L"lzma";
    case ARCHIVE_FILTER_LZIP:
      return L"lz";
    case ARCHIVE_FILTER_ZSTD:
      return L"zst";
    case ARCHIVE_FILTER_LZ4:
      return L"lz4";
    case ARCHIVE_FILTER_COMPRESS:
      return L"Z";
    default:
      return L"";
  }
}

}  // namespace glint::archive_detail
