#include "picture/RawPreview.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "picture/JpegSegments.h"

namespace glint {

namespace {

constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagMake = 271;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagSubIfds = 330;
constexpr uint16_t kTagJpegOffset = 513;  // JPEGInterchangeFormat
constexpr uint16_t kTagJpegLength = 514;
constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTagDngVersion = 50706;
constexpr uint16_t kTagPanasonicJpeg = 46;  // RW2's JpgFromRaw: the JPEG as the value
constexpr uint16_t kTagOlympusCameraSettings = 0x2020;
constexpr uint16_t kTagOlympusPreviewStart = 0x0101;
constexpr uint16_t kTagOlympusPreviewLength = 0x0102;
// Sensor data as a mosaic of colour filters, or as linear RGB: a camera's RAW, not a scan.
constexpr uint32_t kPhotometricCfa = 32803;
constexpr uint32_t kPhotometricLinearRaw = 34892;

constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;

// Bounds of the walk: no camera writes more, and any bytes stay cheap.
constexpr uint32_t kMaxEntries = 1000;
constexpr int kMaxDirectories = 64;
constexpr int kMaxDepth = 4;
constexpr size_t kMaxValues = 16;
constexpr int kMaxBoxes = 1000;
// A preview's header segments before its frame header (EXIF is at most 64 KB).
constexpr size_t kJpegHeadBytes = 128u << 10;

// Canon's metadata box inside a CR3's movie box.
constexpr uint8_t kCanonMetadataUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                            0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

struct TEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Raw[4] = {};  // the value, or its offset
};

struct TFound {
  std::vector<std::pair<uint64_t, uint64_t>> Jpegs;  // offset and length in the file
  bool Raw = false;
  bool Dng = false;
  int Orientation = 0;
  std::string Make;
};

uint16_t TypeSize(uint16_t type) {
  switch (type) {
    case kTypeShort:
      return 2;
    case kTypeLong:
    case kTypeIfd:
      return 4;
    default:
      return 1;
  }
}

uint64_t Be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// A TIFF structure whose offsets count from Base, in its own byte order.
class TTiff {
 public:
  TTiff(const TRawReadAt& readAt, uint64_t size, uint64_t base, bool little)
      : FReadAt(readAt), FSize(size), FBase(base), FLittle(little) {}

  uint64_t Base() const { return FBase; }
  const TRawReadAt& ReadAt() const { return FReadAt; }
  uint64_t FileSize() const { return FSize; }
  uint32_t U16(const uint8_t* p) const {
    return FLittle ? static_cast<uint32_t>(p[0] | p[1] << 8)
                   : static_cast<uint32_t>(p[0] << 8 | p[1]);
  }
  uint32_t U32(const uint8_t* p) const {
    return FLittle ? U16(p) | U16(p + 2) << 16 : U16(p) << 16 | U16(p + 2);
  }
  // Reads exactly count bytes at offset (from Base); false when they are not all in the file.
  bool Read(uint64_t offset, void* buffer, size_t count) const {
    const uint64_t at = FBase + offset;
    if (at < FBase || at > FSize || FSize - at < count) return false;
    return FReadAt(at, buffer, count) == count;
  }
  // The directory at offset: its entries and the next one's offset (0: none).
  bool Directory(uint64_t offset, std::vector<TEntry>& entries, uint32_t& next) const {
    uint8_t count[2];
    if (!Read(offset, count, 2)) return false;
    const uint32_t n = std::min<uint32_t>(U16(count), kMaxEntries);
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * 12 + 4);
    // The next directory's offset may be missing at the end of the file: read as none.
    const bool whole = Read(offset + 2, bytes.data(), bytes.size());
    if (!whole && !Read(offset + 2, bytes.data(), bytes.size() - 4)) return false;
    entries.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = bytes.data() + static_cast<size_t>(i) * 12;
      entries[i].Tag = static_cast<uint16_t>(U16(e));
      entries[i].Type = static_cast<uint16_t>(U16(e + 2));
      entries[i].Count = U32(e + 4);
      std::memcpy(entries[i].Raw, e + 8, 4);
    }
    next = whole ? U32(bytes.data() + static_cast<size_t>(n) * 12) : 0;
    return true;
  }
  // Up to kMaxValues of a SHORT, LONG or IFD entry's values.
  std::vector<uint32_t> Values(const TEntry& e) const {
    std::vector<uint32_t> values;
    if (e.Type != kTypeShort && e.Type != kTypeLong && e.Type != kTypeIfd) return values;
    const size_t n = std::min<size_t>(e.Count, kMaxValues);
    const size_t size = TypeSize(e.Type);
    std::vector<uint8_t> bytes(n * size);
    if (static_cast<uint64_t>(e.Count) * size <= 4)
      std::memcpy(bytes.data(), e.Raw, bytes.size());
    else if (!Read(U32(e.Raw), bytes.data(), bytes.size()))
      return values;
    for (size_t i = 0; i < n; ++i)
      values.push_back(size == 2 ? U16(bytes.data() + i * 2) : U32(bytes.data() + i * 4));
    return values;
  }
  uint32_t First(const TEntry& e) const {
    const std::vector<uint32_t> values = Values(e);
    return values.empty() ? 0 : values.front();
  }
  // An entry's bytes (ASCII, UNDEFINED) as their offset in the file and their length.
  bool Bytes(const TEntry& e, uint64_t& at, uint64_t& length) const {
    if (e.Count <= 4) return false;  // inline: too short to be anything we want
    at = FBase + U32(e.Raw);
    length = e.Count;
    return at <= FSize && FSize - at >= length;
  }

 private:
  const TRawReadAt& FReadAt;
  uint64_t FSize;
  uint64_t FBase;
  bool FLittle;
};

