#include "views/TextReader.h"

#include <objbase.h>
#include <shellapi.h>

#include <deque>

#include "archive/ArchiveReader.h"
#include "platform/FaultGuard.h"
#include "platform/OSError.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "views/FactsView.h"
#include "watch/ForeignCall.h"
#include "watch/SetAside.h"

namespace glint {

namespace {

constexpr size_t kSniffBytes = 64u << 10;
constexpr size_t kPieceBytes = 512u << 10;
constexpr size_t kCutLookahead = 4;

// Bytes of the ANSI code page to UTF-8, never splitting a double-byte character.
size_t AnsiToUtf8(std::string_view bytes, bool last, std::string& out) {
  size_t take = bytes.size();
  CPINFO info{};
  if (!last && GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1) {
    size_t i = 0;
    while (i < bytes.size()) {
      const size_t step = IsDBCSLeadByte(static_cast<BYTE>(bytes[i])) ? 2 : 1;
      if (i + step > bytes.size()) break;
      i += step;
    }
    take = i;
  }
  if (take == 0) return 0;
  const int wide = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(take), nullptr, 0);
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(take), text.data(), wide);
  const int narrow =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(narrow));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data() + at, narrow, nullptr, nullptr);
  return take;
}

}  // namespace

std::wstring OpenProblem(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return L"The file is in use by another program that lets no one else read it.";
    case ERROR_ACCESS_DENIED:
      return L"Access to the file is denied.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return L"The file is gone: it was deleted or moved.";
    default:
      return SysErrorMessage(error);
  }
}

namespace {

// A request as its thread sees it.
struct TJob {
  TWorker<TTextPiece>::TJob& Work;
  std::wstring FileName;
  TReadMode Mode;
  std::atomic<uint64_t>& BytesRead;
  bool NoPicture = false;

  bool Cancelled() const { return Work.Cancelled(); }
  // Waits until the piece before has been handled.
  void Post(TTextPiece piece) {
    piece.NoPicture = NoPicture;
    const bool last = piece.Final;
    Work.Post(std::move(piece), last);
  }
};

void ShellFacts(TFileCard& card) {
  // The shell's icon handler for such files crashed Glintbox once: the card goes without.
  if (StepSetAside(TForeignKind::fkCard, L"", card.Path)) return;
  // What the watcher puts a crash on this thread down to.
  const TThreadStep step(TForeignKind::fkCard, L"", card.Path);
  // The shell's icon and type name want COM; only cards ask for them, so only their
  // threads pay for an apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct TUninitialize {
    HRESULT Com;
    ~TUninitialize() {
      if (SUCCEEDED(Com)) CoUninitialize();
    }
  } uninitialize{com};
  SHFILEINFOW info{};
  const DWORD attributes = card.Found ? card.Attributes : FILE_ATTRIBUTE_NORMAL;
  UINT flags = SHGFI_TYPENAME | SHGFI_ICON | SHGFI_LARGEICON;
  // A file we cannot open is asked about by its name only, never read.
  if (!card.Found || !card.Problem.empty()) flags |= SHGFI_USEFILEATTRIBUTES;
  if (SHGetFileInfoW(card.Path.c_str(), attributes, &info, sizeof info, flags)) {
    card.TypeName = info.szTypeName;
    if (info.hIcon) card.Icon = std::make_shared<TIconHandle>(info.hIcon);
  }
}

TFileCard CardOf(const std::wstring& path, const WIN32_FILE_ATTRIBUTE_DATA* data) {
  TFileCard card;
  card.Path = path;
  if (data) {
    card.Found = true;
    card.Attributes = data->dwFileAttributes;
    card.Folder = data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    card.Size = card.Folder ? 0 : JoinHalves(data->nFileSizeHigh, data->nFileSizeLow);
    card.Created = data->ftCreationTime;
    card.Modified = data->ftLastWriteTime;
  }
  return card;
}

