/*
 * Serves reads at an offset from memory, or from a slower source through a few cached blocks that
 * are replaced by least recent use.
 */
#include "cards/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace glint {

size_t TMemorySource::ReadAt(uint64_t offset, void* buffer, size_t count) {
  // Also keeps FSize - offset below from wrapping round.
  if (offset >= FSize) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, FSize - offset));
  if (n) std::memcpy(buffer, FData + offset, n);
  return n;
}

// FClock grows with each use, so the smallest Used marks the block to replace. The reference holds
// only until the next call, which may refill that block.
TCachedSource::TBlock& TCachedSource::BlockAt(uint64_t start) {
  TBlock* oldest = &FBlocks[0];
  for (TBlock& block : FBlocks) {
    if (block.Start == start) {
      block.Used = ++FClock;
      return block;
    }
    if (block.Used < oldest->Used) oldest = &block;
  }
  oldest->Bytes.resize(kBlock);
  oldest->Start = start;
  oldest->Have = FInner.ReadAt(start, oldest->Bytes.data(), kBlock);
  oldest->Used = ++FClock;
  FBytesRead += oldest->Have;
  return *oldest;
}

size_t TCachedSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
  // A large read goes straight through: it would only push the small ones out.
  if (count > kBlock) {
    const size_t n = FInner.ReadAt(offset, buffer, count);
    FBytesRead += n;
    return n;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const uint64_t at = offset + done;
    if (at < offset) break;  // past the end of the offsets
    const TBlock& block = BlockAt(at - at % kBlock);
    const size_t within = static_cast<size_t>(at % kBlock);
    // The block came back short and ends before this offset, so the read returns what it has.
    if (within >= block.Have) break;
    const size_t n = std::min(count - done, block.Have - within);
    std::memcpy(out + done, block.Bytes.data() + within, n);
    done += n;
  }
  return done;
}

}  // namespace glint
