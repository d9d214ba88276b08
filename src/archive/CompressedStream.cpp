/*
 * Decompresses a single stream by giving libarchive its filters and the raw format, under which
 * the whole content is the data of one entry. Open must succeed before Read yields bytes; both
 * record their outcome in FResult, with Fail turning a failed libarchive call into a cancel or a
 * problem text. DecompressStream drives a TDecompressor piece by piece up to the cap and then
 * probes for one byte more.
 */
#include "archive/CompressedStream.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "archive/ArchiveHandle.h"
#include "archive/DisplayName.h"
#include "platform/TextConv.h"

namespace glint {

using namespace archive_detail;

namespace {

// "app.log.gz" -> "app.log"; a name without an extension stays as it is.
std::wstring WithoutExtension(const std::wstring& name) {
  const size_t slash = name.find_last_of(L"\\/");
  const std::wstring base = slash == std::wstring::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind(L'.');
  // A dot in front is part of the name, so ".gz" stays whole instead of becoming empty. The folder
  // is cut off first, so a dot in a folder's name is not taken for the extension.
  return dot == std::wstring::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace

struct TDecompressor::TState {
  TState(TStream& source, uint64_t& bytesRead, const std::atomic<bool>* cancel)
      : Feed(source, bytesRead, cancel) {}
  // Must stay ahead of Handle: members are destroyed in reverse order, so the reader goes before
  // the feed it calls back into.
  TSourceFeed Feed;
  TArchiveHandle Handle;
};

// Without a counter from the caller the feed counts into FOwnCount, a member it refers to by
// reference; the object must therefore stay where it is.
TDecompressor::TDecompressor(TStream& source, const std::wstring& outerName,
                             const std::atomic<bool>* cancel, uint64_t* bytesRead)
    : FSource(source),
      FOuterName(outerName),
      FCancel(cancel),
      FState(std::make_unique<TState>(source, bytesRead ? *bytesRead : FOwnCount, cancel)) {}

TDecompressor::~TDecompressor() = default;

void TDecompressor::Fail() {
  FEnded = true;
  // A cancel also surfaces as a failed read, so it is ruled out before the stream is called
  // broken.
  FResult.Cancelled = FState->Feed.Cancelled();
  if (!FResult.Cancelled) {
    FResult.Broken = true;
    FResult.Problem =
        FState->Feed.Failure().empty() ? FState->Handle.ErrorText() : FState->Feed.Failure();
  }
}

bool TDecompressor::Open() {
  FSource.SetPosition(0);
  TArchiveHandle& handle = FState->Handle;
  struct archive* a = handle.Get();
  handle.Call([a] {
    SupportFilters(a);
    return archive_read_support_format_raw(a);
  });
  TSourceFeed& feed = FState->Feed;
  if (handle.Call([a, &feed] { return feed.Open(a); }) < ARCHIVE_WARN) {
    Fail();
    return false;
  }
  struct archive_entry* entry = nullptr;
  if (handle.Call([a, &entry] { return archive_read_next_header(a, &entry); }) < ARCHIVE_WARN) {
    Fail();
    return false;
  }
  // The raw reader takes any bytes: only a filter makes it a compressed stream.
  const int filters = handle.Call([a] { return archive_filter_count(a); });
  // An uncompressed source has the pass-through filter alone, so code stays 0, the suffix is empty
  // and Open refuses it below.
  const int code = filters > 1 ? handle.Call([a] { return archive_filter_code(a, 0); }) : 0;
  FResult.Compression = FilterSuffix(code);
  if (FResult.Compression.empty()) {
    FEnded = true;
    FResult.Broken = true;
    FResult.Problem = L"Not a compressed stream";
    return false;
  }
  // The raw reader calls its entry "data" unless the stream names itself.
  const char* stored = handle.Call([entry] { return archive_entry_pathname(entry); });
  if (stored && std::string_view(stored) != "data" && *stored) {
    FResult.InnerName = DisplayName(stored);
    FResult.InnerNameStored = true;
  } else {
    FResult.InnerName = WithoutExtension(FOuterName);
  }
  FOpen = true;
  return true;
}

size_t TDecompressor::Read(uint8_t* buffer, size_t count) {
  size_t total = 0;
  TArchiveHandle& handle = FState->Handle;
  struct archive* a = handle.Get();
  // libarchive may return less than asked for, so the loop goes on until the buffer is full or the
  // stream ends. Before a successful Open it does not run and Read returns 0.
  while (FOpen && !FEnded && total < count) {
    if (FCancel && FCancel->load(std::memory_order_relaxed)) {
      FResult.Cancelled = true;
      FEnded = true;
      break;
    }
    uint8_t* into = buffer + total;
    const size_t want = count - total;
    const la_ssize_t got =
        handle.Call([a, into, want] { return archive_read_data(a, into, want); });
    if (got < 0) {
      Fail();
      break;
    }
    if (got == 0) {
      FEnded = true;
      break;
    }
    total += static_cast<size_t>(got);
  }
  // Bytes that came before a break or a cancel are still counted and returned.
  FResult.Bytes += total;
  return total;
}

TStreamResult DecompressStream(TStream& source, const std::wstring& outerName,
                               const TOnPiece& onPiece, const TStreamOptions& options,
                               uint64_t* bytesRead) {
  TDecompressor stream(source, outerName, options.Cancel, bytesRead);
  if (!stream.Open()) return stream.Result();
  // With a piece of zero bytes each read would ask for nothing and get nothing, and the loop below
  // would never end.
  std::vector<uint8_t> piece(options.PieceBytes ? options.PieceBytes : 1);
  while (stream.Result().Bytes < options.Cap) {
    // The last piece is cut to fit: a cap of 600 KB with pieces of 256 KB is read as 256, 256 and
    // 88.
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(piece.size(), options.Cap - stream.Result().Bytes));
    const size_t got = stream.Read(piece.data(), want);
    if (got && onPiece) onPiece(piece.data(), got);
    if (got < want) return stream.Result();
  }
  // At the cap: one more byte tells whether anything was left unread.
  uint8_t probe = 0;
  // Kept because the probe adds its byte to Bytes, though that byte is never handed over.
  const uint64_t shown = stream.Result().Bytes;
  const bool more = stream.Read(&probe, 1) > 0;
  TStreamResult result = stream.Result();
  result.Bytes = shown;
  result.Cut = more;
  return result;
}

}  // namespace glint