void PostCard(TJob& job, TFileCard card) {
  ShellFacts(card);
  TTextPiece piece;
  piece.Kind = TTextPiece::pkCard;
  piece.Final = !card.Counting;
  piece.FileSize = card.Size;
  piece.Card = std::move(card);
  job.Post(std::move(piece));
}

// Breadth first, so that a cut count has seen the near folders whole; links to folders are
// not followed, so a loop of junctions cannot count for ever.
void CountFolder(TJob& job, TFileCard& card) {
  const ULONGLONG start = GetTickCount64();
  std::deque<std::wstring> folders{card.Path};
  while (!folders.empty()) {
    if (job.Cancelled()) return;
    if (GetTickCount64() - start > TTextReader::kCountMs) {
      card.CountCut = true;
      return;
    }
    const std::wstring folder = folders.front();
    folders.pop_front();
    WIN32_FIND_DATAW found{};
    std::wstring pattern = folder;
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    const std::wstring prefix = pattern;
    pattern += L'*';
    TFindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) continue;
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ++card.Folders;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
          folders.push_back(prefix + found.cFileName);
      } else {
        ++card.Files;
        card.TotalSize += JoinHalves(found.nFileSizeHigh, found.nFileSizeLow);
      }
    } while (!job.Cancelled() && FindNextFileW(find.Get(), &found));
  }
}

void ReadFolder(TJob& job, const WIN32_FILE_ATTRIBUTE_DATA& data) {
  TFileCard card = CardOf(job.FileName, &data);
  card.Counting = true;
  PostCard(job, card);
  CountFolder(job, card);
  card.Counting = false;
  PostCard(job, std::move(card));
}

// Reads into buffer what is there, up to its size; a file that shrank gives less.
size_t ReadSome(HANDLE file, TJob& job, uint8_t* buffer, size_t size) {
  size_t total = 0;
  while (total < size) {
    DWORD got = 0;
    if (!ReadFile(file, buffer + total, static_cast<DWORD>(size - total), &got, nullptr))
      RaiseLastOSError();
    if (got == 0) break;
    total += got;
  }
  job.BytesRead += total;
  return total;
}

// More bytes of what is read as text, fewer than asked only at its end.
using TReadMore = std::function<size_t(uint8_t* Buffer, size_t Count)>;

// Size: of what is read, UINT64_MAX where not known (a stream); FileSize: of the file.
// Stream: the compressed stream that the text comes out of, or null.
void ReadText(TJob& job, const TReadMore& read, uint64_t size, uint64_t fileSize,
              std::vector<uint8_t>& head, TSniff sniff, const TStreamResult* stream) {
  TTextDecoder decoder(sniff, AnsiToUtf8);
  decoder.SetLineLimit(TTextReader::kLongLine);
  // A few bytes past the cap, so that a character or a CR LF that it cuts is read whole.
  const uint64_t limit = std::min<uint64_t>(size, TTextReader::kTextCap + kCutLookahead);
  uint64_t consumed = 0;
  bool first = true;
  std::vector<uint8_t> buffer = std::move(head);
  for (;;) {
    // The head is decoded first, then the first piece is made up to kFirstBytes, then
    // pieces of kPieceBytes.
    const uint64_t want = first ? TTextReader::kFirstBytes : kPieceBytes;
    if (buffer.size() < want && consumed + buffer.size() < limit) {
      const size_t have = buffer.size();
      const size_t more =
          static_cast<size_t>(std::min<uint64_t>(want - have, limit - consumed - have));
      buffer.resize(have + more);
      buffer.resize(have + read(buffer.data() + have, more));
    }
    if (job.Cancelled()) return;
    consumed += buffer.size();
    // Only the file's own end is its end: a file that shrank meanwhile ends where it does.
    const bool end = buffer.empty() || consumed >= size;
    const bool cut = !end && consumed >= limit;
    TTextPiece piece;
    piece.Kind = TTextPiece::pkText;
    piece.First = first;
    piece.FileSize = fileSize;
    if (cut) {
      // The bytes past the cap only complete a character that the cap cuts.
      const size_t within = static_cast<size_t>(buffer.size() - (consumed - TTextReader::kTextCap));
      decoder.Feed(buffer.data(), within, false, piece.Text);
      size_t past = within;
      for (; past < buffer.size() && decoder.HoldsPart(); ++past)
        decoder.Feed(buffer.data() + past, 1, false, piece.Text);
      decoder.Cut(piece.Text);
      consumed -= buffer.size() - past;
    } else {
      decoder.Feed(buffer.data(), buffer.size(), end, piece.Text);
    }
    piece.Sniff = decoder.Sniff();
    piece.Endings = decoder.LineEndings();
    piece.LinesWrapped = decoder.BrokenLines();
    piece.BytesShown = consumed;
    piece.Final = end || cut;
    piece.Cut = cut;
    if (stream) {
      piece.Stream = *stream;
      piece.Stream.Bytes = consumed;
      piece.Stream.Cut = cut;
    }
    job.Post(std::move(piece));
    if (end || cut) return;
    buffer.clear();
    first = false;
  }
}

