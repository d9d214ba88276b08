/*
 * Makes display text from bytes that may not be UTF-8. DisplayName walks the input, DecodeOne
 * checks one sequence at a time, and the result is either appended as a character or written out
 * in hex.
 */
#include "archive/DisplayName.h"

#include <cstdint>

namespace glint {

namespace {

void AppendHex(std::wstring& out, const wchar_t* prefix, uint32_t value, int digits) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void AppendCodePoint(std::wstring& out, uint32_t cp) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp > 0xFFFF) {
      // Splits the code point into a surrogate pair for a 16-bit wchar_t: U+1F600 leaves 0xF600,
      // which gives 0xD83D and 0xDE00.
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
      return;
    }
  }
  out += static_cast<wchar_t>(cp);
}

// The length of the well-formed UTF-8 sequence at s (and its code point), or 0.
size_t DecodeOne(std::string_view s, size_t i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t b0 = byte(0);
  size_t length;
  // The smallest value that needs this length. E0 80 80 decodes to 0, below 0x800, and is refused
  // as overlong.
  uint32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // Stray continuation bytes, C0 and C1 (overlong only) and F5 upwards (past U+10FFFF).
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not well-formed.
  if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::wstring DisplayName(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t length = DecodeOne(utf8, i, cp);
    if (length == 0) {
      // Only one byte is given up, so decoding picks up again at the next: E2 followed by "A"
      // shows as "\xE2A".
      AppendHex(out, L"\\x", static_cast<uint8_t>(utf8[i]), 2);
      ++i;
      continue;
    }
    if (cp < 0x20 || cp == 0x7F)
      AppendHex(out, L"\\x", cp, 2);
    else if (cp >= 0x80 && cp <= 0x9F)
      AppendHex(out, L"\\u", cp, 4);
    else
      AppendCodePoint(out, cp);
    i += length;
  }
  return out;
}

}  // namespace glint
