/*
 * Builds a pamphlet by appending each field to one byte vector in file order, low byte first, so
 * the checksum can be taken over what is already there. Broken variants start from a whole
 * encoding and are damaged afterwards, except the block size fault, which goes in beforehand.
 */
#include "common/PamphletEncoder.h"

namespace glint {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutString(std::vector<uint8_t>& out, const std::string& s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

}  // namespace

// The rotation makes byte order count: 1, 2 gives 4, but 2, 1 gives 5.
uint16_t PamphletChecksum(const uint8_t* data, size_t size) {
  uint16_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum = static_cast<uint16_t>(((sum << 1) | (sum >> 15)) + data[i]);
  return sum;
}

std::vector<uint8_t> EncodePamphlet(const TPamphletFields& f) {
  std::vector<uint8_t> out;
  Put16(out, f.Sequence);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(f.HWnd >> (8 * i)));
  for (char c : {f.Handshake, f.ScreenStatus, f.Command, f.CommandChar, f.Page})
    out.push_back(static_cast<uint8_t>(c));
  out.push_back(f.BlockSize);
  out.push_back(f.Revision);
  out.push_back(static_cast<uint8_t>(f.Stats));
  // The 3 are BlockSize, Revision and Stats; without the guard a BlockSize of 2 would wrap to a
  // huge count.
  const size_t blockRest = f.BlockSize >= 3 ? f.BlockSize - 3u : 0;
  for (size_t i = 0; i < blockRest; ++i) out.push_back(i < f.Block.size() ? f.Block[i] : 0);
  PutString(out, f.ThisPath);
  PutString(out, f.OtherPath);
  PutString(out, f.EntryLine);
  Put16(out, PamphletChecksum(out.data(), out.size()));
  Put16(out, f.Sequence);
  return out;
}

std::vector<uint8_t> EncodeBrokenPamphlet(TPamphletFields f, TPamphletFault fault,
                                          size_t cutLength) {
  // Set before encoding, so the checksum still matches and the size is the only fault.
  if (fault == TPamphletFault::pfBlockSize2) f.BlockSize = 2;
  std::vector<uint8_t> out = EncodePamphlet(f);
  switch (fault) {
    case TPamphletFault::pfBadChecksum:
      // XOR with a nonzero value always changes the byte, whatever the checksum was.
      out[ChecksumOffset(out)] ^= 0x5A;
      break;
    case TPamphletFault::pfBadClosingCopy:
      out[ClosingCopyOffset(out)] ^= 0x01;
      break;
    case TPamphletFault::pfCutShort:
      if (cutLength < out.size()) out.resize(cutLength);
      break;
    case TPamphletFault::pfBlockSize2:
      break;
  }
  return out;
}

}  // namespace glint
