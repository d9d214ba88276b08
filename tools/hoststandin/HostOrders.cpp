/*
 * Turns one order line into a change of the pamphlet fields and a TOrderResult that tells the
 * caller what to write, how long to wait and what to answer. Execute splits off the first word,
 * chooses the branch and hands the rest of the line to the parsers; these report bad input by
 * throwing, which Execute turns into an "error" answer. No file or window is touched here: encoded
 * bytes travel back in the result. FFields carries the state from one order to the next, and its
 * Sequence has to be advanced before the pamphlet is encoded.
 */
#include "hoststandin/HostOrders.h"

#include <cstdio>
#include <stdexcept>

namespace glint {
namespace {

using std::string_view;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

string_view TrimLeft(string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// Splits off the first word; the rest is what follows the single blank after it, kept as
// it is (paths may begin or end with blanks).
string_view NextWord(string_view& s) {
  s = TrimLeft(s);
  size_t i = 0;
  while (i < s.size() && !IsBlank(s[i])) ++i;
  const string_view word = s.substr(0, i);
  // At the end of the text there is no blank to drop. With two blanks in "thispath  a.txt" the
  // word is "thispath" and s keeps " a.txt", one blank included.
  s.remove_prefix(i < s.size() ? i + 1 : i);
  return word;
}

// Changes ASCII letters only, so the bytes of longer UTF-8 characters pass through untouched.
std::string Lower(string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void Fail(const std::string& message) { throw std::invalid_argument(message); }

// Decimal, or hexadecimal after "0x"; at most max.
uint32_t ParseNumber(string_view text, uint32_t max) {
  text = TrimLeft(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // A bare "0x" is too short to count as hexadecimal; it is read as decimal and fails at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty()) Fail("a number is missing");
  uint64_t value = 0;
  for (char c : text) {
    const int d = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) Fail("not a number: " + std::string(text));
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    // Checked after each digit, so value is at most max before the next multiplication and 64 bits
    // suffice. With max 255, "300" runs through 3 and 30 and fails at 300.
    if (value > max) Fail("number too large (at most " + std::to_string(max) + ")");
  }
  return static_cast<uint32_t>(value);
}

// A one-byte field: one ASCII character as it stands, or 0xHH for any byte.
char ParseChar(string_view text) {
  // Tested before the number form: "5" is the character 5, while the byte 5 has to be written
  // 0x05. A lone byte from 0x80 up is refused, being no ASCII character.
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) return text[0];
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return static_cast<char>(ParseNumber(text, 255));
  Fail("a character field takes one ASCII character or 0xHH");
}

}  // namespace

// high holds the first digit of a pair, or -1 between pairs. Blanks are skipped only between
// pairs, so "01 ff" gives 1 and 255 but "0 1" fails at the blank. Empty text gives no bytes and no
// error.
std::vector<uint8_t> ParseHexBytes(string_view text) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    if (IsBlank(c) && high < 0) continue;
    const int d = HexValue(c);
    if (d < 0) Fail("hex bytes expected, as in \"01 ff\"");
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) Fail("odd number of hex digits");
  return bytes;
}

THostOrders::THostOrders(uint32_t hwnd, bool keepsSentinel) : FKeepsSentinel(keepsSentinel) {
  FFields.Sequence = 1;
  FFields.HWnd = hwnd;
}

void THostOrders::SetInfo(std::string pidHex, std::string sentinel, std::string folder) {
  FPidHex = std::move(pidHex);
  FSentinel = std::move(sentinel);
  FFolder = std::move(folder);
}

// Handle and Sequence are read from FFields at each call, so an earlier "set hwnd" shows up here;
// the other three texts stay as SetInfo stored them.
std::string THostOrders::InfoLine(const std::string& prefix) const {
  char hwnd[16];
  std::snprintf(hwnd, sizeof hwnd, "0x%08X", static_cast<unsigned>(FFields.HWnd));
  return prefix + "\tpid=" + FPidHex + "\thwnd=" + hwnd +
         "\tsequence=" + std::to_string(FFields.Sequence) + "\tsentinel=" + FSentinel +
         "\tfolder=" + FFolder;
}

// 65535 is skipped: a reader that was reset takes it for "nothing seen yet".
void THostOrders::NextSequence() {
  // The cast wraps at 16 bits: 65534 steps to 65535 and on to 0, and a 65535 put there by "set
  // sequence" becomes 0 as well.
  FFields.Sequence = static_cast<uint16_t>(FFields.Sequence + 1);
  if (FFields.Sequence == 65535) FFields.Sequence = 0;
}

TOrderResult THostOrders::Written(std::vector<uint8_t> bytes) const {
  TOrderResult r;
  r.Answer = "ok " + std::to_string(FFields.Sequence);
  r.Sentinel = std::move(bytes);
  return r;
}

