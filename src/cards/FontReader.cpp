/*
 * Recognises font files by their first bytes and reads their names, glyph count, outlines and
 * covered scripts, together with the bytes that can be loaded for drawing. ReadFont picks a path
 * by the file's magic: raster fonts have a reader of their own, while single fonts, collections
 * and unpacked WOFFs go through TSfnt and ReadFace. TSfnt must be opened before its tables are
 * asked for; ReadFace then passes the name table to Names and the character map to TCharMap. What
 * cannot be read becomes a problem in the facts, and what was read before it is kept.
 */
#include "cards/FontReader.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <optional>

namespace glint {

namespace {

// These bound the work that a file's own counts can cause. Open and ReadCollection read up to the
// limit and report the claim, while IsFont and UnpackWoff refuse a file that exceeds it.
constexpr uint32_t kMaxTables = 512;
constexpr uint32_t kMaxNames = 4096;
constexpr uint32_t kMaxFaces = 256;
constexpr uint32_t kMaxRasterFonts = 64;
constexpr size_t kMaxNameTable = 1u << 20;
constexpr size_t kMaxCmap = 4u << 20;
constexpr size_t kMaxNameChars = 1000;

// Packs four letters the way Be32 reads them from a file, so the two compare directly: "OTTO"
// gives 0x4F54544F. The fifth array element is the terminator.
uint32_t Tag(const char (&t)[5]) {
  return static_cast<uint32_t>(t[0]) << 24 | static_cast<uint32_t>(t[1]) << 16 |
         static_cast<uint32_t>(t[2]) << 8 | static_cast<uint32_t>(t[3]);
}

// A null pointer means that the caller cannot cancel.
bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// One face's tables in a source: a font file, a face of a collection, an unpacked WOFF.
class TSfnt {
 public:
  TSfnt(IByteSource& source, std::vector<std::wstring>& problems)
      : FSource(source), FProblems(problems) {}

  // Fails only when the 12-byte header cannot be read. A directory that is cut short keeps the
  // records read so far and still counts as open.
  bool Open(uint64_t at) {
    uint8_t head[12];
    if (FSource.ReadAt(at, head, sizeof head) != sizeof head) {
      FProblems.push_back(L"The font's table directory lies past the end of the file.");
      return false;
    }
    // The "OTTO" signature marks PostScript (CFF) outlines.
    FCff = Be32(head) == Tag("OTTO");
    const uint32_t count = Be16(head + 4);
    if (count > kMaxTables)
      FProblems.push_back(L"The font claims " + PlainCount(count) + L" tables.");
    for (uint32_t i = 0; i < std::min(count, kMaxTables); ++i) {
      uint8_t r[16];
      if (FSource.ReadAt(at + 12 + i * 16, r, sizeof r) != sizeof r) {
        FProblems.push_back(L"The font's table directory is cut short.");
        break;
      }
      // A record is tag, checksum, offset and length. The offset counts from the start of the
      // source, not from "at", which lets the faces of a collection share tables.
      FTables[Be32(r)] = {Be32(r + 8), Be32(r + 12)};
    }
    return true;
  }

  bool Cff() const { return FCff; }

  // The table, up to Max bytes; empty when it is missing or lies outside the file.
  std::vector<uint8_t> Table(uint32_t tag, size_t max, const wchar_t* name) {
    const auto found = FTables.find(tag);
    if (found == FTables.end()) return {};
    // What a table claims is bounded by what the file holds before it is allocated.
    const uint64_t in =
        FSource.Size() > found->second.first ? FSource.Size() - found->second.first : 0;
    // One byte more than the file holds is asked for, so that an overlong claim shows as a short
    // read. A table at 1000 in a file of 1200 bytes that claims 5000 asks for 201, gets 200 and is
    // reported. A table cut by "max" alone is not reported.
    const size_t length =
        static_cast<size_t>(std::min<uint64_t>({found->second.second, max, in + 1}));
    std::vector<uint8_t> bytes(length);
    bytes.resize(FSource.ReadAt(found->second.first, bytes.data(), length));
    if (bytes.size() < length)
      FProblems.push_back(std::wstring(L"The ") + name +
                          L" table is cut short: the file ends inside it.");
    return bytes;
  }

