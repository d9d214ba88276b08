/*
 * Turns an archive's headers into rows and totals through libarchive, judges from a file's first
 * bytes whether it is an archive or a compressed stream, and words the totals as one line of text.
 * List makes one pass with the seekable zip reader among the formats and, if that gives no row,
 * may make a second with the streaming zip reader alone. Each pass has its own feed and reader:
 * the loop in ListWith fetches a header, RawEntry gathers its fields, and TListing makes the row
 * and hands over batches. TListing, NameFormat and NoteBreak all write to the one TArchiveListing
 * that ListWith returns, so the callback sees its counts grow.
 */
#include "archive/ArchiveReader.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "archive/ArchiveHandle.h"
#include "archive/DisplayName.h"
#include "platform/TextConv.h"

namespace glint {

using namespace archive_detail;

namespace {

// The readers of the formats we list, each by signature.
int SupportFormats(struct archive* a) {
  // libarchive's codes fall as things get worse (ARCHIVE_WARN is -20, ARCHIVE_FATAL -30), hence
  // the "less than" tests. One reader that fails to register does not keep the others from being
  // added.
  int r = SupportFilters(a);
  // The seekable zip reader lists from the central directory; the streaming one is not
  // added, so a zip is never walked through its local headers.
  for (auto* support :
       {&archive_read_support_format_zip_seekable, &archive_read_support_format_7zip,
        &archive_read_support_format_rar, &archive_read_support_format_rar5,
        &archive_read_support_format_tar, &archive_read_support_format_cpio,
        &archive_read_support_format_ar, &archive_read_support_format_cab,
        &archive_read_support_format_iso9660, &archive_read_support_format_lha})
    if (support(a) < ARCHIVE_WARN) r = ARCHIVE_FATAL;
  return r;
}

int SupportLocalZip(struct archive* a) { return archive_read_support_format_zip_streamable(a); }

const wchar_t* FormatName(int format) {
  // The low bits tell variants of a format apart, so they are masked off: a GNU tar (0x30004)
  // becomes ARCHIVE_FORMAT_TAR (0x30000) and is named "tar" like the rest.
  switch (format & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
      return L"zip";
    case ARCHIVE_FORMAT_7ZIP:
      return L"7z";
    case ARCHIVE_FORMAT_RAR:
      return L"rar";
    case ARCHIVE_FORMAT_RAR_V5:
      return L"rar5";
    case ARCHIVE_FORMAT_TAR:
      return L"tar";
    case ARCHIVE_FORMAT_CPIO:
      return L"cpio";
    case ARCHIVE_FORMAT_AR:
      return L"ar";
    case ARCHIVE_FORMAT_CAB:
      return L"cab";
    case ARCHIVE_FORMAT_ISO9660:
      return L"iso";
    case ARCHIVE_FORMAT_LHA:
      return L"lha";
    default:
      return L"archive";
  }
}

// What one entry says, fetched in one guarded call.
struct TRawEntry {
  // The four pointers belong to the archive_entry and hold only until the next header is read, so
  // a TRawEntry must be used up before then.
  const char* Path = nullptr;
  const wchar_t* WidePath = nullptr;
  const char* Symlink = nullptr;
  const char* Hardlink = nullptr;
  int64_t Size = -1;
  int64_t Modified = 0;
  bool HasTime = false;
  unsigned FileType = 0;
  bool Encrypted = false;
};

TRawEntry RawEntry(struct archive_entry* e) {
  TRawEntry raw;
  // The UTF-8 form comes first, then the bytes as stored, which DisplayName can escape where they
  // are not UTF-8. The wide form is asked for only when both are null, so Path and WidePath are
  // never both set.
  raw.Path = archive_entry_pathname_utf8(e);
  if (!raw.Path) raw.Path = archive_entry_pathname(e);
  if (!raw.Path) raw.WidePath = archive_entry_pathname_w(e);
  raw.Symlink = archive_entry_symlink_utf8(e);
  if (!raw.Symlink) raw.Symlink = archive_entry_symlink(e);
  raw.Hardlink = archive_entry_hardlink_utf8(e);
  if (!raw.Hardlink) raw.Hardlink = archive_entry_hardlink(e);
  // An entry that does not state its size keeps -1, which Add leaves out of the total.
  if (archive_entry_size_is_set(e)) raw.Size = archive_entry_size(e);
  raw.HasTime = archive_entry_mtime_is_set(e);
  if (raw.HasTime) raw.Modified = archive_entry_mtime(e);
  raw.FileType = archive_entry_filetype(e);
  raw.Encrypted = archive_entry_is_encrypted(e);
  return raw;
}

// Brings the spellings of one folder together, so that "./a/b/", "/a/b" and "a/b" count once. "."
// and "/" come out empty: the root is not counted as a folder. The result is a view into the
// argument.
std::string_view TrimPath(std::string_view p) {
  while (p.starts_with("./")) p.remove_prefix(2);
  if (p == ".") return {};
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return p;
}

// Turns raw entries into rows, keeps the counts and passes rows on in batches. It holds references
// to the callback, the options and the listing, so all three must outlive it.
class TListing {
 public:
  TListing(const TArchiveReader::TOnRows& onRows, const TListOptions& options,
           TArchiveListing& listing)
      : FOnRows(onRows), FOptions(options), FListing(listing), FLastFlush(Clock::now()) {}