// Every directory is visited once, and only so many: a loop or a fan of offsets ends here.
class TVisits {
 public:
  bool First(uint64_t at) {
    if (FSeen.size() >= static_cast<size_t>(kMaxDirectories)) return false;
    return FSeen.insert(at).second;
  }

 private:
  std::set<uint64_t> FSeen;
};

void AddJpeg(TFound& found, uint64_t at, uint64_t length) {
  if (length >= 4) found.Jpegs.emplace_back(at, length);
}

// Olympus's maker note ("OLYMPUS\0" and a byte order, offsets from its own start): its camera
// settings directory names the preview.
void WalkOlympusNote(const TRawReadAt& readAt, uint64_t size, uint64_t at, TVisits& visits,
                     TFound& found) {
  uint8_t head[12];
  if (at > size || size - at < sizeof head || readAt(at, head, sizeof head) != sizeof head ||
      std::memcmp(head, "OLYMPUS\0", 8) != 0)
    return;
  const TTiff note(readAt, size, at, head[8] == 'I');
  std::vector<TEntry> entries;
  uint32_t next = 0;
  if (!visits.First(at + 12) || !note.Directory(12, entries, next)) return;
  for (const TEntry& e : entries) {
    if (e.Tag != kTagOlympusCameraSettings) continue;
    const uint32_t settings = note.First(e);
    std::vector<TEntry> inner;
    if (settings == 0 || !visits.First(at + settings) || !note.Directory(settings, inner, next))
      return;
    uint32_t start = 0, length = 0;
    for (const TEntry& i : inner) {
      if (i.Tag == kTagOlympusPreviewStart) start = note.First(i);
      if (i.Tag == kTagOlympusPreviewLength) length = note.First(i);
    }
    if (start != 0) AddJpeg(found, at + start, length);
  }
}

void WalkChain(const TTiff& tiff, uint64_t offset, int depth, bool top, TVisits& visits,
               TFound& found);

// The EXIF directory: only its maker note matters here.
void WalkExif(const TTiff& tiff, uint64_t offset, TVisits& visits, TFound& found) {
  std::vector<TEntry> entries;
  uint32_t next = 0;
  if (!visits.First(tiff.Base() + offset) || !tiff.Directory(offset, entries, next)) return;
  for (const TEntry& e : entries) {
    uint64_t at = 0, length = 0;
    if (e.Tag == kTagMakerNote && tiff.Bytes(e, at, length))
      WalkOlympusNote(tiff.ReadAt(), tiff.FileSize(), at, visits, found);
  }
}