 private:
  // Both references must outlive this object; problems go straight into the caller's list.
  IByteSource& FSource;
  std::vector<std::wstring>& FProblems;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> FTables;
  bool FCff = false;
};

// The best record of each name: Windows' Unicode in US English, then any Windows or
// Unicode one, then Mac Roman.
std::map<uint16_t, std::wstring> Names(const std::vector<uint8_t>& t) {
  // For each name ID, the score of the record chosen so far and its text.
  std::map<uint16_t, std::pair<int, std::wstring>> best;
  if (t.size() < 6) return {};
  const uint32_t count = std::min<uint32_t>(Be16(t.data() + 2), kMaxNames);
  // Each record's string offset counts from this storage area, not from the start of the table.
  const size_t strings = Be16(t.data() + 4);
  for (uint32_t i = 0; i < count && 6 + i * 12 + 12 <= t.size(); ++i) {
    const uint8_t* r = t.data() + 6 + i * 12;
    const uint16_t platform = Be16(r), encoding = Be16(r + 2), language = Be16(r + 4),
                   id = Be16(r + 6);
    const size_t length = Be16(r + 8), offset = strings + Be16(r + 10);
    if (offset + length > t.size()) continue;
    const bool unicode =
        platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10 || encoding == 0));
    const bool roman = platform == 1 && encoding == 0;
    if (!unicode && !roman) continue;
    // Windows US English scores 4, other Unicode 3, Mac Roman with language 0 (English) 2, and
    // other Mac Roman 1. On a tie the earlier record stays.
    const int score = platform == 3 && language == 0x409 ? 4 : unicode ? 3 : language == 0 ? 2 : 1;
    auto& slot = best[id];
    if (slot.first >= score) continue;
    std::wstring text;
    if (unicode)
      for (size_t p = 0; p + 1 < length && text.size() < kMaxNameChars; p += 2)
        text += static_cast<wchar_t>(Be16(t.data() + offset + p));
    else
      for (size_t p = 0; p < length && text.size() < kMaxNameChars; ++p)
        text += static_cast<wchar_t>(t[offset + p]);
    slot = {score, text};
  }
  std::map<uint16_t, std::wstring> names;
  for (auto& [id, slot] : best) names[id] = std::move(slot.second);
  return names;
}

// Which characters a face maps to glyphs: its Unicode character map (format 4 or 12).
class TCharMap {
 public:
  void Load(const std::vector<uint8_t>& cmap) {
    if (cmap.size() < 4) return;
    const uint32_t count = std::min<uint32_t>(Be16(cmap.data() + 2), 256);
    int bestScore = 0;
    for (uint32_t i = 0; i < count && 4 + i * 8 + 8 <= cmap.size(); ++i) {
      const uint8_t* r = cmap.data() + 4 + i * 8;
      const uint16_t platform = Be16(r), encoding = Be16(r + 2);
      const uint32_t offset = Be32(r + 4);
      // Widened to 64 bits, so that an offset near the 32-bit limit cannot wrap round and pass.
      if (uint64_t{offset} + 4 > cmap.size()) continue;
      const uint16_t format = Be16(cmap.data() + offset);
      const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      if (!unicode || (format != 4 && format != 12)) continue;
      // Format 12 is preferred because it also maps characters above 0xFFFF, which format 4
      // cannot.
      const int score = format == 12 ? 2 : 1;
      if (score <= bestScore) continue;
      bestScore = score;
      FFormat = format;
      // Copies from the chosen subtable to the end of the whole table, so that the offsets in Has
      // count from the subtable's start. Its own length field is not consulted.
      FData.assign(cmap.begin() + offset, cmap.end());
    }
  }
  bool Empty() const { return FFormat == 0; }

