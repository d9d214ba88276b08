#include "picture/OwnFormats.h"

#include <cstring>

#include "picture/WebpDecoder.h"

namespace glint {

namespace {

bool StartsWith(const uint8_t* head, size_t size, const char* text) {
  const size_t length = std::strlen(text);
  return size >= length && std::memcmp(head, text, length) == 0;
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "8BPS", version 1 (PSD) or 2 (PSB).
bool IsPsd(const uint8_t* head, size_t size) {
  return size >= 6 && StartsWith(head, size, "8BPS") && head[4] == 0 &&
         (head[5] == 1 || head[5] == 2);
}

// Binary greymap or pixmap, the two that stb_image reads.
bool IsPnm(const uint8_t* head, size_t size) {
  return size >= 3 && head[0] == 'P' && (head[1] == '5' || head[1] == '6') && IsSpace(head[2]);
}

bool IsHdr(const uint8_t* head, size_t size) {
  return StartsWith(head, size, "#?RADIANCE\n") || StartsWith(head, size, "#?RGBE\n");
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The header's fields as stb_image checks them, and a file long enough for what it claims:
// at least the pixels' bytes when stored plainly, at least one packet per 128 pixels when
// run-length encoded.
bool IsTga(const uint8_t* head, size_t size, uint64_t fileSize) {
  if (size < 18) return false;
  const unsigned idLength = head[0], mapType = head[1], type = head[2];
  const unsigned mapLength = Le16(head + 5), mapBits = head[7];
  const unsigned width = Le16(head + 12), height = Le16(head + 14), bits = head[16];
  if (mapType > 1 || width == 0 || height == 0) return false;
  const unsigned baseType = type & 7;
  if (type != baseType && type != baseType + 8) return false;
  if (mapType == 1) {
    if (baseType != 1 || mapLength == 0) return false;
    if (mapBits != 8 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
      return false;
    if (bits != 8 && bits != 16) return false;
  } else {
    if (baseType != 2 && baseType != 3) return false;
    // No palette: its fields are zero.
    for (int i = 3; i < 8; ++i)
      if (head[i] != 0) return false;
    if (baseType == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    if (baseType == 3 && bits != 8 && bits != 16) return false;
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  const uint64_t before =
      18 + idLength + (mapType ? (static_cast<uint64_t>(mapLength) * mapBits + 7) / 8 : 0);
  const uint64_t least =
      type > 8 ? (pixels + 127) / 128 * (1 + (bits + 7) / 8) : pixels * ((bits + 7) / 8);
  return fileSize >= before + least;
}

bool HasTgaFooter(const uint8_t* tail, size_t size) {
  static constexpr char kFooter[] = "TRUEVISION-XFILE.";  // and its terminating zero
  return size >= sizeof kFooter &&
         std::memcmp(tail + size - sizeof kFooter, kFooter, sizeof kFooter) == 0;
}

}  // namespace

TOwnFormat OwnFormatOf(const uint8_t* head, size_t headSize, const uint8_t* tail, size_t tailSize,
                       uint64_t fileSize) {
  if (IsWebp(head, headSize)) return TOwnFormat::ofWebp;
  if (IsPsd(head, headSize)) return TOwnFormat::ofPsd;
  if (IsHdr(head, headSize)) return TOwnFormat::ofHdr;
  if (IsPnm(head, headSize)) return TOwnFormat::ofPnm;
  if (HasTgaFooter(tail, tailSize) || IsTga(head, headSize, fileSize)) return TOwnFormat::ofTga;
  return TOwnFormat::ofNone;
}

}  // namespace glint
