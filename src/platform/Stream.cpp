/*
 * Implements exact reads on top of a stream's partial Read, and a memory stream whose Read and
 * Seek share one position.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

namespace glint {

void TStream::ReadBuffer(void* buffer, size_t count) {
  // A short read has already moved the position and filled part of the buffer when this throws.
  if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  const auto size = static_cast<int64_t>(FBytes.size());
  if (FPosition >= size || count == 0) return 0;
  const size_t n =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size - FPosition));
  std::memcpy(buffer, FBytes.data() + FPosition, n);
  FPosition += static_cast<int64_t>(n);
  return n;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? FPosition
                                                    : static_cast<int64_t>(FBytes.size());
  // Clamped at the start but not at the end; reading from beyond the end returns 0.
  FPosition = std::max<int64_t>(0, base + offset);
  return FPosition;
}

}  // namespace glint
