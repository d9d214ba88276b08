#pragma once
// Decompresses a single compressed stream (.gz, .xz, .bz2, .zst, .lz4, .Z, .lzma, .lz)
// through libarchive, up to a cap of decompressed bytes, in pieces, on the caller's thread,
// every call into libarchive under the fault guard. Nothing is written anywhere.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Hands the decompressed bytes to OnPiece in pieces of at most PieceBytes; Source is read
// from its start. Raises EExternal when libarchive faults.
using TOnPiece = std::function<void(const uint8_t* Bytes, size_t Count)>;
TStreamResult DecompressStream(TStream& Source, const std::wstring& OuterName,
                               const TOnPiece& OnPiece, const TStreamOptions& Options = {},
                               uint64_t* BytesRead = nullptr);

}  // namespace glint