// One directory's facts: a preview it names, sensor data that makes the file a RAW, the
// directories below it.
void WalkDirectory(const TTiff& tiff, const std::vector<TEntry>& entries, int depth, bool ifd0,
                   TVisits& visits, TFound& found) {
  uint32_t jpegAt = 0, jpegLength = 0, compression = 0;
  std::vector<uint32_t> strips, stripBytes, below;
  for (const TEntry& e : entries) {
    switch (e.Tag) {
      case kTagCompression:
        compression = tiff.First(e);
        break;
      case kTagPhotometric: {
        const uint32_t photometric = tiff.First(e);
        if (photometric == kPhotometricCfa || photometric == kPhotometricLinearRaw)
          found.Raw = true;
        break;
      }
      case kTagOrientation:
        if (ifd0) found.Orientation = static_cast<int>(tiff.First(e));
        break;
      case kTagStripOffsets:
        strips = tiff.Values(e);
        break;
      case kTagStripByteCounts:
        stripBytes = tiff.Values(e);
        break;
      case kTagJpegOffset:
        jpegAt = tiff.First(e);
        break;
      case kTagJpegLength:
        jpegLength = tiff.First(e);
        break;
      case kTagSubIfds:
        below = tiff.Values(e);
        break;
      case kTagDngVersion:
        found.Dng = found.Raw = true;
        break;
      case kTagMake: {
        uint64_t at = 0, length = 0;
        if (ifd0 && tiff.Bytes(e, at, length)) {
          std::string make(static_cast<size_t>(std::min<uint64_t>(length, 64)), '\0');
          if (tiff.ReadAt()(at, make.data(), make.size()) == make.size()) found.Make = make.c_str();
        }
        break;
      }
      case kTagPanasonicJpeg: {
        uint64_t at = 0, length = 0;
        if (tiff.Bytes(e, at, length)) AddJpeg(found, at, length);
        break;
      }
      case kTagExifIfd:
        WalkExif(tiff, tiff.First(e), visits, found);
        break;
      default:
        break;
    }
  }
  if (jpegAt != 0) AddJpeg(found, tiff.Base() + jpegAt, jpegLength);
  // A picture in one strip may be a JPEG (a CR2's first directory, a DNG's preview); whether it
  // is one, its first bytes tell later.
  if (strips.size() == 1 && stripBytes.size() == 1 && compression != 1)
    AddJpeg(found, tiff.Base() + strips[0], stripBytes[0]);
  for (uint32_t offset : below) WalkChain(tiff, offset, depth + 1, false, visits, found);
}

void WalkChain(const TTiff& tiff, uint64_t offset, int depth, bool top, TVisits& visits,
               TFound& found) {
  if (depth > kMaxDepth) return;
  bool first = top;
  for (; offset != 0 && visits.First(tiff.Base() + offset); first = false) {
    std::vector<TEntry> entries;
    uint32_t next = 0;
    if (!tiff.Directory(offset, entries, next)) return;
    WalkDirectory(tiff, entries, depth, first, visits, found);
    offset = next;
  }
}

// The JPEG at offset, if libjpeg-turbo decodes it: its size from its frame header.
bool DecodableJpeg(const TRawReadAt& readAt, uint64_t size, uint64_t at, uint64_t length,
                   int& width, int& height) {
  if (at > size || length > size - at || length < 4) return false;
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(length, kJpegHeadBytes)));
  if (readAt(at, head.data(), head.size()) != head.size()) return false;
  TJpegSegments segments(head.data(), head.size());
  while (const std::optional<TJpegSegment> segment = segments.Next()) {
    if (!IsStartOfFrame(segment->Marker)) continue;
    // Baseline, extended or progressive Huffman: what libjpeg-turbo decodes.
    if (segment->Marker > 0xC2 || segment->BodySize < 5) return false;
    const uint8_t* body = head.data() + segment->Body;
    height = body[1] << 8 | body[2];
    width = body[3] << 8 | body[4];
    return width > 0 && height > 0;
  }
  return false;
}