  bool Has(uint32_t c) const {
    const uint8_t* d = FData.data();
    const size_t size = FData.size();
    if (FFormat == 12) {
      if (size < 16) return false;
      // Large CJK fonts have tens of thousands of groups; a hostile one is looked at no further.
      const uint64_t groups = std::min<uint64_t>({Be32(d + 12), (size - 16) / 12, 1u << 17});
      for (uint64_t i = 0; i < groups; ++i) {
        const uint8_t* g = d + 16 + i * 12;
        // A group gives its first and last character, both included, and then a start glyph, which
        // is not looked at here.
        if (c >= Be32(g) && c <= Be32(g + 4)) return true;
      }
      return false;
    }
    if (FFormat != 4 || c > 0xFFFF || size < 14) return false;
    // The header stores twice the segment count. Four parallel arrays follow, with two padding
    // bytes after the first: for 3 segments the ends lie at 14, starts at 22, deltas at 28 and
    // ranges at 34, and the data must reach 40.
    const size_t segments = Be16(d + 6) / 2;
    const size_t ends = 14, starts = 16 + segments * 2, deltas = starts + segments * 2,
                 ranges = deltas + segments * 2;
    if (ranges + segments * 2 > size) return false;
    for (size_t i = 0; i < segments; ++i) {
      // Segments are sorted by their end, so the first one that reaches c is the only one that can
      // hold it; if it starts after c, the character falls in a gap.
      if (Be16(d + ends + i * 2) < c) continue;
      const uint16_t start = Be16(d + starts + i * 2);
      if (start > c) return false;
      const uint16_t delta = Be16(d + deltas + i * 2), range = Be16(d + ranges + i * 2);
      // Without a range offset the glyph is c plus delta, modulo 65536: 0x41 with delta 0xFFE3
      // gives glyph 36. Glyph 0 is the missing glyph and counts as not mapped.
      if (range == 0) return static_cast<uint16_t>(c + delta) != 0;
      // The range offset counts bytes from its own place in the ranges array. With 3 segments, i =
      // 1, range 4 and a character 5 past the start, the glyph is read at 34 + 2 + 4 + 10 = 50.
      const size_t at = ranges + i * 2 + range + (c - start) * 2;
      if (at + 2 > size) return false;
      const uint16_t glyph = Be16(d + at);
      return glyph != 0 && static_cast<uint16_t>(glyph + delta) != 0;
    }
    return false;
  }

 private:
  uint16_t FFormat = 0;
  std::vector<uint8_t> FData;
};

bool Covers(const TCharMap& map, const wchar_t* line) {
  // One missing character is enough to deny the script. Spaces are skipped, so a font without a
  // mapped space can still pass.
  for (const wchar_t* c = line; *c; ++c)
    if (*c != L' ' && !map.Has(static_cast<uint32_t>(*c))) return false;
  return true;
}

// Returns the names, weight and slant of a face. Only for the first face does it also fill the
// fact rows and the scripts to draw, so a collection is described by its first face.
TFontFace ReadFace(TSfnt& sfnt, TFontFacts& out, bool first) {
  TFontFace face;
  const std::map<uint16_t, std::wstring> names =
      Names(sfnt.Table(Tag("name"), kMaxNameTable, L"name"));
  const auto name = [&](uint16_t id) {
    const auto found = names.find(id);
    return found == names.end() ? std::wstring() : found->second;
  };
  face.Family = name(1);
  face.Style = name(2);
  face.FullName = name(4).empty() ? (face.Family + L" " + face.Style) : name(4);
  const std::vector<uint8_t> os2 = sfnt.Table(Tag("OS/2"), 96, L"OS/2");
  // The weight is at 4 and the selection flags at 62, where bit 0 means italic. A shorter table
  // leaves the face's defaults.
  if (os2.size() >= 64) {
    face.Weight = Be16(os2.data() + 4);
    face.Italic = Be16(os2.data() + 62) & 1;
  }
  if (names.empty()) out.Facts.Problems.push_back(L"The font's names could not be read.");
  if (!first) return face;
  TFacts& f = out.Facts;
  // IDs 16 and 17 are the typographic family and style, present when they differ from IDs 1 and 2.
  // The card shows them, but face.Family keeps ID 1, the name by which GDI is asked for the font.
  f.Add(L"", L"Family", name(16).empty() ? face.Family : name(16));
  f.Add(L"", L"Style", name(17).empty() ? face.Style : name(17));
  f.Add(L"", L"Full name", name(4));
  f.Add(L"", L"Version", name(5));
  f.Add(L"", L"Designer", name(9));
  f.Add(L"", L"Maker", name(8));
  f.Add(L"", L"Copyright", name(0));
  f.Add(L"", L"Licence", name(13));
  f.Add(L"", L"Licence URL", name(14));
  const std::vector<uint8_t> maxp = sfnt.Table(Tag("maxp"), 6, L"maxp");
  if (maxp.size() >= 6) f.Add(L"", L"Glyphs", PlainCount(Be16(maxp.data() + 4)));
  f.Add(L"", L"Outlines", sfnt.Cff() ? L"PostScript (CFF)" : L"TrueType");
  TCharMap map;
  map.Load(sfnt.Table(Tag("cmap"), kMaxCmap, L"cmap"));
  std::wstring scripts;
  if (map.Empty()) {
    scripts = L"Unknown (no Unicode character map)";
  } else {
    for (const TFontScript& script : FontScripts()) {
      if (!Covers(map, script.Sample)) continue;
      scripts += (scripts.empty() ? L"" : L", ") + std::wstring(script.Name);
      // The first script's sample is the pangram that the drawing already shows at several sizes,
      // so it is listed but not drawn again.
      if (script.Sample != FontScripts().front().Sample) out.Scripts.push_back(script);
    }
  }
  f.Add(L"", L"Scripts", scripts.empty() ? L"None of the usual scripts whole" : scripts);
  return face;
}

