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
  return dot == std::wstring::npos || dot == 0 ? base : base.substr(0, dot);
}

bool IsCancelled(const TStreamOptions& options) {
  return options.Cancel && options.Cancel->load(std::memory_order_relaxed);
}

}  // namespace

TStreamResult DecompressStream(TStream& source, const std::wstring& outerName,
                               const TOnPiece& onPiece, const TStreamOptions& options,
                               uint64_t* bytesRead) {
  TStreamResult result;
  uint64_t read = 0;
  source.SetPosition(0);
  TSourceFeed feed(source, bytesRead ? *bytesRead : read, options.Cancel);
  TArchiveHandle handle;
  struct archive* a = handle.Get();
  handle.Call([a] {
    SupportFilters(a);
    return archive_read_support_format_raw(a);
  });
  const auto fail = [&] {
    result.Cancelled = feed.Cancelled();
    if (!result.Cancelled) {
      result.Broken = true;
      result.Problem = feed.Failure().empty() ? handle.ErrorText() : feed.Failure();
    }
    return result;
  };
  if (handle.Call([a, &feed] { return feed.Open(a); }) < ARCHIVE_WARN) return fail();
  struct archive_entry* entry = nullptr;
  if (handle.Call([a, &entry] { return archive_read_next_header(a, &entry); }) < ARCHIVE_WARN)
    return fail();
  // The raw reader takes any bytes: only a filter makes it a compressed stream.
  const int filters = handle.Call([a] { return archive_filter_count(a); });
  const int code = filters > 1 ? handle.Call([a] { return archive_filter_code(a, 0); }) : 0;
  result.Compression = FilterSuffix(code);
  if (result.Compression.empty()) {
    result.Broken = true;
    result.Problem = L"Not a compressed stream";
    return result;
  }
  // The raw reader calls its entry "data" unless the stream names itself.
  const char* stored = handle.Call([entry] { return archive_entry_pathname(entry); });
  if (stored && std::string_view(stored) != "data" && *stored) {
    result.InnerName = DisplayName(stored);
    result.InnerNameStored = true;
  } else {
    result.InnerName = WithoutExtension(outerName);
  }
  std::vector<uint8_t> piece(options.PieceBytes ? options.PieceBytes : 1);
  while (result.Bytes < options.Cap) {
    if (IsCancelled(options)) {
      result.Cancelled = true;
      return result;
    }
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(piece.size(), options.Cap - result.Bytes));
    uint8_t* into = piece.data();
    const la_ssize_t got =
        handle.Call([a, into, want] { return archive_read_data(a, into, want); });
    if (got < 0) return fail();
    if (got == 0) return result;
    result.Bytes += static_cast<uint64_t>(got);
    if (onPiece) onPiece(piece.data(), static_cast<size_t>(got));
  }
  // At the cap: one more byte tells whether anything was left unread.
  uint8_t probe = 0;
  result.Cut = handle.Call([a, &probe] { return archive_read_data(a, &probe, 1); }) > 0;
  return result;
}

}  // namespace glint
