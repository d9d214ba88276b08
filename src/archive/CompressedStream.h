#pragma once
// Decompresses a single compressed stream (.gz, .xz, .bz2, .zst, .lz4, .Z, .lzma, .lz)
// through libarchive, up to a cap of decompressed bytes, in pieces, on the caller's thread,
// every call into libarchive under the fault guard. Nothing is written anywhere.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Stream.h"

namespace glint {

struct TStreamResult {
  std::wstring Compression;  // "gz", "xz", "bz2", "zst", "lz4", "Z", "lzma", "lz"
  // The name inside where the format stores one (gzip's), else the outer name less its
  // extension ("app.log.gz" -> "app.log"); escaped for display.
  std::wstring InnerName;
  bool InnerNameStored = false;
  uint64_t Bytes = 0;  // decompressed bytes handed over
  bool Cut = false;    // the cap stopped it: more follows
  bool Cancelled = false;
  bool Broken = false;  // not a compressed stream, or corrupt or truncated: Problem says
  std::wstring Problem;
};

struct TStreamOptions {
  uint64_t Cap = 8u << 20;
  size_t PieceBytes = 256u << 10;
  const std::atomic<bool>* Cancel = nullptr;
};

// The decompressed bytes as the caller asks for them, for a reader that pulls.
class TDecompressor {
 public:
  // Source is read from its start and must outlive the decompressor; BytesRead, when given,
  // counts the compressed bytes read (it may be read by this thread only).
  TDecompressor(TStream& Source, const std::wstring& OuterName,
                const std::atomic<bool>* Cancel = nullptr, uint64_t* BytesRead = nullptr);
  ~TDecompressor();
  TDecompressor(const TDecompressor&) = delete;
  TDecompressor& operator=(const TDecompressor&) = delete;

  // Whether Source is a compressed stream that opens; else Result says why. Raises
  // EExternal when libarchive faults, here and in Read.
  bool Open();
  // Up to Count decompressed bytes, fewer only at the end, after a cancel or where the
  // stream breaks (Result says which).
  size_t Read(uint8_t* Buffer, size_t Count);
  // What is known so far: Bytes counts what Read handed over.
  const TStreamResult& Result() const { return FResult; }

 private:
  void Fail();

  struct TState;
  TStream& FSource;
  std::wstring FOuterName;
  const std::atomic<bool>* FCancel;
  uint64_t FOwnCount = 0;
  std::unique_ptr<TState> FState;
  TStreamResult FResult;
  bool FOpen = false;
  bool FEnded = false;
};

// Hands the decompressed bytes to OnPiece in pieces of at most PieceBytes; Source is read
// from its start. Raises EExternal when libarchive faults.
using TOnPiece = std::function<void(const uint8_t* Bytes, size_t Count)>;
TStreamResult DecompressStream(TStream& Source, const std::wstring& OuterName,
                               const TOnPiece& OnPiece, const TStreamOptions& Options = {},
                               uint64_t* BytesRead = nullptr);

}  // namespace glint