void ReadCollection(IByteSource& file, TFontFacts& out, const std::atomic<bool>* cancel) {
  uint8_t head[12];
  file.ReadAt(0, head, sizeof head);
  const uint32_t count = Be32(head + 8);
  if (count > kMaxFaces)
    out.Facts.Problems.push_back(L"The collection claims " + PlainCount(count) + L" faces.");
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < std::min(count, kMaxFaces); ++i) {
    uint8_t o[4];
    if (file.ReadAt(12 + i * 4, o, 4) != 4) break;
    offsets.push_back(Be32(o));
  }
  // Counts the offsets really read, which may be fewer than the header claims.
  out.Facts.Kind = L"TrueType collection (" + PlainCount(offsets.size()) + L" faces)";
  // Cancelling takes effect between faces; those already read stay in the result.
  for (size_t i = 0; i < offsets.size() && !Cancelled(cancel); ++i) {
    TSfnt sfnt(file, out.Facts.Problems);
    if (!sfnt.Open(offsets[i])) break;
    // Every face adds a row of its own under "Faces"; the first one also fills the rows under the
    // title.
    out.Faces.push_back(ReadFace(sfnt, out, i == 0));
    out.Facts.Add(L"Faces", std::to_wstring(i + 1), out.Faces.back().FullName);
  }
}

