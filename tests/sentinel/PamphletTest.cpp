// Checksum, decoding and problem rules of the pamphlet, read from memory.
#include <gtest/gtest.h>

#include <functional>

#include "common/PamphletEncoder.h"
#include "platform/Exceptions.h"
#include "sentinel/SentinelTestAccess.h"

namespace glint {
namespace {

using Access = TDadeSentinelFileTestAccess;
using Bytes = std::vector<uint8_t>;

uint16_t Sum(const Bytes& bytes) {
  uint16_t sum = 0;
  Access::UpdateChecksumBytes(sum, bytes);
  return sum;
}

// The smallest valid pamphlet: a zero header but for BlockSize 3, three empty strings.
Bytes Example21(uint16_t sequence = 0) {
  TPamphletFields f;
  f.Sequence = sequence;
  return EncodePamphlet(f);
}

// The sum is rotated left by one bit before each byte is added: for abc, 0x61, then 0xC2 + 0x62 =
// 0x124, then 0x248 + 0x63 = 0x2AB. In the 21-byte example the only nonzero byte summed, 3 at
// offset 11, is followed by five more and ends as 3 << 5 = 0x60. Sequence 1 puts a 1 at offset 0,
// which sixteen rotations bring back to bit 0, giving 0x61. The last four bytes, checksum and
// closing sequence, are stored low byte first and not summed.
TEST(Checksum, KnownValues) {
  EXPECT_EQ(Sum({'a', 'b', 'c'}), 0x02AB);
  const Bytes ex = Example21();
  ASSERT_EQ(ex.size(), 21u);
  EXPECT_EQ(Sum(Bytes(ex.begin(), ex.begin() + 17)), 0x0060);
  EXPECT_EQ((Bytes(ex.end() - 4, ex.end())), (Bytes{0x60, 0x00, 0x00, 0x00}));
  const Bytes ex1 = Example21(1);
  EXPECT_EQ(Sum(Bytes(ex1.begin(), ex1.begin() + 17)), 0x0061);
  EXPECT_EQ((Bytes(ex1.end() - 4, ex1.end())), (Bytes{0x61, 0x00, 0x01, 0x00}));
  EXPECT_EQ(Sum({}), 0);
}

// 0x8001 rotated is 0x0003, the top bit coming back in at the bottom. 0xFFFF rotated is unchanged,
// and adding 1 wraps it to 0.
TEST(Checksum, RotatesBitFifteenIntoBitZeroAndWraps) {
  uint16_t sum = 0x8001;
  Access::UpdateChecksum(sum, 0);
  EXPECT_EQ(sum, 0x0003);
  sum = 0xFFFF;
  Access::UpdateChecksum(sum, 1);
  EXPECT_EQ(sum, 0x0000);
}

// Trailing white space goes, a line break inside a problem is followed by one space of indent, and
// problems are joined by CR LF. An unindented line thus starts a new problem.
TEST(Problems, AddProblemTrimsIndentsAndJoins) {
  TDadeSentinelFile reader(std::make_unique<TMemoryStream>(), L"mem");
  Access::AddProblem(reader, L"a\nb  ");
  EXPECT_EQ(reader.Problem(), L"a\n b");
  Access::AddProblem(reader, L"second\r\n\t");
  EXPECT_EQ(reader.Problem(), L"a\n b\r\nsecond");
  EXPECT_TRUE(reader.HasProblem());
  Access::ClearProblem(reader);
  EXPECT_FALSE(reader.HasProblem());
  EXPECT_EQ(reader.Problem(), L"");
}

// A reader that has already taken one complete pamphlet, so that the cases can show which
// fields a later read leaves as they were.
struct PrimedReader {
  // Points to the stream that the reader owns, so that Read can swap the bytes beneath it; valid
  // only as long as the reader lives.
  TMemoryStream* stream;
  std::unique_ptr<TDadeSentinelFile> reader;