// The parsers throw before the assignment takes place, so a bad value leaves its field as it was.
TOrderResult THostOrders::Set(string_view field, string_view value) {
  const std::string name = Lower(field);
  TPamphletFields& f = FFields;
  if (name == "sequence")
    f.Sequence = static_cast<uint16_t>(ParseNumber(value, 0xFFFF));
  else if (name == "hwnd")
    f.HWnd = ParseNumber(value, 0xFFFFFFFF);
  else if (name == "handshake")
    f.Handshake = ParseChar(value);
  else if (name == "screenstatus")
    f.ScreenStatus = ParseChar(value);
  else if (name == "command")
    f.Command = ParseChar(value);
  else if (name == "commandchar")
    f.CommandChar = ParseChar(value);
  else if (name == "page")
    f.Page = ParseChar(value);
  else if (name == "blocksize")
    f.BlockSize = static_cast<uint8_t>(ParseNumber(value, 255));
  else if (name == "revision")
    f.Revision = static_cast<uint8_t>(ParseNumber(value, 255));
  else if (name == "stats")
    f.Stats = ParseChar(value);
  else if (name == "block")
    f.Block = ParseHexBytes(value);
  else if (name == "thispath")
    f.ThisPath = value;
  else if (name == "otherpath")
    f.OtherPath = value;
  else if (name == "entryline")
    f.EntryLine = value;
  else
    Fail("unknown field \"" + std::string(field) + "\"");
  return Written(Pamphlet());
}

TOrderResult THostOrders::Broken(string_view how) {
  const std::string fault = Lower(NextWord(how));
  TPamphletFault kind;
  size_t cut = 0;
  if (fault == "checksum")
    kind = TPamphletFault::pfBadChecksum;
  else if (fault == "closing")
    kind = TPamphletFault::pfBadClosingCopy;
  else if (fault == "blocksize2")
    kind = TPamphletFault::pfBlockSize2;
  else if (fault == "cut") {
    kind = TPamphletFault::pfCutShort;
    cut = ParseNumber(how, 0xFFFFFFFF);
  } else
    Fail("broken takes checksum, closing, cut <length> or blocksize2");
  // Comes after the fault and its length are parsed, so a mistyped order uses up no Sequence. The
  // fault itself is not stored; a later "write" encodes without it.
  NextSequence();
  return Written(EncodeBrokenPamphlet(FFields, kind, cut));
}

std::optional<TOrderResult> THostOrders::Execute(string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  string_view rest = line;
  const std::string order = Lower(NextWord(rest));
  // The empty test must come first, as order[0] is looked at next. "#quit" without a blank is a
  // comment too.
  if (order.empty() || order[0] == '#') return std::nullopt;
  try {
    TOrderResult r;
    const bool writesSentinel = order == "highlight" || order == "command" || order == "set" ||
                                order == "bump" || order == "write" || order == "broken" ||
                                order == "raw";
    // Refuses before any branch runs, so the fields stay unchanged on a host without zbar.dat.
    if (writesSentinel && !FKeepsSentinel) Fail("this host keeps no zbar.dat (started with /NoZB)");
    if (order == "highlight") {
      FFields.ThisPath = rest;
      FFields.Command = 0;
      FFields.CommandChar = 0;
      NextSequence();
      return Written(Pamphlet());
    }
    if (order == "command") {
      // Parsed first because it may throw; Command and Sequence then keep their old values.
      FFields.CommandChar = ParseChar(rest);
      FFields.Command = '^';
      NextSequence();
      return Written(Pamphlet());
    }
    if (order == "set") {
      const string_view field = NextWord(rest);
      return Set(field, rest);
    }
    if (order == "bump") {
      NextSequence();
      return Written(Pamphlet());
    }
    if (order == "write") return Written(Pamphlet());
    if (order == "broken") return Broken(rest);
    if (order == "raw") {
      r = Written(ParseHexBytes(rest));
      // Replaces the "ok <Sequence>" from Written, since the raw bytes need not contain that
      // number.
      r.Answer = "ok";
      return r;
    }
    if (order == "pidfile") {
      r.PidFile = ParseHexBytes(rest);
      r.Answer = "ok";
    } else if (order == "info") {
      r.Answer = InfoLine("ok");
    } else if (order == "pause") {
      // Only records the wait, at most one hour; the caller does the sleeping.
      r.PauseMs = ParseNumber(rest, 3600000);
      r.Answer = "ok";
    } else if (order == "quit") {
      r.Quit = true;
      r.Answer = "ok";
    } else {
      Fail("unknown order \"" + order + "\"");
    }
    return r;
  } catch (const std::exception& e) {
    // Starts from a fresh result, so a failed order asks for no file to be written and no end of
    // the host.
    TOrderResult r;
    r.Answer = std::string("error ") + e.what();
    return r;
  }
}

}  // namespace glint