std::optional<TRawPreview> Largest(const TRawReadAt& readAt, uint64_t size, const TFound& found,
                                   std::wstring kind) {
  std::optional<TRawPreview> best;
  for (const auto& [at, length] : found.Jpegs) {
    int width = 0, height = 0;
    if (!DecodableJpeg(readAt, size, at, length, width, height)) continue;
    if (best &&
        static_cast<int64_t>(width) * height <= static_cast<int64_t>(best->Width) * best->Height)
      continue;
    best = TRawPreview{kind, at, length, width, height, 0};
  }
  if (best && found.Orientation >= 1 && found.Orientation <= 8)
    best->Orientation = found.Orientation;
  return best;
}

// The kind of a TIFF-based RAW, by its signature or its maker's name.
std::wstring TiffKind(const uint8_t* head, const TFound& found) {
  if (head[8] == 'C' && head[9] == 'R') return L"Canon CR2";
  if (head[2] == 'R' || head[3] == 'R') return L"Olympus ORF";
  if (head[2] == 'U') return L"Panasonic RW2";
  if (found.Dng) return L"DNG";
  struct TMaker {
    const char* Prefix;
    const wchar_t* Kind;
  };
  static constexpr TMaker kMakers[] = {{"NIKON", L"Nikon NEF"},     {"SONY", L"Sony ARW"},
                                       {"PENTAX", L"Pentax PEF"},   {"RICOH", L"Pentax PEF"},
                                       {"SAMSUNG", L"Samsung SRW"}, {"Canon", L"Canon CR2"}};
  for (const TMaker& maker : kMakers)
    if (found.Make.rfind(maker.Prefix, 0) == 0) return maker.Kind;
  return L"TIFF-based camera RAW";
}

// TIFF's two byte orders, and the signatures of ORF ("IIRO", "IIRS", "MMOR") and RW2 ("IIU").
bool IsTiffHead(const uint8_t* head, size_t size) {
  if (size < 8) return false;
  const uint8_t a = head[2], b = head[3];
  if (head[0] == 'I' && head[1] == 'I')
    return (b == 0 && (a == 42 || a == 'U')) || (a == 'R' && (b == 'O' || b == 'S'));
  if (head[0] == 'M' && head[1] == 'M') return (a == 0 && b == 42) || (a == 'O' && b == 'R');
  return false;
}

std::optional<TRawPreview> FromTiff(const TRawReadAt& readAt, uint64_t size, const uint8_t* head) {
  const bool little = head[0] == 'I';
  const TTiff tiff(readAt, size, 0, little);
  TFound found;
  // Signatures of their own make these RAWs whatever their directories hold.
  found.Raw =
      (head[8] == 'C' && head[9] == 'R') || head[2] == 'R' || head[3] == 'R' || head[2] == 'U';
  TVisits visits;
  WalkChain(tiff, tiff.U32(head + 4), 0, true, visits, found);
  // A plain TIFF (a scan, a print) is WIC's.
  if (!found.Raw) return std::nullopt;
  return Largest(readAt, size, found, TiffKind(head, found));
}

// Fujifilm's header names its JPEG (big-endian offset and length at 84).
std::optional<TRawPreview> FromRaf(const TRawReadAt& readAt, uint64_t size) {
  uint8_t bytes[8];
  if (readAt(84, bytes, sizeof bytes) != sizeof bytes) return std::nullopt;
  TFound found;
  AddJpeg(found, Be(bytes, 4), Be(bytes + 4, 4));
  return Largest(readAt, size, found, L"Fujifilm RAF");
}

// An ISO media box: where its body starts and where it ends.
struct TBox {
  char Type[5] = {};
  uint64_t Body = 0;
  uint64_t End = 0;
};

// The boxes in [from, to), each within it, at most kMaxBoxes.
std::vector<TBox> Boxes(const TRawReadAt& readAt, uint64_t from, uint64_t to) {
  std::vector<TBox> boxes;
  for (uint64_t at = from; at + 8 <= to && boxes.size() < static_cast<size_t>(kMaxBoxes);) {
    uint8_t head[16];
    const size_t got = readAt(at, head, std::min<uint64_t>(sizeof head, to - at));
    if (got < 8) break;
    uint64_t size = Be(head, 4), body = at + 8;
    if (size == 1) {
      if (got < 16) break;
      size = Be(head + 8, 8);
      body = at + 16;
    } else if (size == 0) {
      size = to - at;
    }
    if (size < body - at || size > to - at) break;
    TBox box;
    std::memcpy(box.Type, head + 4, 4);
    box.Body = body;
    box.End = at + size;
    boxes.push_back(box);
    at = box.End;
  }
  return boxes;
}