  PrimedReader() {
    TPamphletFields prev;
    prev.Sequence = 7;
    prev.HWnd = 0x1234;
    prev.ThisPath = "prev1";
    prev.OtherPath = "prev2";
    prev.EntryLine = "prev3";
    auto s = std::make_unique<TMemoryStream>(EncodePamphlet(prev));
    stream = s.get();
    reader = std::make_unique<TDadeSentinelFile>(std::move(s), L"mem");
    EXPECT_TRUE(reader->Refresh());
    EXPECT_EQ(reader->Problem(), L"");
  }
  bool Read(const Bytes& bytes) {
    stream->Bytes() = bytes;
    return reader->Refresh();
  }
};

// Outside the range of a 16-bit checksum, so it cannot be taken for a real one.
constexpr int kStored = -1;

struct DecodeCase {
  const char* name;
  std::function<Bytes()> bytes;
  bool result;
  std::wstring problem;
  std::wstring thisPath = L"", otherPath = L"", entryLine = L"";
  int checksum = kStored;  // the value stored in the bytes, unless the case says otherwise
  uint16_t checkSeq = 0;
};

Bytes With(Bytes b, size_t offset, uint8_t value) {
  b.at(offset) = value;
  return b;
}
Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
// Sequence 1 differs from the primed reader's 7, so CheckSeq shows whether the closing copy was
// read.
Bytes Strings(uint8_t blockSize, Bytes block, const std::string& a, const std::string& b,
              const std::string& c) {
  TPamphletFields f;
  f.Sequence = 1;
  f.BlockSize = blockSize;
  f.Block = std::move(block);
  f.ThisPath = a, f.OtherPath = b, f.EntryLine = c;
  return EncodePamphlet(f);
}

const std::wstring kBad = L"Invalid checksum!";
const std::wstring kSeq = L"Sequence at start and end of pamphlet do not match!";
const std::wstring kInc = L"Pamphlet incomplete!";
const std::wstring kSmall = L"Sentinel file is smaller than pamphlet header size.";
// The primed reader's earlier values, kept where a read does not reach their place.
const uint16_t kPrevSum = [] {
  // These fields must stay the same as in PrimedReader, or the expected checksum no longer matches
  // what its first read left behind.
  TPamphletFields prev;
  prev.Sequence = 7, prev.HWnd = 0x1234, prev.ThisPath = "prev1", prev.OtherPath = "prev2",
  prev.EntryLine = "prev3";
  Bytes b = EncodePamphlet(prev);
  return static_cast<uint16_t>(b[b.size() - 4] | b[b.size() - 3] << 8);
}();

std::vector<DecodeCase> Cases() {
  // Example21 ends its header at 14, its strings at 17, its checksum at 19 and its closing
  // sequence at 21, which explains the cut lengths. With 18 bytes the checksum is only half there,
  // the earlier one stays and no problem is reported. With 19 the checksum is read, but the primed
  // 7 is still compared with sequence 1. With 20 the low byte 1 replaces the 7, and as the high
  // byte was 0 already, the copies match.
  std::vector<DecodeCase> cases = {
      {"valid", [] { return Example21(1); }, true, L"", L"", L"", L"", kStored, 1},
      {"first byte changed", [] { return With(Example21(), 0, 1); }, true, kBad + L"\r\n" + kSeq,
       L"", L"", L"", 0x60, 0},
      {"closing copy changed", [] { return With(Example21(), 19, 1); }, true, kSeq, L"", L"", L"",
       0x60, 1},
      {"13 bytes", [] { return Cut(Example21(1), 13); }, false, kSmall, L"prev1", L"prev2",
       L"prev3", kPrevSum, 7},
      {"cut to 17: third zero byte is the last", [] { return Cut(Example21(1), 17); }, true, kInc,
       L"", L"", L"prev3", kPrevSum, 7},
      {"one byte after the strings", [] { return Cut(Example21(1), 18); }, true, L"", L"", L"", L"",
       kPrevSum, 7},
      {"two bytes after: closing copy missing, earlier value compared",
       [] { return Cut(Example21(1), 19); }, true, kSeq, L"", L"", L"", 0x61, 7},
      {"three bytes after: low byte of the closing copy read", [] { return Cut(Example21(1), 20); },
       true, L"", L"", L"", L"", 0x61, 1},
      {"ends inside the block", [] { return Cut(Strings(9, {}, "a", "b", "c"), 16); }, true, kInc,
       L"prev1", L"prev2", L"prev3", kPrevSum, 7},
      {"zero bytes inside the block end no string",
       [] {
         // BlockSize 6 goes with three block bytes, at 14 to 16, so the first string starts at 17.
         // A reader that looked for string ends from 14 on would take the block's zeros for them.
         return Strings(6, {0, 'x', 0}, "a", "b", "c");
       },
       true, L"", L"a", L"b", L"c", kStored, 1},
      {"bytes after the closing copy",
       [] {
         // The last four bytes become u, n, k and 0, so the stored checksum can no longer be found
         // from the end and the case names 0x61 itself.
         Bytes b = Example21(1);
         b.insert(b.end(), {'j', 'u', 'n', 'k', 0});
         return b;
       },
       true, L"", L"", L"", L"", 0x61, 1},
      {"UTF-8 strings",
       [] {
         return Strings(3, {},
                        "C:\\Bilder\\\xC3\x86r\xC3\xB8 \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC.png",
                        "\xC3\xA9", "e\xC3\x9F");
       },
       true, L"", L"C:\\Bilder\\\u00C6r\u00F8 \u2013 \u6771\u4EAC.png", L"\u00E9", L"e\u00DF",
       kStored, 1},
      {"invalid UTF-8 becomes U+FFFD",
       [] {
         // The literals are split because a hex escape takes in every hex digit that follows:
         // \xFFb would be one escape. The unfinished sequence \xE2\x82 gives a single U+FFFD, not
         // one for each byte.
         return Strings(3, {},
                        "a\xFF"
                        "b",
                        "\xC3",
                        "\xE2\x82"
                        "c");
       },
       true, L"", L"a\uFFFDb", L"\uFFFD", L"\uFFFDc", kStored, 1},
  };
  // Any single header byte but Sequence and BlockSize: only the checksum breaks.
  for (size_t offset : {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13})
    cases.push_back({"header byte changed", [offset] { return With(Example21(1), offset, 0x41); },
                     true, kBad, L"", L"", L"", 0x61, 1});
  return cases;
}

TEST(Decode, TableOfPamphlets) {
  for (const DecodeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    PrimedReader r;
    const Bytes bytes = c.bytes();
    EXPECT_EQ(r.Read(bytes), c.result);
    EXPECT_EQ(r.reader->Problem(), c.problem);
    EXPECT_EQ(r.reader->HasProblem(), !c.problem.empty());
    EXPECT_EQ(r.reader->ThisPath(), c.thisPath);
    EXPECT_EQ(r.reader->OtherPath(), c.otherPath);
    EXPECT_EQ(r.reader->EntryLine(), c.entryLine);
    // This is the stored checksum only when the bytes end with a whole checksum and closing
    // sequence, so only such cases may use kStored.
    const int stored = bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8;
    EXPECT_EQ(r.reader->Checksum(), c.checksum == kStored ? stored : c.checksum);
    EXPECT_EQ(r.reader->CheckSeq(), c.checkSeq);
    // Whatever was read, the same bytes again are no news.
    EXPECT_FALSE(r.reader->Refresh());
  }
}

TEST(Decode, HeaderFieldsLandInTheirPlaces) {
  TPamphletFields f;
  // The values differ from field to field, so swapped fields would show. 0x89ABCDEF and 200 also
  // have their top bit set and would come out negative if read as signed.
  f.Sequence = 0xBEEF, f.HWnd = 0x89ABCDEF, f.Handshake = 'H', f.ScreenStatus = 'S';
  f.Command = '^', f.CommandChar = 'F', f.Page = 'P', f.BlockSize = 5, f.Revision = 200;
  f.Stats = 'T';
  TDadeSentinelFile reader(std::make_unique<TMemoryStream>(EncodePamphlet(f)), L"mem");
  ASSERT_TRUE(reader.Refresh());
  const TDadePamphletHeader_2& h = reader.Pamphlet();
  EXPECT_EQ(h.Sequence, 0xBEEF);
  EXPECT_EQ(h.HWnd, 0x89ABCDEFu);
  EXPECT_EQ(h.Handshake, 'H');
  EXPECT_EQ(h.ScreenStatus, 'S');
  EXPECT_EQ(h.Command, '^');
  EXPECT_EQ(h.CommandChar, 'F');
  EXPECT_EQ(h.Page, 'P');
  EXPECT_EQ(h.BlockSize, 5);
  EXPECT_EQ(h.Revision, 200);
  EXPECT_EQ(h.Stats, 'T');
  EXPECT_EQ(reader.Problem(), L"");
}

// The header is kept although BlockSize is refused: it reads 2 afterwards, and the next Refresh
// finds nothing new. The strings keep their earlier values, and the error comes as an exception
// only, not as a recorded problem.
TEST(Decode, BlockSizeBelowThreeIsARangeErrorThenNoNews) {
  PrimedReader r;
  TPamphletFields f;
  f.Sequence = 1, f.BlockSize = 2, f.ThisPath = "new";
  r.stream->Bytes() = EncodePamphlet(f);
  try {
    r.reader->Refresh();
    FAIL() << "no range error";
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.Message(), L"Range check error");
    EXPECT_EQ(e.ClassName(), L"ERangeError");
  }
  EXPECT_FALSE(r.reader->HasProblem());
  EXPECT_EQ(r.reader->ThisPath(), L"prev1");
  EXPECT_FALSE(r.reader->Refresh());
  EXPECT_EQ(r.reader->Pamphlet().BlockSize, 2);
}

}  // namespace
}  // namespace glint

namespace glint {
namespace {

// A file whose size promises more than a read gives, and goes on promising it: the read
// failed, the file was not cut short.
class ShortReadingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // For the pamphlet below, 22 bytes long, this answers 32 on each call, before and after the
  // failed read alike.
  int64_t Size() override { return TMemoryStream::Size() + 10; }
};

TEST(Decode, ReadShortOfAnUnchangedSizeIsAReadError) {
  TPamphletFields f;
  f.Sequence = 3, f.ThisPath = "x";
  TDadeSentinelFile reader(std::make_unique<ShortReadingStream>(EncodePamphlet(f)), L"mem");
  try {
    reader.Refresh();
    FAIL() << "no read error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), L"Stream read error");
  }
  // The string x was among the bytes delivered, but nothing is taken from a read that falls short.
  EXPECT_EQ(reader.ThisPath(), L"");
  EXPECT_FALSE(reader.Refresh()) << "the header counts as seen";
}

}  // namespace
}  // namespace glint
