#pragma once
// What a file's first bytes say it holds, and its text turned into the UTF-8 that the text
// view holds. Portable: the fuzzer builds it natively.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace glint {

enum class TTextEncoding : uint8_t {
  teEmpty,       // nothing to read
  teUtf8Bom,     // EF BB BF
  teUtf16LeBom,  // FF FE
  teUtf16BeBom,  // FE FF
  teUtf16Le,     // no mark; NULs at every odd place
  teUtf16Be,     // no mark; NULs at every even place
  teUtf8,        // no mark; valid UTF-8 (plain ASCII included)
  teAnsi,        // no NULs, few control characters, not UTF-8: the system's ANSI code page
  teBinary,
};

struct TSniff {
  TTextEncoding Encoding = TTextEncoding::teEmpty;
  // Bytes of the byte-order mark, which the text leaves out.
  size_t MarkLength = 0;
  // For teUtf8: at least one character beyond ASCII was seen.
  bool MultiByte = false;
  // For teUtf8: the sample was plain ASCII and not the whole file, so the first byte beyond
  // ASCII still decides between UTF-8 and the code page (the decoder settles it).
  bool Open = false;
};

// The verdict on the first bytes of a file. Whole: these are all of it, so a multi-byte
// sequence cut at the end is an error rather than the cut of the sample. A few NULs in text
// that is otherwise valid UTF-8 leave it text.
TSniff SniffText(const uint8_t* Data, size_t Size, bool Whole);

// Why the encoding was chosen, for a person: "byte-order mark", "valid UTF-8", ...
std::wstring EncodingName(TTextEncoding Encoding);
std::wstring EncodingReason(const TSniff& Sniff);

// Line endings seen in the text so far.
struct TLineEndings {
  uint64_t Crlf = 0, Lf = 0, Cr = 0;
  uint64_t Lines() const { return Crlf + Lf + Cr + 1; }
  std::wstring Describe() const;
};

// Turns a file's bytes, fed in pieces of any size, into UTF-8 that is always valid: a broken
// sequence, a lone surrogate or an odd last byte becomes U+FFFD. The mark is skipped. The
// text is the same however the bytes are cut into pieces.
class TTextDecoder {
 public:
  // Bytes of the system's ANSI code page to UTF-8: appends what it converts to Out and
  // returns how many bytes it took (a double-byte character cut at the end of a piece waits
  // for the next one, unless Last).
  using TAnsiConverter = std::function<size_t(std::string_view Bytes, bool Last, std::string& Out)>;

  TTextDecoder(const TSniff& Sniff, TAnsiConverter Ansi);
  // Appends the text of Bytes to Out. Last: the file ends here.
  void Feed(const uint8_t* Bytes, size_t Size, bool Last, std::string& Out);
  // No more is read, though the file goes on (a cap): the bytes held back are decoded as far
  // as they make whole characters, and the rest is left out rather than replaced. A CR at
  // the cut is not counted, since its LF may lie beyond.
  void Cut(std::string& Out);
  const TLineEndings& LineEndings() const { return FEndings; }
  // The last piece ended inside a character, or after a CR whose LF may follow: the next
  // bytes complete it.
  bool HoldsPart() const;
  // The verdict, settled once the first byte beyond ASCII came where it was left open.
  const TSniff& Sniff() const { return FSniff; }

  // Lines of more than Limit characters are broken for display with a line feed, at a
  // character's boundary; 0 breaks none. The line endings count the lines of the file.
  void SetLineLimit(size_t Limit) { FLineLimit = Limit; }
  // Lines of the file broken so far.
  uint64_t BrokenLines() const { return FBrokenLines; }

  // Bytes beyond ASCII that settle an open verdict: enough to tell a word in UTF-8 from one
  // in a code page.
  static constexpr size_t kSettleBytes = 256;

 private:
  void Decode(std::string_view in, bool last, std::string& out);
  void DecodeOpen(std::string_view in, bool last, std::string& out);
  void Settle(std::string_view sample, bool end);
  void DecodeUtf8(std::string_view in, bool last, std::string& out);
  void DecodeUtf16(std::string_view in, bool last, bool bigEndian, std::string& out);
  void CountEndings(std::string_view text);
  void BreakLongLines(std::string& out, size_t start);

  TSniff FSniff;
  TAnsiConverter FAnsi;
  size_t FMarkLeft;
  std::string FCarry;  // bytes of a character cut at the end of the last piece
  TLineEndings FEndings;
  bool FPendingCr = false;
  size_t FLineLimit = 0;
  size_t FLineChars = 0;  // characters of the current line shown so far
  bool FLineBroken = false;
  uint64_t FBrokenLines = 0;
};

// The length of the valid UTF-8 sequence at the start of Text (1 to 4), 0 when it is broken,
// -1 when it may be the start of one that Text cuts.
int Utf8SequenceLength(std::string_view Text);

// Latin-1: what the decoder does with ANSI bytes where there is no system to ask.
size_t Latin1ToUtf8(std::string_view Bytes, bool Last, std::string& Out);

}  // namespace glint
