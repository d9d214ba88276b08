// Any bytes as a file our text view shows: the verdict on its first bytes, and its text fed
// to the decoder in pieces of any size, must never crash, and must always give the same valid
// UTF-8 however the bytes are cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "views/TextSniff.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const int length = glint::Utf8SequenceLength(std::string_view(text).substr(i));
    if (length <= 0) return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

std::string Decode(const glint::TSniff& sniff, const uint8_t* data, size_t size, size_t piece,
                   size_t lineLimit = 0) {
  glint::TTextDecoder decoder(sniff, glint::Latin1ToUtf8);
  decoder.SetLineLimit(lineLimit);
  std::string out;
  size_t at = 0;
  do {
    const size_t n = piece == 0 ? size - at : std::min(piece, size - at);
    decoder.Feed(data + at, n, at + n == size, out);
    at += n;
  } while (at < size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte chooses how the rest is cut into pieces, the second which decoding is
  // forced on it besides the sniffed one.
  const size_t piece = data[0] % 17;
  const auto forced = static_cast<glint::TTextEncoding>(data[1] % 9);
  data += 2;
  size -= 2;
  const glint::TSniff sniffed = glint::SniffText(data, size, true);
  glint::SniffText(data, size, false);
  for (glint::TSniff sniff : {sniffed, glint::TSniff{forced, size % 4, false}}) {
    if (sniff.MarkLength > size) sniff.MarkLength = size;
    const std::string whole = Decode(sniff, data, size, 0);
    Check(ValidUtf8(whole));
    Check(Decode(sniff, data, size, piece == 0 ? 1 : piece) == whole);
  }
  // A verdict left open by a plain ASCII sample, and long lines broken: still valid, still
  // the same however cut.
  const glint::TSniff sample = glint::SniffText(data, std::min<size_t>(size, 64), false);
  const size_t limit = 1 + piece % 13;
  const std::string open = Decode(sample, data, size, 0, limit);
  Check(ValidUtf8(open));
  Check(Decode(sample, data, size, piece == 0 ? 1 : piece, limit) == open);
  // Valid UTF-8 without a mark comes through unchanged.
  if (sniffed.Encoding == glint::TTextEncoding::teUtf8)
    Check(Decode(sniffed, data, size, 0) == std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
