// What a file's first bytes are taken for, the text made of them, and the colours chosen by
// a file's name or first line.
#include <gtest/gtest.h>

#include <string>

#include "views/Highlight.h"
#include "views/TextSniff.h"

namespace glint {
namespace {

using E = TTextEncoding;

// With whole false the bytes count as a sample of a longer file, so a character cut off at their
// end still passes as UTF-8. With whole true the same cut makes the verdict ANSI.
TSniff Sniff(const std::string& bytes, bool whole = true) {
  return SniffText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), whole);
}

// Bytes is a std::string because many rows hold NULs, which a plain C string could not carry past
// the first one. Whole comes last with a default, so only rows about a cut sample need to name it.
struct TSniffCase {
  const char* Name;
  std::string Bytes;
  E Expected;
  bool Whole = true;
};

TEST(Sniffing, BytesToVerdicts) {
  // The explicit length keeps the embedded NULs: 11 letters and spaces plus CR LF make 13
  // characters of two bytes, 26 in all. Without it the string would end at the first NUL.
  const std::string utf16le("h\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0\r\0\n\0", 26);
  const std::string utf16be("\0h\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0\r\0\n", 26);
  // A literal is split before a letter such as "e" because a hex escape swallows every hex digit
  // that follows it. The NUL rows rest on proportion: 2 NULs in 6002 bytes of ASCII are still
  // text, while 40 in 2040 make the file binary.
  const TSniffCase cases[] = {
      {"empty file", "", E::teEmpty},
      {"one byte", "x", E::teUtf8},
      {"one high byte", "\xE9", E::teAnsi},
      {"UTF-8 mark", "\xEF\xBB\xBFhello", E::teUtf8Bom},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", E::teUtf8Bom},
      {"UTF-16 LE mark", std::string("\xFF\xFEh\0i\0", 6), E::teUtf16LeBom},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0h\0i", 6), E::teUtf16BeBom},
      {"UTF-16 LE without a mark", utf16le, E::teUtf16Le},
      {"UTF-16 BE without a mark", utf16be, E::teUtf16Be},
      {"ASCII", "int main() {\n\treturn 0;\n}\n", E::teUtf8},
      {"UTF-8 with Cyrillic and CJK",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\xAD\xE6\x96\x87\n", E::teUtf8},
      {"UTF-8 whose last character the sample cuts", "abc \xE4\xB8", E::teUtf8, false},
      {"the same cut at the end of the file", "abc \xE4\xB8", E::teAnsi, true},
      {"ANSI with accents",
       "caf\xE9 cr\xE8me br\xFBl\xE9"
       "e\r\n",
       E::teAnsi},
      {"an overlong UTF-8 form", "\xC0\xAF path", E::teAnsi},
      {"a UTF-8 surrogate", "\xED\xA0\x80 x", E::teAnsi},
      {"a log with colour escapes", "\x1b[31merror\x1b[0m: failed\n", E::teUtf8},
      {"binary with a few NULs", std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF\0\0", 16),
       E::teBinary},
      {"control characters but no NUL", std::string(20, '\x01') + "text", E::teBinary},
      {"a UTF-8 log with one NUL", std::string("start \xE2\x9C\x93\n\0after the crash\n"),
       E::teUtf8},
      {"a long ASCII log with a few NULs",
       std::string(3000, 'x') + std::string(2, '\0') + std::string(3000, 'y'), E::teUtf8},
      {"one NUL in bytes that are not UTF-8", std::string("caf\xE9\0 crème", 12), E::teBinary},
      {"NULs in every other kilobyte's worth", std::string(40, '\0') + std::string(2000, 'z'),
       E::teBinary},
  };
  for (const TSniffCase& c : cases)
    EXPECT_EQ(Sniff(c.Bytes, c.Whole).Encoding, c.Expected) << c.Name;
  // Both inputs are judged UTF-8, so only this flag tells text with characters beyond ASCII (here
  // one of two bytes) from plain ASCII.
  EXPECT_TRUE(Sniff("\xD0\x9F").MultiByte);
  EXPECT_FALSE(Sniff("plain").MultiByte);
  EXPECT_EQ(Sniff("\xEF\xBB\xBFx").MarkLength, 3u);
}

// Decodes bytes whole and again fed one byte at a time: both give the same text.
std::string Decode(const std::string& bytes, const TSniff& sniff, size_t pieceSize) {
  // Latin1ToUtf8 is the converter for ANSI bytes, which is why the tables expect E9 to come out as
  // C3 A9.
  TTextDecoder decoder(sniff, Latin1ToUtf8);
  std::string out;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t at = 0;
  // The body must run once even for empty input, so that the decoder is told of the end. A
  // pieceSize of 0 would never advance and would loop for ever.
  do {
    const size_t n = std::min(pieceSize, bytes.size() - at);
    // The third argument is true only for the piece that reaches the end. Five bytes in pieces of
    // 2 are fed as 2, 2 and 1, with false, false and true.
    decoder.Feed(data + at, n, at + n == bytes.size(), out);
    at += n;
  } while (at < bytes.size());
  return out;
}

struct TDecodeCase {
  const char* Name;
  std::string Bytes;
  E Encoding;
  std::string Expected;
};

TEST(Decoding, BytesToTheUtf8TheViewHolds) {
  // EF BF BD is U+FFFD. Broken UTF-8 gives one for each bad byte, so the cut E4 B8 gives two,
  // while a lone UTF-16 surrogate gives one for its two bytes, as does a single odd byte at the
  // end. The pair D83D DE00 is U+1F600, in UTF-8 F0 9F 98 80.
  const TDecodeCase cases[] = {
      {"a mark with nothing after it", "\xEF\xBB\xBF", E::teUtf8Bom, ""},
      {"UTF-8 mark then text", "\xEF\xBB\xBFok", E::teUtf8Bom, "ok"},
      {"truncated UTF-8 at the end", "ab\xE4\xB8", E::teUtf8, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a stray continuation byte", "a\x80z", E::teUtf8, "a\xEF\xBF\xBDz"},
      {"UTF-16 LE with a surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6),
       E::teUtf16LeBom, "\xF0\x9F\x98\x80"},
      {"a lone high surrogate", std::string("\x3D\xD8x\0", 4), E::teUtf16Le, "\xEF\xBF\xBDx"},
      {"a lone low surrogate", std::string("\x00\xDEx\0", 4), E::teUtf16Le, "\xEF\xBF\xBDx"},
      {"an odd UTF-16 length", std::string("a\0b", 3), E::teUtf16Le, "a\xEF\xBF\xBD"},
      {"UTF-16 BE", std::string("\0h\0\xE9", 4), E::teUtf16Be, "h\xC3\xA9"},
      {"Latin-1 where there is no code page", "caf\xE9", E::teAnsi, "caf\xC3\xA9"},
  };
  for (const TDecodeCase& c : cases) {
    // The verdict is built by hand, so a row tests the decoder apart from SniffText. MarkLength
    // must then match the encoding for the mark to be left out of the text, and a row with any
    // other mark needs its length set here too.
    TSniff sniff{c.Encoding, 0, false};
    if (c.Encoding == E::teUtf8Bom) sniff.MarkLength = 3;
    if (c.Encoding == E::teUtf16LeBom) sniff.MarkLength = 2;
    // One more than the size puts everything into a single piece and is never 0, even for empty
    // bytes.
    EXPECT_EQ(Decode(c.Bytes, sniff, c.Bytes.size() + 1), c.Expected) << c.Name << ", whole";
    EXPECT_EQ(Decode(c.Bytes, sniff, 1), c.Expected) << c.Name << ", a byte at a time";
  }
}

TEST(Decoding, LineEndingsAreCountedAcrossPieces) {
  TTextDecoder decoder({E::teUtf8, 0, false}, nullptr);
  std::string out;
  // The first CR LF is split between the two pieces and must count once as CRLF, not as a CR and
  // an LF. The last CR has nothing after it and counts as a lone CR because the second Feed is
  // marked as the end.
  const std::string a = "one\r", b = "\ntwo\nthree\rfour\r";
  decoder.Feed(reinterpret_cast<const uint8_t*>(a.data()), a.size(), false, out);
  decoder.Feed(reinterpret_cast<const uint8_t*>(b.data()), b.size(), true, out);
  EXPECT_EQ(decoder.LineEndings().Crlf, 1u);
  EXPECT_EQ(decoder.LineEndings().Lf, 1u);
  EXPECT_EQ(decoder.LineEndings().Cr, 2u);
  // Lines are the endings plus one: 1 CRLF, 1 LF and 2 CR make 5, the last of them empty.
  EXPECT_EQ(decoder.LineEndings().Lines(), 5u);
}

// A sample of plain ASCII leaves the verdict open: the first bytes beyond ASCII settle it,
// wherever they lie, and however the bytes are cut into pieces.
TEST(Decoding, AnAsciiSampleLeavesTheVerdictToTheFirstByteBeyondIt) {
  // Longer than the 65536 bytes sampled below, so each tail lies beyond what the sniffer sees.
  const std::string ascii(70000, 'a');
  struct TCase {
    const char* Name;
    std::string Tail;
    E Settled;
    std::string Expected;
  } cases[] = {
      {"code page accents",
       "\ncaf\xE9;cr\xE8me;br\xFBl\xE9"
       "e\n",
       E::teAnsi,
       "\ncaf\xC3\xA9;cr\xC3\xA8me;br\xC3\xBBl\xC3\xA9"
       "e\n"},
      {"UTF-8", "\ncaf\xC3\xA9;\xE4\xB8\xAD\xE6\x96\x87\n", E::teUtf8,
       "\ncaf\xC3\xA9;\xE4\xB8\xAD\xE6\x96\x87\n"},
      {"a code page byte at the very end", "\xE9", E::teAnsi, "\xC3\xA9"},
      {"nothing beyond ASCII", "\nend\n", E::teUtf8, "\nend\n"},
  };
  for (const TCase& c : cases) {
    const std::string bytes = ascii + c.Tail;
    const TSniff sample = Sniff(bytes.substr(0, 65536), false);
    // An assertion that stops the test, since with a verdict already settled the checks below
    // would show nothing about settling it later.
    ASSERT_TRUE(sample.Open) << c.Name;
    // The first size takes all the bytes in one piece. With 4096 the tail starts 368 bytes into
    // the 18th piece, and with 1 every character of several bytes is cut.
    for (const size_t pieceSize : {size_t{1} << 20, size_t{4096}, size_t{1}}) {
      TTextDecoder decoder(sample, Latin1ToUtf8);
      std::string out;
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      for (size_t at = 0; at < bytes.size(); at += pieceSize) {
        const size_t n = std::min(pieceSize, bytes.size() - at);
        decoder.Feed(data + at, n, at + n == bytes.size(), out);
      }
      EXPECT_EQ(out, ascii + c.Expected) << c.Name << ", pieces of " << pieceSize;
      // This is the decoder's own verdict after the last piece, not the sample it was given.
      EXPECT_EQ(decoder.Sniff().Encoding, c.Settled) << c.Name;
      // The byte C3 stands in for "has characters beyond ASCII". It fits the rows above, but a new
      // UTF-8 row whose characters lack that byte would be expected to have MultiByte false.
      EXPECT_EQ(decoder.Sniff().MultiByte,
                c.Settled == E::teUtf8 && c.Tail.find('\xC3') != std::string::npos)
          << c.Name;
    }
  }
  // ASCII alone leaves the verdict open only in a sample: a whole file has nothing more to come,
  // and a sample with a character beyond ASCII is already settled.
  EXPECT_FALSE(Sniff(ascii, true).Open);
  EXPECT_FALSE(Sniff("caf\xC3\xA9", false).Open);
}

// Where reading stops before the end of the file (the cap), a character or a CR LF that the
// stop cuts is left out or left open, never turned into U+FFFD or a lone CR.
TEST(Decoding, ACutIsNoEndOfFile) {
  struct TCase {
    const char* Name;
    std::string Bytes;  // all that is read
    TSniff Sniff;
    std::string Expected;
    uint64_t Crlf, Cr;
  } cases[] = {
      {"UTF-8, one byte of three", "ab\xE4", {E::teUtf8}, "ab", 0, 0},
      {"UTF-8, two bytes of three", "ab\xE4\xB8", {E::teUtf8}, "ab", 0, 0},
      {"UTF-8, read whole past the cut", "ab\xE4\xB8\xAD", {E::teUtf8}, "ab\xE4\xB8\xAD", 0, 0},
      {"UTF-16, half of a surrogate pair",
       std::string("a\0\x3D\xD8", 4),
       {E::teUtf16Le},
       "a",
       0,
       0},
      {"UTF-16, three bytes of a pair",
       std::string("a\0\x3D\xD8\x00", 5),
       {E::teUtf16Le},
       "a",
       0,
       0},
      {"UTF-16, one byte of a character", std::string("a\0b", 3), {E::teUtf16Le}, "a", 0, 0},
      {"CR at the cut", "one\r", {E::teUtf8}, "one\r", 0, 0},
      {"CR LF read whole past the cut", "one\r\n", {E::teUtf8}, "one\r\n", 1, 0},
      {"an open verdict held at the cut",
       "abc\xE9 x",
       {E::teUtf8, 0, false, true},
       "abc\xC3\xA9 x",
       0,
       0},
  };
  for (const TCase& c : cases) {
    for (const bool bytewise : {false, true}) {
      TTextDecoder decoder(c.Sniff, Latin1ToUtf8);
      std::string out;
      const auto* data = reinterpret_cast<const uint8_t*>(c.Bytes.data());
      if (bytewise) {
        // The end flag stays false throughout, because reading stopped at a cap and the file goes
        // on.
        for (size_t i = 0; i < c.Bytes.size(); ++i) decoder.Feed(data + i, 1, false, out);
      } else {
        decoder.Feed(data, c.Bytes.size(), false, out);
      }
      // Cut takes the place of a last Feed marked as the end. For "ab" and E4 B8 it leaves "ab",
      // where the end flag would add two U+FFFD.
      decoder.Cut(out);
      EXPECT_EQ(out, c.Expected) << c.Name;
      EXPECT_EQ(decoder.LineEndings().Crlf, c.Crlf) << c.Name;
      // A CR at the cut is in the text but in neither count, since the unread next byte may be an
      // LF.
      EXPECT_EQ(decoder.LineEndings().Cr, c.Cr) << c.Name;
    }
  }
}

TEST(Decoding, LongLinesAreBrokenAtCharacters) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Expected;
    // Counts the lines that were broken, not the breaks: twelve letters at a limit of 5 get two
    // breaks but count as 1.
    uint64_t Broken;
  } cases[] = {
      {"short lines stay", "abcde\nfg\r\nhi", "abcde\nfg\r\nhi", 0},
      {"one long line", "abcdefghijkl", "abcde\nfghij\nkl", 1},
      {"a long line among short ones", "ab\r\nabcdefg\r\nxy", "ab\r\nabcde\nfg\r\nxy", 1},
      {"two long lines", "abcdef\nabcdef", "abcde\nf\nabcde\nf", 2},
      {"characters of two and three bytes",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xE4\xB8\xAD\xE4\xB8\xAD\n\xE4\xB8\xAD", 1},
  };
  for (const TCase& c : cases) {
    for (const size_t pieceSize : {size_t{100}, size_t{1}}) {
      TTextDecoder decoder({E::teUtf8}, nullptr);
      // The limit is in characters, not bytes: three of two bytes and two of three bytes, 12 bytes
      // in all, fit on one line.
      decoder.SetLineLimit(5);
      std::string out;
      const auto* data = reinterpret_cast<const uint8_t*>(c.Bytes.data());
      for (size_t at = 0; at < c.Bytes.size(); at += pieceSize) {
        const size_t n = std::min(pieceSize, c.Bytes.size() - at);
        decoder.Feed(data + at, n, at + n == c.Bytes.size(), out);
      }
      EXPECT_EQ(out, c.Expected) << c.Name << ", pieces of " << pieceSize;
      EXPECT_EQ(decoder.BrokenLines(), c.Broken) << c.Name;
    }
  }
  // The file's own line endings are counted, not the breaks.
  TTextDecoder decoder({E::teUtf8}, nullptr);
  decoder.SetLineLimit(5);
  std::string out;
  const std::string bytes = "abcdefghijkl\nxy";
  decoder.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, out);
  // The text shows four lines, from two breaks and one real ending, but only the real ending
  // counts, which gives 2.
  EXPECT_EQ(decoder.LineEndings().Lines(), 2u);
}

