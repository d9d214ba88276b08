// Any bytes as a file that may be an archive or a compressed stream: libarchive reads them
// through our callbacks over memory, as the viewer lists and decompresses a file, and must
// never crash, read out of bounds or run past its caps.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/ArchiveReader.h"
#include "archive/CompressedStream.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glint::SniffArchive(data, size);

  glint::TMemoryStream listed(std::vector<uint8_t>(data, data + size));
  glint::TArchiveReader reader(listed);
  glint::TListOptions options;
  options.RowCap = 5000;
  options.BatchRows = 7;
  uint64_t rows = 0;
  const glint::TArchiveListing listing =
      reader.List([&](std::vector<glint::TArchiveEntry>& batch,
                      const glint::TArchiveListing&) { rows += batch.size(); },
                  options);
  Check(rows == listing.Rows && rows <= options.RowCap);
  glint::SummaryText(listing);

  glint::TMemoryStream packed(std::vector<uint8_t>(data, data + size));
  glint::TStreamOptions stream;
  stream.Cap = 1u << 20;
  stream.PieceBytes = 4096;
  uint64_t bytes = 0;
  const glint::TStreamResult result = glint::DecompressStream(
      packed, L"fuzz.gz", [&](const uint8_t*, size_t count) { bytes += count; }, stream);
  Check(bytes == result.Bytes && bytes <= stream.Cap);
  return 0;
}
