/*
 * Converts text between UTF-8 and UTF-16, reads integers from text and writes addresses as text.
 * Both text converters walk the input once by index and put U+FFFD where it is ill-formed instead
 * of raising an error. The integer parser is strict: whatever it cannot read in full goes to one
 * helper, which throws with the whole original text in the message.
 */
#include "platform/TextConv.h"

#include <cstdint>

#include "platform/Exceptions.h"

namespace glint {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::wstring& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    // The 20 bits left after the subtraction are split into two halves of ten: U+1F600 leaves
    // 0xF600, which gives the pair D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::wstring Utf8ToUtf16(std::string_view utf8) {
  std::wstring out;
  // Enough for any input: one to three bytes make one UTF-16 unit, and four bytes make two.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte, which rules out
    // overlong forms, surrogates and values above U+10FFFF.
    size_t len = 0;
    // E0 9F BF would spell U+07FF, which fits in two bytes, so E0 raises lo to A0. ED A0 80 would
    // spell the surrogate U+D800, so ED lowers hi to 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3, cp = lead & 0x0F;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4, cp = lead & 0x07;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; each is replaced by
      // itself.
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    // k counts the bytes accepted so far, the lead included. It falls short of len when the input
    // ends or a byte does not fit.
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      const unsigned char b = p[i + k];
      if (k == 1 ? (b < lo || b > hi) : !IsContinuation(b)) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (k == len) {
      AppendUtf16(out, cp);
    } else {
      out.push_back(static_cast<wchar_t>(kReplacement));
    }
    // The byte that did not fit is not skipped but read again as a lead: E2 82 41 gives one U+FFFD
    // and then "A". As k is at least 1, the loop always advances.
    i += k;
  }
  return out;
}

std::string Utf16ToUtf8(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    // The cast keeps 16 bits, so an element is read as one UTF-16 unit even where wchar_t is
    // wider.
    char32_t cp = static_cast<uint16_t>(utf16[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size()) {
      const char32_t low = static_cast<uint16_t>(utf16[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A joined pair is already above this range, so what is left here is a surrogate without its
    // partner. The unit after it was not consumed and is converted in its own turn.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

[[noreturn]] void RaiseConvert(const std::wstring& text) {
  throw EConvertError(L"'" + text + L"' is not a valid integer value");
}

}  // namespace

int32_t StrToInt(const std::wstring& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  bool hex = false;
  if (i < text.size() && text[i] == L'$') {
    hex = true, ++i;
  } else if (i + 1 < text.size() && text[i] == L'0' &&
             (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    hex = true, i += 2;
  }
  // Refuses empty text, a sign alone and a prefix without digits.
  if (i >= text.size()) RaiseConvert(text);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d =
        hex ? HexDigit(text[i]) : (text[i] >= L'0' && text[i] <= L'9' ? text[i] - L'0' : -1);
    if (d < 0) RaiseConvert(text);
    // The limit is tested after each digit, so value has at most 32 bits before the next
    // multiplication and cannot overflow 64.
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    // Hexadecimal takes the full 32 bits; decimal must fit a signed 32-bit value.
    if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) RaiseConvert(text);
  }
  // The loop lets decimal 2147483648 through for the sake of "-2147483648"; without the minus it
  // is refused here.
  if (!hex && !negative && value > 0x7FFFFFFF) RaiseConvert(text);
  // Unsigned subtraction wraps, so the low 32 bits are the two's complement: "-5" becomes
  // FFFFFFFB. "$FFFFFFFF" likewise comes out as -1.
  const uint32_t bits = static_cast<uint32_t>(negative ? (0 - value) : value);
  return static_cast<int32_t>(bits);
}

std::wstring AddressText(uint64_t address) {
  std::wstring text(16, L'0');
  // Fills from the last digit backwards, four bits at a time, so small addresses keep their
  // leading zeros.
  for (size_t i = text.size(); i-- > 0; address >>= 4)
    text[i] = L"0123456789ABCDEF"[address & 0xF];
  return text;
}

}  // namespace glint
