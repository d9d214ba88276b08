#pragma once
// Reads the file that our own viewer shows beside the user-interface thread, as the picture
// loader decodes: the window asks and goes on, and the pieces come back to the asking
// thread through posted messages. Text comes first as its first few hundred kilobytes, then
// in pieces up to a cap; a binary file is only measured (the hex view reads what it shows
// itself); a folder or a file that cannot be read becomes a card. A newer request cancels
// the older, which the asking thread never waits for. The file is opened so that others may
// read, write, rename and delete it meanwhile.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/CompressedStream.h"
#include "platform/Handles.h"
#include "platform/gui/Worker.h"
#include "views/TextSniff.h"

namespace glint {

// What a card tells of a file or folder that has nothing to read.
struct TFileCard {
  std::wstring Path;
  std::wstring TypeName;  // the shell's, "File folder", "Text Document", ...
  std::shared_ptr<TIconHandle> Icon;
  bool Folder = false;
  bool Found = false;  // its attributes could be read
  uint64_t Size = 0;
  FILETIME Created{}, Modified{};
  DWORD Attributes = 0;
  // Why there is nothing to read: "The file is empty.", "Access is denied.", ...
  std::wstring Problem;
  // A folder's content, counted beside the loop for at most kCountMs.
  bool Counting = false;
  bool CountCut = false;
  uint64_t Files = 0, Folders = 0, TotalSize = 0;
};

enum class TReadMode { rmByContent, rmText, rmHex };

struct TFactsCard;

struct TTextPiece {
  // pkArchive: the file is an archive; its view lists it.
  enum TKind { pkText, pkHex, pkCard, pkFacts, pkArchive } Kind = pkText;
  // pkText: UTF-8 to append (the first piece starts the text).
  bool First = false;
  bool Final = false;  // nothing more comes for this request
  std::string Text;
  // The reader found that no picture decoder takes the file (NoPictureTakes).
  bool NoPicture = false;
  TSniff Sniff;
  TLineEndings Endings;  // of the text so far
  uint64_t FileSize = 0;
  uint64_t BytesShown = 0;    // of the file, so far
  bool Cut = false;           // Final, and the cap left the rest of the file unread
  uint64_t LinesWrapped = 0;  // lines longer than kLongLine, broken for display so far
  TFileCard Card;             // pkCard
  std::shared_ptr<const TFactsCard> Facts;  // pkFacts
  // The file is a single compressed stream and the text or bytes are what it holds: how it
  // is compressed, the name inside (which colours the text), what came out so far. Empty
  // Compression: an ordinary file.
  TStreamResult Stream;
  // pkHex: the bytes to show, from memory instead of the file (a stream's, decompressed).
  std::shared_ptr<const std::vector<uint8_t>> Bytes;
};

class TTextReader {
 public:
  // The first piece: enough for the first screens, whatever the file's size.
  static constexpr uint64_t kFirstBytes = 256u << 10;
  // No more of a file is read as text: memory stays bounded whatever its size.
  static constexpr uint64_t kTextCap = 8u << 20;
  // A folder's content is counted for no longer than this.
  static constexpr DWORD kCountMs = 2000;
  // Longer lines are shown broken into lines of this many characters: the editor lays out
  // and colours a line whole, at every append and for every screen, so a minified script of
  // megabytes in one line would hold the user-interface thread for seconds, and even lines
  // of a few thousand characters slow the first screen.
  static constexpr size_t kLongLine = 1000;

  using TOnPiece = std::function<void(const std::wstring& FileName, TTextPiece& Piece)>;

  // On the thread that will receive the pieces.
  TTextReader();
  ~TTextReader();
  TTextReader(const TTextReader&) = delete;
  TTextReader& operator=(const TTextReader&) = delete;

  // Cancels the request before and starts reading FileName.
  void Read(const std::wstring& FileName, TReadMode Mode = TReadMode::rmByContent);
  void Cancel() { FWorker.Cancel(); }
  bool Busy() const { return FWorker.Busy(); }
  // Bytes read from files so far, by every request.
  uint64_t BytesRead() const { return FBytesRead->load(); }
  // Pieces handed to OnPiece so far, by every request.
  uint64_t PiecesDelivered() const { return FWorker.Delivered(); }

  TOnPiece OnPiece;
  // Asked on the reading thread before the first piece: whether no picture decoder takes the
  // file, so that its pieces need not wait for the picture's own verdict. Unset, or false
  // when it cannot tell.
  std::function<bool(const std::wstring& FileName)> NoPictureTakes;

 private:
  TWorker<TTextPiece> FWorker;
  std::shared_ptr<std::atomic<uint64_t>> FBytesRead;
  std::wstring FCurrentFile;
};

// The text of a system error for a card: what the user can do something about, in words.
std::wstring OpenProblem(DWORD Error);

}  // namespace glint