TEST(Colours, ByNameExtensionAndFirstLine) {
  struct TCase {
    const wchar_t* File;
    const char* FirstLine;
    const char* Lexer;  // null: plain
  } cases[] = {
      {L"C:\\src\\main.cpp", "", "cpp"},
      {L"Program.CS", "", "cpp"},
      {L"app.ts", "", "cpp"},
      {L"tool.py", "", "python"},
      {L"lib.rs", "", "rust"},
      {L"Dockerfile", "FROM debian", "bash"},
      {L"Dockerfile.dev", "", "bash"},
      {L"Makefile", "", "makefile"},
      {L"CMakeLists.txt", "", "cmake"},
      {L"settings.json", "", "json"},
      {L"ci.yml", "", "yaml"},
      {L"Cargo.toml", "", "props"},
      {L"page.html", "", "hypertext"},
      {L"icon.svg", "", "xml"},
      {L"fix.patch", "", "diff"},
      {L"setup.reg", "", "registry"},
      {L"build.bat", "", "batch"},
      {L"script", "#!/usr/bin/env python3\n", "python"},
      {L"run", "#!/bin/sh\n", "bash"},
      {L"feed.dat", "  <?xml version=\"1.0\"?>", "xml"},
      {L"index", "<!DOCTYPE html>", "hypertext"},
      {L"notes.txt", "hello", nullptr},
      {L"LICENSE", "MIT License", nullptr},
  };
  for (const TCase& c : cases) {
    // The table expects the folder and the case of the name not to matter, and the first line to
    // decide where the name says nothing, as for "script" or "feed.dat", even after leading
    // spaces.
    const THighlight h = HighlightFor(c.File, c.FirstLine);
    if (c.Lexer)
      EXPECT_STREQ(h.Lexer, c.Lexer) << c.File;
    else
      EXPECT_EQ(h.Lexer, nullptr) << c.File;
  }
}

// After the watcher brought Glintbox back from a hang in a lexer, that extension shows plain.
TEST(Colours, AnExtensionSetAsideShowsPlain) {
  // Shows first that .sql has a lexer. Otherwise the null expected below would prove nothing.
  ASSERT_STREQ(HighlightFor(L"dump.sql", "").Lexer, "sql");
  // Given in capitals, it must still match "dump.sql". Nothing here takes it back, so other tests
  // should not count on colours for .sql.
  SkipColoursFor(L".SQL");
  EXPECT_EQ(HighlightFor(L"dump.sql", "").Lexer, nullptr);
  EXPECT_STREQ(HighlightFor(L"main.cpp", "").Lexer, "cpp");
}

}  // namespace
}  // namespace glint
