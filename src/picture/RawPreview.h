#pragma once
// The preview JPEG that a camera stores inside its RAW file, found without decoding the
// sensor data: a bounded walk over the file's TIFF structure (CR2, NEF, ARW, DNG, PEF, SRW,
// and Panasonic's RW2 and Olympus's ORF, whose maker note holds it), Fujifilm's RAF header,
// and the boxes of Canon's CR3. Of every JPEG found, the largest that libjpeg-turbo decodes
// (baseline or progressive, not the lossless JPEG that holds some cameras' sensor data).
// Every offset is checked against the file's size, every directory is read once (a loop
// ends the walk) and the walk is bounded in depth and count, so any bytes are safe here.
// Portable: the fuzzer runs it natively.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace glint {

struct TRawPreview {
  // The kind of RAW, in words ("Nikon NEF or another TIFF-based RAW", "Canon CR3", ...).
  std::wstring Kind;
  // Where the JPEG lies in the file.
  uint64_t Offset = 0;
  uint64_t Length = 0;
  // Its size, from its frame header.
  int Width = 0;
  int Height = 0;
  // The orientation that the RAW's own metadata names (1 to 8); 0 when it names none, and the
  // JPEG's own EXIF then tells.
  int Orientation = 0;
};

// Up to count bytes of the file at position at; how many there were.
using TRawReadAt = std::function<size_t(uint64_t at, void* buffer, size_t count)>;

// Whether the file's first bytes (up to 16) may start a camera RAW: a TIFF header, or the
// signature of RAF or CR3. A quick look before the walk.
bool MayBeRaw(const uint8_t* head, size_t size);

// The largest decodable preview JPEG of the camera RAW of fileSize bytes; nothing when the
// file is no camera RAW that we know (a plain TIFF is none) or holds no such JPEG.
std::optional<TRawPreview> FindRawPreview(const TRawReadAt& readAt, uint64_t fileSize);

}  // namespace glint
