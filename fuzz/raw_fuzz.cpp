// Any bytes as a camera RAW: the bounded walk over TIFF directories, maker notes, RAF's
// header and CR3's boxes that finds the preview JPEG. What it finds lies within the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "picture/RawPreview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const glint::TRawReadAt readAt = [data, size](uint64_t at, void* buffer, size_t count) -> size_t {
    if (at >= size) return 0;
    const size_t n = count < size - at ? count : static_cast<size_t>(size - at);
    std::memcpy(buffer, data + at, n);
    return n;
  };
  const auto preview = glint::FindRawPreview(readAt, size);
  if (preview && (preview->Offset > size || preview->Length > size - preview->Offset ||
                  data[preview->Offset] != 0xFF))
    __builtin_trap();
  return 0;
}