  void Add(const TRawEntry& raw) {
    TArchiveEntry row;
    std::string_view path;
    if (raw.Path) {
      path = raw.Path;
      row.Path = DisplayName(path);
    } else if (raw.WidePath) {
      const std::string utf8 = Utf16ToUtf8(raw.WidePath);
      row.Path = DisplayName(utf8);
      // Counted here because utf8 ends with this block; a view of it kept in path would dangle by
      // the time the other branch's names are counted below.
      CountFolders(utf8, raw.FileType == AE_IFDIR);
    }
    row.Size = raw.Size;
    row.HasTime = raw.HasTime;
    row.Modified = raw.Modified;
    row.Folder = raw.FileType == AE_IFDIR;
    row.Encrypted = raw.Encrypted;
    row.Link = raw.FileType == AE_IFLNK || raw.Symlink || raw.Hardlink;
    if (raw.Symlink)
      row.LinkTarget = DisplayName(raw.Symlink);
    else if (raw.Hardlink)
      row.LinkTarget = DisplayName(raw.Hardlink);
    if (raw.Path) CountFolders(path, row.Folder);
    if (!row.Folder) {
      ++FListing.Files;
      // Skips unknown sizes (-1) and negative claims, which would become huge when cast to
      // unsigned.
      if (row.Size > 0) {
        const auto size = static_cast<uint64_t>(row.Size);
        // Tests the room left before adding, since the sum itself could wrap round: absurd sizes
        // claimed by an archive stop the total at UINT64_MAX.
        FListing.TotalSize =
            size > UINT64_MAX - FListing.TotalSize ? UINT64_MAX : FListing.TotalSize + size;
      }
    }
    FListing.Encrypted |= row.Encrypted;
    ++FListing.Rows;
    FBatch.push_back(std::move(row));
    // The time is looked at only when a row arrives, so a slow header delays the batch before it
    // until that header has been read.
    if (FBatch.size() >= BatchLimit() || Clock::now() - FLastFlush > kBatchTime) Flush();
  }

