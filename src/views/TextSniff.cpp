#include "views/TextSniff.h"

#include <algorithm>

namespace glint {

namespace {

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Control characters that text files hold anyway: tab, line and page breaks, the old end
// of file mark and the escape of coloured logs.
bool TextControl(uint8_t b) {
  return b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v' || b == 0x1A || b == 0x1B;
}

TTextEncoding Utf16ByNuls(const uint8_t* data, size_t size) {
  const size_t pairs = size / 2;
  if (pairs == 0) return TTextEncoding::teBinary;
  size_t evenNuls = 0, oddNuls = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    evenNuls += data[i] == 0;
    oddNuls += data[i + 1] == 0;
  }
  // Text in Latin script as UTF-16 has a NUL in most characters' high byte and almost never
  // two in one character.
  if (oddNuls * 10 >= pairs * 7 && evenNuls * 50 <= pairs) return TTextEncoding::teUtf16Le;
  if (evenNuls * 10 >= pairs * 7 && oddNuls * 50 <= pairs) return TTextEncoding::teUtf16Be;
  return TTextEncoding::teBinary;
}

}  // namespace

int Utf8SequenceLength(std::string_view text) {
  const auto b0 = static_cast<uint8_t>(text[0]);
  if (b0 < 0x80) return 1;
  int length;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<size_t>(i) >= text.size()) return -1;
    const auto b = static_cast<uint8_t>(text[i]);
    if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return length;
}

TSniff SniffText(const uint8_t* data, size_t size, bool whole) {
  TSniff sniff;
  if (size == 0) return sniff;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
    return {TTextEncoding::teUtf8Bom, 3, false};
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
    return {TTextEncoding::teUtf16LeBom, 2, false};
  if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
    return {TTextEncoding::teUtf16BeBom, 2, false};

  size_t nuls = 0, controls = 0;
  for (size_t i = 0; i < size; ++i) {
    nuls += data[i] == 0;
    controls += data[i] < 0x20 && data[i] != 0 && !TextControl(data[i]);
  }
  if (nuls > 0) {
    sniff.Encoding = Utf16ByNuls(data, size);
    if (sniff.Encoding != TTextEncoding::teBinary) return sniff;
  }
  // A few stray control characters are text's; more than one in a hundred bytes is not.
  if (controls * 100 > size) {
    sniff.Encoding = TTextEncoding::teBinary;
    return sniff;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool valid = true;
  for (size_t i = 0; i < size;) {
    const int length = Utf8SequenceLength(text.substr(i));
    if (length == -1 && !whole) break;  // the sample cuts the last character
    if (length <= 0) {
      valid = false;
      break;
    }
    sniff.MultiByte |= length > 1;
    i += static_cast<size_t>(length);
  }
  // A stray NUL (a log written over a crash, a padded record) does not make valid UTF-8
  // binary; many, or NULs in bytes that are not UTF-8, do.
  if (nuls > 0 && (!valid || nuls > std::max<size_t>(1, size / 1024))) {
    sniff.Encoding = TTextEncoding::teBinary;
    sniff.MultiByte = false;
    return sniff;
  }
  sniff.Encoding = valid ? TTextEncoding::teUtf8 : TTextEncoding::teAnsi;
  if (!valid) sniff.MultiByte = false;
  sniff.Open = valid && !sniff.MultiByte && !whole;
  return sniff;
}

std::wstring EncodingName(TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::teEmpty:
      return L"empty";
    case TTextEncoding::teUtf8Bom:
    case TTextEncoding::teUtf8:
      return L"UTF-8";
    case TTextEncoding::teUtf16LeBom:
    case TTextEncoding::teUtf16Le:
      return L"UTF-16 LE";
    case TTextEncoding::teUtf16BeBom:
    case TTextEncoding::teUtf16Be:
      return L"UTF-16 BE";
    case TTextEncoding::teAnsi:
      return L"ANSI code page";
    case TTextEncoding::teBinary:
      return L"binary";
  }
  return L"";
}