std::optional<TBox> Child(const TRawReadAt& readAt, const TBox& parent, const char* type) {
  for (const TBox& box : Boxes(readAt, parent.Body, parent.End))
    if (std::memcmp(box.Type, type, 4) == 0) return box;
  return std::nullopt;
}

// A CR3's first track is its full-size JPEG: the first sample's offset and size from the
// track's sample tables. Its orientation is in Canon's metadata box, a TIFF of its own.
std::optional<TRawPreview> FromCr3(const TRawReadAt& readAt, uint64_t size) {
  TFound found;
  TBox file;
  file.End = size;
  const std::optional<TBox> movie = Child(readAt, file, "moov");
  if (!movie) return std::nullopt;
  for (const TBox& box : Boxes(readAt, movie->Body, movie->End)) {
    uint8_t uuid[16];
    if (std::memcmp(box.Type, "uuid", 4) == 0 && readAt(box.Body, uuid, 16) == 16 &&
        std::memcmp(uuid, kCanonMetadataUuid, 16) == 0) {
      TBox inner = box;
      inner.Body += 16;
      if (const std::optional<TBox> cmt1 = Child(readAt, inner, "CMT1")) {
        uint8_t head[8];
        if (cmt1->End - cmt1->Body >= 8 && readAt(cmt1->Body, head, 8) == 8 &&
            IsTiffHead(head, 8)) {
          const TTiff tiff(readAt, cmt1->End, cmt1->Body, head[0] == 'I');
          TVisits visits;
          std::vector<TEntry> entries;
          uint32_t next = 0;
          if (tiff.Directory(tiff.U32(head + 4), entries, next))
            for (const TEntry& e : entries)
              if (e.Tag == kTagOrientation) found.Orientation = static_cast<int>(tiff.First(e));
        }
      }
    }
  }
  std::optional<TBox> at = Child(readAt, *movie, "trak");
  for (const char* type : {"mdia", "minf", "stbl"})
    if (at) at = Child(readAt, *at, type);
  if (!at) return std::nullopt;
  const std::optional<TBox> sizes = Child(readAt, *at, "stsz");
  std::optional<TBox> offsets = Child(readAt, *at, "co64");
  const bool wide = offsets.has_value();
  if (!offsets) offsets = Child(readAt, *at, "stco");
  uint8_t s[16], o[16];
  if (!sizes || !offsets || readAt(sizes->Body, s, 16) != 16 ||
      readAt(offsets->Body, o, 16) != 16 || Be(o + 4, 4) == 0)
    return std::nullopt;
  const uint64_t length = Be(s + 4, 4) != 0 ? Be(s + 4, 4) : Be(s + 12, 4);
  AddJpeg(found, wide ? Be(o + 8, 8) : Be(o + 8, 4), length);
  return Largest(readAt, size, found, L"Canon CR3");
}

bool IsRaf(const uint8_t* head, size_t size) {
  return size >= 16 && std::memcmp(head, "FUJIFILMCCD-RAW ", 16) == 0;
}

bool IsCr3(const uint8_t* head, size_t size) {
  return size >= 12 && std::memcmp(head + 4, "ftypcrx ", 8) == 0;
}

}  // namespace

bool MayBeRaw(const uint8_t* head, size_t size) {
  return IsTiffHead(head, size) || IsRaf(head, size) || IsCr3(head, size);
}

std::optional<TRawPreview> FindRawPreview(const TRawReadAt& readAt, uint64_t fileSize) {
  uint8_t head[16] = {};
  const size_t got =
      readAt(0, head, static_cast<size_t>(std::min<uint64_t>(sizeof head, fileSize)));
  if (IsRaf(head, got)) return FromRaf(readAt, fileSize);
  if (IsCr3(head, got)) return FromCr3(readAt, fileSize);
  if (got >= 10 && IsTiffHead(head, got)) return FromTiff(readAt, fileSize, head);
  return std::nullopt;
}

}  // namespace glint