// A WOFF's tables, inflated into the font file that they came from.
bool UnpackWoff(IByteSource& file, std::vector<uint8_t>& sfnt, std::wstring& problem) {
  uint8_t h[44];
  if (file.ReadAt(0, h, sizeof h) != sizeof h) {
    problem = L"The WOFF header is cut short.";
    return false;
  }
  // The total must hold at least the 12-byte header and one 16-byte record per table. The packing
  // limit is checked before anything is allocated: a file of 1000 bytes is refused once it claims
  // 1,033,032 or more.
  const uint32_t tables = Be16(h + 12), total = Be32(h + 16);
  // zlib packs at most about a thousand to one.
  if (tables > kMaxTables || total > kMaxLoadableFont || total < 12 + tables * 16 ||
      total / 1032 > file.Size()) {
    problem = L"The WOFF header claims an impossible size.";
    return false;
  }
  sfnt.assign(total, 0);
  // The signature of the font inside is carried over, so that Open can tell CFF from TrueType
  // outlines.
  std::copy(h + 4, h + 8, sfnt.begin());
  sfnt[4] = static_cast<uint8_t>(tables >> 8), sfnt[5] = static_cast<uint8_t>(tables);
  // Where the next table goes, starting right after the directory.
  size_t at = 12 + tables * 16;
  for (uint32_t i = 0; i < tables; ++i) {
    uint8_t r[20];
    if (file.ReadAt(44 + i * 20, r, sizeof r) != sizeof r) {
      problem = L"The WOFF table directory is cut short.";
      return false;
    }
    const uint32_t offset = Be32(r + 4), packed = Be32(r + 8), length = Be32(r + 12);
    // "at" never passes "total", so the subtraction cannot wrap. The packed size is checked here
    // because the buffer below is allocated from it.
    if (length > total - at || packed > length || packed > file.Size()) {
      problem = L"A WOFF table is larger than the font it belongs to.";
      return false;
    }
    std::vector<uint8_t> bytes(packed);
    if (file.ReadAt(offset, bytes.data(), packed) != packed) {
      problem = L"The WOFF file is cut short inside its tables.";
      return false;
    }
    // WOFF stores a table as it is when packing would not make it smaller; equal sizes therefore
    // mean a plain copy.
    if (packed < length) {
      // Passes in the room there is and comes back as the bytes written; a table that inflates to
      // less than its length is refused too.
      uLongf size = length;
      if (uncompress(sfnt.data() + at, &size, bytes.data(), packed) != Z_OK || size != length) {
        problem = L"A WOFF table does not inflate to its size.";
        return false;
      }
    } else {
      std::copy(bytes.begin(), bytes.end(), sfnt.begin() + static_cast<ptrdiff_t>(at));
    }
    uint8_t* record = sfnt.data() + 12 + i * 16;
    std::copy(r, r + 4, record);            // tag
    std::copy(r + 16, r + 20, record + 4);  // checksum
    // The record gets the table's place in the unpacked font, big-endian, instead of its offset in
    // the WOFF.
    for (int k = 0; k < 4; ++k) record[8 + k] = static_cast<uint8_t>(at >> (24 - 8 * k));
    std::copy(r + 12, r + 16, record + 12);  // length
    // Tables start on multiples of 4, so one of 10 bytes moves on by 12. The last one may have no
    // padding within the total, hence the limit on the next line.
    at += (length + 3) & ~3u;
    if (at > total) at = total;
  }
  return true;
}

// A Windows raster font: an NE file whose resources hold one font per size.
struct TRasterTable {
  uint64_t NeAt = 0, TableAt = 0;
};

// Follows the DOS header's field at 60 to the NE header, whose field at 0x24 gives the resource
// table relative to that header: NE at 0x80 with 0x40 there gives 0xC0. Whether the table itself
// lies inside the file is left to the callers to check.
std::optional<TRasterTable> RasterTable(IByteSource& file) {
  uint8_t dos[64];
  if (file.ReadAt(0, dos, sizeof dos) != sizeof dos || dos[0] != 'M' || dos[1] != 'Z')
    return std::nullopt;
  const uint64_t ne = Le32(dos + 60);
  uint8_t h[64];
  if (file.ReadAt(ne, h, sizeof h) != sizeof h || h[0] != 'N' || h[1] != 'E') return std::nullopt;
  return TRasterTable{ne, ne + Le16(h + 0x24)};
}