// The name under which the watcher sees the archive reader.
constexpr wchar_t kArchiveReaderName[] = L"libarchive";

// Whether the first bytes are an archive's or a compressed stream's, as libarchive bids; an
// archive reader that crashed Glintbox on such a file before is not asked again.
TArchiveKind ArchiveKindOf(const TJob& job, const std::vector<uint8_t>& head) {
  if (StepSetAside(TForeignKind::fkArchive, kArchiveReaderName, job.FileName))
    return TArchiveKind::akNone;
  const TThreadStep step(TForeignKind::fkArchive, kArchiveReaderName, job.FileName);
  try {
    return SniffArchive(head.data(), head.size());
  } catch (const Exception&) {
    // A fault while it bid: the bytes show as they are.
    return TArchiveKind::akNone;
  }
}

// The file's bytes as a stream for libarchive, through the reader's own handle.
class THandleStream final : public TStream {
 public:
  explicit THandleStream(HANDLE file) : FFile(file) {}
  size_t Read(void* buffer, size_t count) override {
    DWORD got = 0;
    if (!ReadFile(FFile, buffer, static_cast<DWORD>(std::min<size_t>(count, 1u << 30)), &got,
                  nullptr))
      RaiseLastOSError();
    return got;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    LARGE_INTEGER to{}, at{};
    to.QuadPart = offset;
    const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                         : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                            : FILE_END;
    if (!SetFilePointerEx(FFile, to, &at, method)) RaiseLastOSError();
    return at.QuadPart;
  }
  int64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(FFile, &size)) RaiseLastOSError();
    return size.QuadPart;
  }

 private:
  HANDLE FFile;
};