std::wstring EncodingReason(const TSniff& sniff) {
  switch (sniff.Encoding) {
    case TTextEncoding::teUtf8Bom:
    case TTextEncoding::teUtf16LeBom:
    case TTextEncoding::teUtf16BeBom:
      return L"byte-order mark";
    case TTextEncoding::teUtf16Le:
    case TTextEncoding::teUtf16Be:
      return L"no mark; NULs at alternate places";
    case TTextEncoding::teUtf8:
      return sniff.MultiByte ? L"no mark; valid UTF-8" : L"no mark; plain ASCII";
    case TTextEncoding::teAnsi:
      return L"not UTF-8, no NULs: the system's code page";
    case TTextEncoding::teBinary:
      return L"NULs or control characters";
    case TTextEncoding::teEmpty:
      return L"no bytes";
  }
  return L"";
}

std::wstring TLineEndings::Describe() const {
  std::wstring text;
  auto add = [&text](uint64_t count, const wchar_t* name) {
    if (count == 0) return;
    if (!text.empty()) text += L", ";
    text += name + (L" " + std::to_wstring(count));
  };
  add(Crlf, L"CR LF");
  add(Lf, L"LF");
  add(Cr, L"CR");
  return text.empty() ? L"none" : text;
}

TTextDecoder::TTextDecoder(const TSniff& sniff, TAnsiConverter ansi)
    : FSniff(sniff), FAnsi(std::move(ansi)), FMarkLeft(sniff.MarkLength) {
  if (!FAnsi) FAnsi = Latin1ToUtf8;
}

void TTextDecoder::Feed(const uint8_t* bytes, size_t size, bool last, std::string& out) {
  std::string_view piece(reinterpret_cast<const char*>(bytes), size);
  // The mark may come in pieces too.
  const size_t skip = std::min(FMarkLeft, piece.size());
  piece.remove_prefix(skip);
  FMarkLeft -= skip;
  std::string joined;
  if (!FCarry.empty()) {
    joined = std::move(FCarry);
    joined.append(piece);
    FCarry.clear();
    piece = joined;
  }
  const size_t start = out.size();
  if (FSniff.Open)
    DecodeOpen(piece, last, out);
  else
    Decode(piece, last, out);
  CountEndings(std::string_view(out).substr(start));
  if (last && FPendingCr) {
    ++FEndings.Cr;
    FPendingCr = false;
  }
  BreakLongLines(out, start);
}

bool TTextDecoder::HoldsPart() const {
  if (FPendingCr) return true;
  if (!FSniff.Open) return !FCarry.empty();
  // Held for the verdict: only a UTF-8 sequence cut at its end waits for more.
  const std::string_view held(FCarry);
  for (size_t i = 0; i < held.size();) {
    const int length = Utf8SequenceLength(held.substr(i));
    if (length <= 0) return length == -1;
    i += static_cast<size_t>(length);
  }
  return false;
}

void TTextDecoder::Cut(std::string& out) {
  const size_t start = out.size();
  std::string held;
  held.swap(FCarry);
  if (FSniff.Open && !held.empty()) {
    // What is held starts with the first byte beyond ASCII: it settles the verdict as it is.
    Settle(held, false);
  }
  Decode(held, false, out);
  FCarry.clear();
  CountEndings(std::string_view(out).substr(start));
  BreakLongLines(out, start);
}

void TTextDecoder::Decode(std::string_view in, bool last, std::string& out) {
  switch (FSniff.Encoding) {
    case TTextEncoding::teUtf16LeBom:
    case TTextEncoding::teUtf16Le:
      DecodeUtf16(in, last, false, out);
      break;
    case TTextEncoding::teUtf16BeBom:
    case TTextEncoding::teUtf16Be:
      DecodeUtf16(in, last, true, out);
      break;
    case TTextEncoding::teAnsi: {
      const size_t taken = std::min(FAnsi(in, last, out), in.size());
      FCarry.assign(in.substr(taken));
      if (last && !FCarry.empty()) {
        out += kReplacement;
        FCarry.clear();
      }
      break;
    }
    default:
      DecodeUtf8(in, last, out);
      break;
  }
}

