#pragma once
// Our own reader of a program's or a library's headers (MZ, PE, PE32+): what it is, what it
// needs, its version resource, whether it carries a signature, and for a Lister plugin what
// it says it shows. It never loads or runs the file, and reads only the headers and the
// tables they point to, each bounded: a hostile size, offset, count or loop only ends in a
// problem that the card names.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cards/ByteSource.h"
#include "cards/Facts.h"

namespace glint {

struct TProgramFacts {
  TFacts Facts;
  uint16_t Machine = 0;
  bool Pe32Plus = false;
  bool Dll = false;
  bool Clr = false;
  bool ListerPlugin = false;
  // The security directory: where the embedded signature lies in the file, 0 for none.
  uint64_t SignatureOffset = 0;
  uint32_t SignatureSize = 0;
};

// Whether the first bytes are those of an MZ file (a PE one, or an old or broken one).
bool IsProgram(const uint8_t* Head, size_t Size);
// The machine's name as a user knows it: "x64", "x86", "ARM64", ...
std::wstring MachineName(uint16_t Machine);
// A time in seconds since 1970 as "2024-05-01 12:00:00 UTC".
std::wstring UtcTimeText(uint64_t Seconds);

// Null Cancel: never cancelled.
TProgramFacts ReadProgram(IByteSource& File, const std::atomic<bool>* Cancel = nullptr);

}  // namespace glint