// What a single compressed stream holds, decompressed up to the text cap: its text, or its
// bytes in hex from memory. False when nothing came out of it: the file's own bytes show.
bool ReadCompressed(TJob& job, HANDLE file, uint64_t fileSize) {
  THandleStream source(file);
  // What the watcher puts a crash on this thread down to.
  const TThreadStep step(TForeignKind::fkArchive, kArchiveReaderName, job.FileName);
  uint64_t compressed = 0;
  TDecompressor stream(source, ExtractFileName(job.FileName), &job.Work.CancelFlag(), &compressed);
  if (!stream.Open()) return false;
  const TReadMore read = [&job, &stream, &compressed](uint8_t* buffer, size_t count) {
    const uint64_t before = compressed;
    const size_t got = stream.Read(buffer, count);
    job.BytesRead += compressed - before;
    return got;
  };
  std::vector<uint8_t> head(kSniffBytes);
  head.resize(read(head.data(), head.size()));
  if (job.Cancelled()) return true;
  if (head.empty() && stream.Result().Broken) return false;
  TSniff sniff = SniffText(head.data(), head.size(), head.size() < kSniffBytes);
  if (sniff.Encoding == TTextEncoding::teEmpty) sniff = {TTextEncoding::teAnsi, 0, false};
  if (sniff.Encoding != TTextEncoding::teBinary) {
    ReadText(job, read, UINT64_MAX, fileSize, head, sniff, &stream.Result());
    return true;
  }
  // The hex view reads files, not streams: the first part is kept in memory.
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(head));
  while (bytes->size() < TTextReader::kTextCap && !job.Cancelled()) {
    const size_t have = bytes->size();
    const size_t want = std::min<size_t>(kPieceBytes, TTextReader::kTextCap - have);
    bytes->resize(have + want);
    bytes->resize(have + read(bytes->data() + have, want));
    if (bytes->size() < have + want) break;
  }
  if (job.Cancelled()) return true;
  TTextPiece piece;
  piece.Kind = TTextPiece::pkHex;
  piece.Final = true;
  piece.FileSize = fileSize;
  piece.Sniff = sniff;
  piece.Stream = stream.Result();
  uint8_t probe = 0;
  piece.Stream.Cut = bytes->size() >= TTextReader::kTextCap && read(&probe, 1) > 0;
  piece.Stream.Bytes = bytes->size();
  piece.BytesShown = bytes->size();
  piece.Bytes = std::move(bytes);
  job.Post(std::move(piece));
  return true;
}

// The file as a card's reader sees it: any offset, counted as read.
class TFileSource final : public IByteSource {
 public:
  TFileSource(HANDLE file, uint64_t size, std::atomic<uint64_t>& bytesRead)
      : FFile(file), FSize(size), FBytesRead(bytesRead) {}
  uint64_t Size() const override { return FSize; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= FSize) return 0;
    count = static_cast<size_t>(std::min<uint64_t>({count, FSize - offset, 1u << 30}));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(FFile, buffer, static_cast<DWORD>(count), &got, &at) &&
        GetLastError() != ERROR_HANDLE_EOF)
      RaiseLastOSError();
    FBytesRead += got;
    return got;
  }

 private:
  HANDLE FFile;
  uint64_t FSize;
  std::atomic<uint64_t>& FBytesRead;
};

// The card of a file that a kind of card claims; false when that card is set aside after a
// crash, for the file to show as any other.
bool ReadFacts(TJob& job, const TFactsKind& kind, TFileHandle& file, uint64_t size) {
  const std::wstring name = kind.Name;
  if (StepSetAside(TForeignKind::fkCard, name, job.FileName)) return false;
  auto card = std::make_shared<TFactsCard>();
  {
    // What the watcher puts a crash or a hang on this thread down to.
    const TThreadStep step(TForeignKind::fkCard, name, job.FileName);
    TFileSource source(file.Get(), size, job.BytesRead);
    try {
      GuardedCall([&] { kind.Read(source, job.FileName, *card, job.Work.CancelFlag()); });
    } catch (const Exception& e) {
      card->Facts.Problems.push_back(L"Reading stopped: " + e.Message());
    }
  }
  // Others may do as they like with the file once the card is made.
  file.Reset();
  if (job.Cancelled()) return true;
  TTextPiece piece;
  piece.Kind = TTextPiece::pkFacts;
  piece.Final = true;
  piece.FileSize = size;
  piece.Facts = std::move(card);
  job.Post(std::move(piece));
  return true;
}