void ReadRaster(IByteSource& file, TFontFacts& out) {
  out.Facts.Kind = L"Windows raster font";
  const std::optional<TRasterTable> table = RasterTable(file);
  uint8_t shiftBytes[2];
  if (!table || file.ReadAt(table->TableAt, shiftBytes, 2) != 2) {
    out.Facts.Problems.push_back(L"The font's resource table lies outside the file.");
    return;
  }
  // Resource offsets are stored in units of this power of two: 0x30 with a shift of 4 means byte
  // 0x300. Limiting the shift keeps the later shift well inside 64 bits.
  const uint32_t shift = std::min<uint32_t>(Le16(shiftBytes), 16);
  std::vector<std::wstring> sizes;
  std::wstring face, copyright;
  uint64_t at = table->TableAt + 2;
  for (int types = 0; types < 32; ++types) {
    uint8_t t[8];
    // The list of resource types ends with a type of 0. Each type has an 8-byte header, followed
    // by 12-byte entries.
    if (file.ReadAt(at, t, sizeof t) != sizeof t || Le16(t) == 0) break;
    const uint32_t type = Le16(t), count = std::min<uint32_t>(Le16(t + 2), kMaxRasterFonts);
    for (uint32_t i = 0; i < count && type == 0x8008; ++i) {
      uint8_t n[12];
      if (file.ReadAt(at + 8 + i * 12, n, sizeof n) != sizeof n) break;
      const uint64_t font = uint64_t{Le16(n)} << shift;
      uint8_t f[0x76];
      if (file.ReadAt(font, f, sizeof f) != sizeof f) {
        out.Facts.Problems.push_back(L"A size of the font lies outside the file.");
        continue;
      }
      // The font header holds the point size at 68 and the pixel height at 88.
      sizes.push_back(std::to_wstring(Le16(f + 68)) + L" pt (" + std::to_wstring(Le16(f + 88)) +
                      L" px)");
      if (copyright.empty())
        for (int k = 6; k < 66 && f[k]; ++k) copyright += static_cast<wchar_t>(f[k]);
      if (face.empty()) {
        // One byte less than the array is read, so the name ends in a zero even when the file
        // holds none. Its offset, at 105, counts from the start of this font.
        char name[64] = {};
        file.ReadAt(font + Le32(f + 105), name, sizeof name - 1);
        for (const char* c = name; *c; ++c)
          face += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        out.Faces.push_back({face, L"", face, Le16(f + 83), f[80] != 0});
      }
    }
    // Steps by the count in the file, not the limited one, so that the next type is found even
    // when some entries were not read.
    at += 8 + uint64_t{Le16(t + 2)} * 12;
  }
  out.Facts.Add(L"", L"Family", face);
  std::wstring list;
  for (const std::wstring& size : sizes) list += (list.empty() ? L"" : L", ") + size;
  out.Facts.Add(L"", L"Sizes", list);
  out.Facts.Add(L"", L"Copyright", copyright);
  if (sizes.empty()) out.Facts.Problems.push_back(L"No font was found among its resources.");
}

}  // namespace

// Built once and then shared by reference. Latin must stay first, because ReadFace leaves the
// front entry's sample out of the scripts to draw.
const std::vector<TFontScript>& FontScripts() {
  static const std::vector<TFontScript> scripts = {
      {L"Latin", kFontSample},
      {L"Greek", L"\u0398\u03b5\u03bf\u03af \u03b1\u03bb\u03c6\u03ac\u03b2\u03b7\u03c4\u03bf"},
      {L"Cyrillic",
       L"\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
       L"\u0431\u0443\u043b\u043e\u043a"},
      {L"Hebrew", L"\u05d3\u05d2 \u05e1\u05e7\u05e8\u05df \u05e9\u05d8 \u05d1\u05d9\u05dd"},
      {L"Arabic",
       L"\u0646\u0635 \u062d\u0643\u064a\u0645 \u0644\u0647 \u0633\u0631 \u0642\u0627\u0637\u0639"},
      {L"Devanagari", L"\u090b\u0937\u093f\u092f\u094b\u0902 \u0915\u094b"},
      {L"Thai", L"\u0e40\u0e1b\u0e47\u0e19\u0e21\u0e19\u0e38\u0e29\u0e22\u0e4c"},
      {L"Japanese", L"\u3044\u308d\u306f\u306b\u307b\u3078\u3068 \u30a4\u30ed\u30cf"},
      {L"Chinese", L"\u5929\u5730\u7384\u9ec3 \u5b87\u5b99\u6d2a\u8352"},
      {L"Korean", L"\ub2e4\ub78c\uc950 \ud5cc \uccc7\ubc14\ud034"},
  };
  return scripts;
}