  void Flush() {
    // Brought up to date before the callback, which reads the folder count from the listing;
    // between flushes FListing.Folders lags behind the set.
    FListing.Folders = FFolders.size();
    if (!FBatch.empty() && FOnRows) FOnRows(FBatch, FListing);
    // The callback gets the rows by non-const reference and may move them out; clearing makes the
    // vector ready for use again whatever it did.
    FBatch.clear();
    FLastFlush = Clock::now();
    FFlushed = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kBatchTime = std::chrono::milliseconds(100);
  // The first rows go to the screen at once, the rest in bigger batches.
  size_t BatchLimit() const {
    return FFlushed ? FOptions.BatchRows : std::min<size_t>(64, FOptions.BatchRows);
  }

  // Folders named by an entry, and those its path implies.
  void CountFolders(std::string_view path, bool folder) {
    // For "a/b/c.txt" the loop adds "a/b", then "a". A later folder entry "a/b/" is trimmed to
    // "a/b" and adds nothing new.
    path = TrimPath(path);
    if (folder && !path.empty()) FFolders.emplace(path);
    for (size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      // Whenever a folder goes into the set, the ones above it follow in the same call. One that
      // is already there therefore has its parents there too, and the walk can end, which keeps
      // long listings of deep paths cheap.
      if (!FFolders.emplace(path.substr(0, slash)).second) break;
    }
  }

  const TArchiveReader::TOnRows& FOnRows;
  const TListOptions& FOptions;
  TArchiveListing& FListing;
  std::vector<TArchiveEntry> FBatch;
  std::unordered_set<std::string> FFolders;
  Clock::time_point FLastFlush;
  bool FFlushed = false;
};

void NameFormat(TArchiveHandle& handle, TArchiveListing& listing) {
  struct archive* a = handle.Get();
  const int format = handle.Call([a] { return archive_format(a); });
  // No format is settled yet. Format stays empty, and ListWith calls again after the next header.
  if (format == 0) return;
  listing.Format = FormatName(format);
  const int filters = handle.Call([a] { return archive_filter_count(a); });
  // The last filter in the chain is libarchive's pass-through to the source, so the loop starts
  // one before it. A tar.gz has two filters: only i = 0 is visited and gives "tar.gz". A plain tar
  // has one, and the loop does not run.
  for (int i = filters - 2; i >= 0; --i) {
    const int code = handle.Call([a, i] { return archive_filter_code(a, i); });
    const wchar_t* suffix = FilterSuffix(code);
    if (*suffix) listing.Format += std::wstring(L".") + suffix;
  }
  const char* detail = handle.Call([a] { return archive_format_name(a); });
  if (detail) listing.FormatDetail = Utf8ToUtf16(detail);
}

// Leaves out the first letter so that "Encrypted" and "encrypted", "Passphrase" and "passphrase"
// all match without folding case.
bool MentionsEncryption(const std::wstring& text) {
  return text.find(L"ncrypt") != std::wstring::npos ||
         text.find(L"assphrase") != std::wstring::npos;
}

// Why the listing stopped early, said for the user. Opened: libarchive chose a format (after
// a failed open its format pointer is left dangling, so nothing may ask it about formats).
void NoteBreak(TArchiveHandle& handle, const TSourceFeed& feed, TArchiveListing& listing,
               bool opened) {
  // Comes first because a cancelled read also reaches libarchive as an error, and a listing the
  // user stopped must not be shown as broken.
  if (feed.Cancelled()) {
    listing.Cancelled = true;
    return;
  }
  // The feed's own text tells why the source failed, so it goes before libarchive's error.
  std::wstring why = feed.Failure().empty() ? handle.ErrorText() : feed.Failure();
  struct archive* a = handle.Get();
  const int encrypted =
      opened ? handle.Call([a] { return archive_read_has_encrypted_entries(a); }) : 0;
  // Only with no row at all can the names be hidden. The answer from libarchive is negative when
  // it cannot tell, hence the test for more than zero.
  if (listing.Rows == 0 && (encrypted > 0 || MentionsEncryption(why))) {
    listing.NamesHidden = true;
    listing.Encrypted = true;
  }
  listing.Broken = true;
  listing.Problem = listing.Rows == 0 ? why
                                      : L"Broken after " + std::to_wstring(listing.Rows) +
                                            (listing.Rows == 1 ? L" entry: " : L" entries: ") + why;
}

}  // namespace

TArchiveReader::TArchiveReader(TStream& source) : FSource(source) {}

TArchiveListing TArchiveReader::List(const TOnRows& onRows, const TListOptions& options) {
  TArchiveListing listing = ListWith(&SupportFormats, onRows, options);
  // A zip cut short or with a damaged central directory: its entries' own headers still
  // say what they are.
  if (listing.Rows == 0 && !listing.Cancelled && !listing.NamesHidden &&
      (listing.Format.empty() || listing.Format == L"zip")) {
    // The first pass gave no row and so never called onRows; the caller does not see any entry
    // twice. If this pass finds nothing either, the first listing with its own problem text is
    // returned.
    TArchiveListing local = ListWith(&SupportLocalZip, onRows, options);
    if (local.Rows > 0) {
      local.Broken = true;
      local.Problem =
          L"The central directory is missing or damaged; listed from the entries' own headers" +
          (local.Problem.empty() ? std::wstring() : L"; " + local.Problem);
      return local;
    }
  }
  return listing;
}

TArchiveListing TArchiveReader::ListWith(int (*support)(struct archive*), const TOnRows& onRows,
                                         const TListOptions& options) {
  TArchiveListing listing;
  // The size only serves the summary, so a source that cannot tell it is still listed, with 0 as
  // its packed size.
  try {
    listing.Packed = static_cast<uint64_t>(FSource.Size());
  } catch (...) {
    listing.Packed = 0;
  }
  // A second pass starts where the first one left the source, so each pass must go back to the
  // start itself.
  FSource.SetPosition(0);
  // Declared before the handle and so destroyed after it: the feed that libarchive calls back into
  // still exists while the reader is torn down.
  TSourceFeed feed(FSource, FBytesRead, options.Cancel);
  TArchiveHandle handle;
  struct archive* a = handle.Get();
  handle.Call([a, support] { return support(a); });
  TListing rows(onRows, options, listing);
  if (handle.Call([a, &feed] { return feed.Open(a); }) < ARCHIVE_WARN) {
    NoteBreak(handle, feed, listing, false);
    return listing;
  }
  for (;;) {
    if (options.Cancel && options.Cancel->load(std::memory_order_relaxed)) {
      listing.Cancelled = true;
      break;
    }
    // Tested before the next header is read, so Capped says that the cap was reached, not that
    // more entries are known to follow.
    if (listing.Rows >= options.RowCap) {
      listing.Capped = true;
      break;
    }
    struct archive_entry* entry = nullptr;
    const int r = handle.Call([a, &entry] { return archive_read_next_header(a, &entry); });
    // Done before the result is judged, so that an empty archive, or one whose first header is
    // broken, still gets its format name. List relies on that name to decide on the second pass.
    if (listing.Format.empty()) NameFormat(handle, listing);
    if (r == ARCHIVE_EOF) break;
    if (r == ARCHIVE_RETRY) continue;
    if (r < ARCHIVE_WARN) {
      NoteBreak(handle, feed, listing, true);
      break;
    }
    // Only the fetching is guarded. Add runs outside because it may call the caller's callback,
    // and an exception from there inside Call would mark the reader as lost.
    const TRawEntry raw = handle.Call([entry] { return RawEntry(entry); });
    rows.Add(raw);
  }
  // Hands over the last, partly filled batch and settles the folder count, which is needed even
  // when no rows are waiting.
  rows.Flush();
  // Some formats tell of encryption for the archive as a whole and not on an entry, so the reader
  // is asked once more when the headers are through.
  if (!listing.Broken && !listing.NamesHidden) {
    const int encrypted = handle.Call([a] { return archive_read_has_encrypted_entries(a); });
    listing.Encrypted |= encrypted > 0;
  }
  return listing;
}

TArchiveKind SniffArchive(const void* bytes, size_t count) {
  TArchiveHandle handle;
  struct archive* a = handle.Get();
  // From memory, so the streaming zip reader: the first bytes hold no central directory.
  // The raw reader bids least: it takes what no archive format claims, so that a compressed
  // stream opens and shows its filter.
  handle.Call([a] {
    SupportFilters(a);
    for (auto* support : {&archive_read_support_format_zip_streamable,
                          &archive_read_support_format_7zip, &archive_read_support_format_rar,
                          &archive_read_support_format_rar5, &archive_read_support_format_tar,
                          &archive_read_support_format_cpio, &archive_read_support_format_ar,
                          &archive_read_support_format_cab, &archive_read_support_format_iso9660,
                          &archive_read_support_format_lha, &archive_read_support_format_raw})
      support(a);
    return 0;
  });
  if (handle.Call([a, bytes, count] { return archive_read_open_memory(a, bytes, count); }) <
      ARCHIVE_WARN)
    return TArchiveKind::akNone;
  struct archive_entry* entry = nullptr;
  // An error here does not decide anything, since a sample cut off in the middle of a header is
  // normal. What counts is the format chosen by the bids; the result serves only the test for
  // zeros below.
  const int first = handle.Call([a, &entry] { return archive_read_next_header(a, &entry); });
  const int format = handle.Call([a] { return archive_format(a); });
  if (format == 0) return TArchiveKind::akNone;
  // The tar reader takes a block of zeros for the end of an empty archive: a disk image or
  // any file that starts with zeros is no archive for that.
  const bool zeros =
      (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR && first == ARCHIVE_EOF;
  if (!zeros && (format & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_RAW)
    return TArchiveKind::akArchive;
  // The pass-through filter counts as one, so more than one means real compression. Compressed
  // zeros also end up here: the tar reader claims them, zeros is true, and the filter makes them a
  // compressed stream.
  return handle.Call([a] { return archive_filter_count(a); }) > 1 ? TArchiveKind::akCompressedStream
                                                                  : TArchiveKind::akNone;
}

namespace {

std::wstring Counted(uint64_t n, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

// The summary's sizes; the views word a file's size with the user's locale (views/FileFacts).
std::wstring SizeText(uint64_t bytes) {
  // 1536 bytes become 1.5 and give "1.5 KB"; 20480 give "20 KB", as the decimal is kept only below
  // 10. The largest uint64_t comes to 16 EB, so the units cannot run out.
  if (bytes < 1024) return Counted(bytes, L"byte", L"bytes");
  const wchar_t* units[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) value /= 1024, ++unit;
  wchar_t text[32];
  // "%ls" means a wide string to every wide printf, while the meaning of plain "%s" differs
  // between Windows and the C standard.
  swprintf(text, std::size(text), value < 10 ? L"%.1f %ls" : L"%.0f %ls", value, units[unit]);
  return text;
}

}  // namespace

std::wstring SummaryText(const TArchiveListing& l) {
  std::wstring text = (l.Format.empty() ? L"archive" : l.Format) + L": ";
  // Names are hidden only when no row was read, so the counts would all be zero and are left out.
  // Encrypted and Broken are set along with NamesHidden, which is why the lines below test for it:
  // the same thing would be said twice.
  if (l.NamesHidden) {
    text += L"the names are encrypted; a password would be needed to list them";
  } else {
    text += Counted(l.Files, L"file", L"files");
    if (l.Folders) text += L" in " + Counted(l.Folders, L"folder", L"folders");
    text += L", " + SizeText(l.TotalSize) + L", packed " + SizeText(l.Packed);
  }
  if (l.Encrypted && !l.NamesHidden) text += L"; encrypted entries";
  if (l.Capped) text += L"; only the first " + std::to_wstring(l.Rows) + L" entries are listed";
  if (l.Cancelled) text += L"; listing stopped";
  if (l.Broken && !l.NamesHidden) text += L"; " + l.Problem;
  return text;
}

}  // namespace glint