void ReadFileJob(TJob& job) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(job.FileName.c_str(), GetFileExInfoStandard, &data)) {
    TFileCard card = CardOf(job.FileName, nullptr);
    card.Problem = OpenProblem(GetLastError());
    PostCard(job, std::move(card));
    return;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    ReadFolder(job, data);
    return;
  }
  // Others may go on reading, writing, renaming and deleting it: ZTreeWin above all.
  TFileHandle file(CreateFileW(job.FileName.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    TFileCard card = CardOf(job.FileName, &data);
    card.Problem = OpenProblem(GetLastError());
    PostCard(job, std::move(card));
    return;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(file.Get(), &size);
  const auto fileSize = static_cast<uint64_t>(size.QuadPart);
  if (fileSize == 0 && job.Mode != TReadMode::rmText) {
    TFileCard card = CardOf(job.FileName, &data);
    card.Problem = L"The file is empty.";
    PostCard(job, std::move(card));
    return;
  }
  if (job.Mode == TReadMode::rmHex) {
    TTextPiece piece;
    piece.Kind = TTextPiece::pkHex;
    piece.Final = true;
    piece.FileSize = fileSize;
    job.Post(std::move(piece));
    return;
  }
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(fileSize, kSniffBytes)));
  head.resize(ReadSome(file.Get(), job, head.data(), head.size()));
  if (job.Mode == TReadMode::rmByContent)
    if (const TFactsKind* kind = FactsKindFor(head.data(), head.size(), fileSize))
      if (ReadFacts(job, *kind, file, fileSize)) return;
  TSniff sniff = SniffText(head.data(), head.size(), head.size() >= fileSize);
  // Archives and compressed streams are binary; text never pays for asking libarchive.
  if (sniff.Encoding == TTextEncoding::teBinary && job.Mode == TReadMode::rmByContent) {
    const TArchiveKind kind = ArchiveKindOf(job, head);
    if (kind == TArchiveKind::akCompressedStream && ReadCompressed(job, file.Get(), fileSize))
      return;
    if (kind == TArchiveKind::akArchive) {
      // The view lists it on a thread of its own.
      TTextPiece piece;
      piece.Kind = TTextPiece::pkArchive;
      piece.Final = true;
      piece.FileSize = fileSize;
      job.Post(std::move(piece));
      return;
    }
  }
  if (sniff.Encoding == TTextEncoding::teBinary || sniff.Encoding == TTextEncoding::teEmpty) {
    if (job.Mode == TReadMode::rmText) {
      // Asked for text all the same: the bytes as the code page has them.
      sniff = {TTextEncoding::teAnsi, 0, false};
    } else {
      TTextPiece piece;
      piece.Kind = TTextPiece::pkHex;
      piece.Final = true;
      piece.FileSize = fileSize;
      piece.Sniff = sniff;
      job.Post(std::move(piece));
      return;
    }
  }
  const HANDLE handle = file.Get();
  ReadText(
      job,
      [&job, handle](uint8_t* buffer, size_t count) {
        return ReadSome(handle, job, buffer, count);
      },
      fileSize, fileSize, head, sniff, nullptr);
}

void RunJob(TJob& run) {
  try {
    ReadFileJob(run);
  } catch (const Exception& e) {
    TFileCard card = CardOf(run.FileName, nullptr);
    card.Problem = e.Message();
    PostCard(run, std::move(card));
  }
}

}  // namespace

TTextReader::TTextReader() : FBytesRead(std::make_shared<std::atomic<uint64_t>>(0)) {
  FWorker.OnAnswer = [this](TTextPiece& piece) {
    const std::wstring file = FCurrentFile;
    if (OnPiece) OnPiece(file, piece);
  };
}

TTextReader::~TTextReader() = default;

void TTextReader::Read(const std::wstring& fileName, TReadMode mode) {
  Cancel();
  FCurrentFile = fileName;
  FWorker.Start([fileName, mode, bytesRead = FBytesRead,
                 noPicture = NoPictureTakes](TWorker<TTextPiece>::TJob& work) {
    TJob job{work, fileName, mode, *bytesRead};
    job.NoPicture = noPicture && noPicture(fileName);
    RunJob(job);
  });
}

}  // namespace glint
