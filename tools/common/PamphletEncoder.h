#pragma once
// Writes pamphlets as ZTreeWin lays them out in "zbar.dat". Shared by the host stand-in
// and the tests; portable.
#include <cstdint>
#include <string>
#include <vector>

namespace glint {

struct TPamphletFields {
  uint16_t Sequence = 0;
  uint32_t HWnd = 0;
  char Handshake = 0;
  char ScreenStatus = 0;
  char Command = 0;
  char CommandChar = 0;
  char Page = 0;
  uint8_t BlockSize = 3;  // below 3 is written as given: a broken pamphlet
  uint8_t Revision = 0;
  char Stats = 0;
  std::vector<uint8_t> Block;  // the BlockSize - 3 bytes after Stats; padded with zeros
  std::string ThisPath;        // UTF-8
  std::string OtherPath;
  std::string EntryLine;
};

// The running checksum over bytes: rotate left by one within 16 bits, add the byte.
uint16_t PamphletChecksum(const uint8_t* data, size_t size);

// A complete, valid pamphlet: header, block, three strings with their zero bytes, the
// checksum and the closing copy of Sequence.
std::vector<uint8_t> EncodePamphlet(const TPamphletFields& f);

// Offsets inside an encoded pamphlet, for writing broken variants.
inline size_t ChecksumOffset(const std::vector<uint8_t>& pamphlet) { return pamphlet.size() - 4; }
inline size_t ClosingCopyOffset(const std::vector<uint8_t>& pamphlet) {
  return pamphlet.size() - 2;
}

// The deliberate faults a host can be asked to write, each breaking one rule of the
// pamphlet: a stored checksum that does not match, a closing copy that differs from
// Sequence, a pamphlet cut short at a given length, and a BlockSize of 2.
enum class TPamphletFault { pfBadChecksum, pfBadClosingCopy, pfCutShort, pfBlockSize2 };

// The pamphlet of f with one fault; cutLength is used by pfCutShort only (a length at or
// beyond the end leaves the pamphlet whole).
std::vector<uint8_t> EncodeBrokenPamphlet(TPamphletFields f, TPamphletFault fault,
                                          size_t cutLength = 0);

}  // namespace glint