bool IsFont(const uint8_t* head, size_t size) {
  if (size < 12) return false;
  const uint32_t magic = Be32(head);
  if (magic == Tag("wOFF") || magic == Tag("wOF2")) return true;
  if (magic == Tag("ttcf")) return Be32(head + 8) >= 1 && Be32(head + 8) <= kMaxFaces;
  if (magic == 0x00010000 || magic == Tag("OTTO") || magic == Tag("true")) {
    // A text that starts with "true" is no font: the table count and the first table's tag
    // must look like a font's.
    const uint16_t tables = Be16(head + 4);
    // 28 bytes are the header and one directory record, enough to look at the first tag.
    if (tables == 0 || tables > kMaxTables || size < 28) return false;
    for (size_t i = 12; i < 16; ++i)
      if (head[i] < 0x20 || head[i] > 0x7E) return false;
    return true;
  }
  // A raster font: an NE file whose resources hold fonts (type 0x8008).
  TMemorySource source(head, size);
  const std::optional<TRasterTable> table = RasterTable(source);
  // Only the bytes in "head" are searched, so a raster font is recognised only if its resource
  // table and the font type lie within them.
  if (!table || table->TableAt + 2 > size) return false;
  uint64_t at = table->TableAt + 2;
  for (int types = 0; types < 32 && at + 8 <= size; ++types) {
    const uint16_t type = Le16(head + at);
    if (type == 0) break;
    if (type == 0x8008) return true;
    at += 8 + uint64_t{Le16(head + at + 2)} * 12;
  }
  return false;
}

TFontFacts ReadFont(IByteSource& whole, const std::atomic<bool>* cancel) {
  // The tables' directories are many small reads close together.
  TCachedSource file(whole);
  TFontFacts out;
  uint8_t head[4] = {};
  // A file shorter than 4 bytes leaves zeros here and falls through to the plain font branch,
  // where Open reports it.
  file.ReadAt(0, head, 4);
  const uint32_t magic = Be32(head);
  // The size limit concerns loading only; the facts of a larger file are still read.
  const bool loadable = file.Size() <= kMaxLoadableFont;
  if (head[0] == 'M' && head[1] == 'Z') {
    ReadRaster(file, out);
  } else if (magic == Tag("ttcf")) {
    ReadCollection(file, out, cancel);
  } else if (magic == Tag("wOF2")) {
    out.Facts.Kind = L"WOFF2 font";
    out.Facts.Problems.push_back(
        L"WOFF2 fonts are packed with Brotli, which this card does not unpack.");
    out.NotLoadable = L"a WOFF2 font is not unpacked here";
    return out;
  } else if (magic == Tag("wOFF")) {
    std::vector<uint8_t> sfnt;
    std::wstring problem;
    if (!UnpackWoff(file, sfnt, problem)) {
      out.Facts.Kind = L"WOFF font";
      out.Facts.Problems.push_back(problem);
      out.NotLoadable = L"the WOFF file could not be unpacked";
      return out;
    }
    // Reads straight from the vector's memory, so sfnt is moved into Loadable only after the face
    // has been read.
    TMemorySource unpacked(sfnt.data(), sfnt.size());
    TSfnt face(unpacked, out.Facts.Problems);
    // Cannot fail here: UnpackWoff accepts no total smaller than the 12-byte header.
    face.Open(0);
    out.Facts.Kind = face.Cff() ? L"WOFF font (OpenType inside)" : L"WOFF font (TrueType inside)";
    out.Faces.push_back(ReadFace(face, out, true));
    out.Loadable = std::move(sfnt);
    // Returns early because the bytes to load are the unpacked font, not the file that the code
    // below would copy.
    return out;
  } else {
    TSfnt face(file, out.Facts.Problems);
    if (face.Open(0)) {
      out.Facts.Kind = face.Cff() ? L"OpenType font (PostScript outlines)" : L"TrueType font";
      out.Faces.push_back(ReadFace(face, out, true));
    }
  }
  if (!loadable) {
    // When cancelled instead, both Loadable and the reason stay empty; ReadFontCard tests for
    // cancelling before it looks at either.
    out.NotLoadable = L"the file is over 64 MB";
  } else if (!Cancelled(cancel)) {
    out.Loadable.resize(static_cast<size_t>(file.Size()));
    if (file.ReadAt(0, out.Loadable.data(), out.Loadable.size()) != out.Loadable.size()) {
      out.Loadable.clear();
      out.NotLoadable = L"the file could not be read whole";
    }
  }
  return out;
}

}  // namespace glint