// Plain ASCII is the same text either way; the first byte beyond it and those after it
// decide, once kSettleBytes of them are there or the file ends.
void TTextDecoder::DecodeOpen(std::string_view in, bool last, std::string& out) {
  size_t i = 0;
  while (i < in.size() && static_cast<uint8_t>(in[i]) < 0x80) ++i;
  out.append(in.substr(0, i));
  if (i == in.size()) return;
  in.remove_prefix(i);
  if (!last && in.size() < kSettleBytes) {
    FCarry.assign(in);
    return;
  }
  Settle(in.substr(0, kSettleBytes), last && in.size() <= kSettleBytes);
  Decode(in, last, out);
}

void TTextDecoder::Settle(std::string_view sample, bool end) {
  bool valid = true;
  for (size_t i = 0; i < sample.size();) {
    const int length = Utf8SequenceLength(sample.substr(i));
    if (length == -1 && !end) break;
    if (length <= 0) {
      valid = false;
      break;
    }
    i += static_cast<size_t>(length);
  }
  FSniff.Open = false;
  FSniff.Encoding = valid ? TTextEncoding::teUtf8 : TTextEncoding::teAnsi;
  FSniff.MultiByte = valid;
}

void TTextDecoder::DecodeUtf8(std::string_view in, bool last, std::string& out) {
  size_t i = 0, run = 0;  // run: start of the valid bytes not yet copied
  while (i < in.size()) {
    const int length = Utf8SequenceLength(in.substr(i));
    if (length > 0) {
      i += static_cast<size_t>(length);
      continue;
    }
    out.append(in.substr(run, i - run));
    if (length == -1 && !last) {
      FCarry.assign(in.substr(i));
      return;
    }
    // A broken sequence: one replacement for its first byte, then go on with the next.
    out += kReplacement;
    ++i;
    run = i;
  }
  out.append(in.substr(run));
}

void TTextDecoder::DecodeUtf16(std::string_view in, bool last, bool bigEndian, std::string& out) {
  auto unit = [&](size_t at) -> char16_t {
    const auto a = static_cast<uint8_t>(in[at]), b = static_cast<uint8_t>(in[at + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  size_t i = 0;
  while (i + 1 < in.size()) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= in.size()) {
        if (!last) break;  // the low half may come with the next piece
        out += kReplacement;
        i += 2;
        continue;
      }
      const char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00), out);
        i += 4;
      } else {
        out += kReplacement;
        i += 2;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += kReplacement;
      i += 2;
    } else {
      AppendUtf8(u, out);
      i += 2;
    }
  }
  FCarry.assign(in.substr(i));
  if (last && !FCarry.empty()) {
    out += kReplacement;
    FCarry.clear();
  }
}

void TTextDecoder::CountEndings(std::string_view text) {
  for (const char c : text) {
    if (FPendingCr) {
      FPendingCr = false;
      if (c == '\n') {
        ++FEndings.Crlf;
        continue;
      }
      ++FEndings.Cr;
    }
    if (c == '\r')
      FPendingCr = true;
    else if (c == '\n')
      ++FEndings.Lf;
  }
}

// A line feed before the character that would make a line longer than the limit; the text is
// copied only when a line is broken.
void TTextDecoder::BreakLongLines(std::string& out, size_t start) {
  if (FLineLimit == 0) return;
  std::string broken;
  size_t copied = 0;
  for (size_t i = start; i < out.size(); ++i) {
    const auto c = static_cast<uint8_t>(out[i]);
    if (c == '\n' || c == '\r') {
      FLineChars = 0;
      FLineBroken = false;
      continue;
    }
    if ((c & 0xC0) == 0x80) continue;  // inside a character
    if (FLineChars == FLineLimit) {
      if (broken.empty()) broken.reserve(out.size() + (out.size() - start) / FLineLimit + 1);
      broken.append(out, copied, i - copied);
      broken += '\n';
      copied = i;
      FLineChars = 0;
      if (!FLineBroken) ++FBrokenLines;
      FLineBroken = true;
    }
    ++FLineChars;
  }
  if (copied == 0) return;
  broken.append(out, copied, std::string::npos);
  out.swap(broken);
}

size_t Latin1ToUtf8(std::string_view bytes, bool /*last*/, std::string& out) {
  for (const char c : bytes) AppendUtf8(static_cast<uint8_t>(c), out);
  return bytes.size();
}

}  // namespace glint
