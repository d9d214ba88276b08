/*
 * Reads a PE file's headers and tables straight from its bytes and turns them into rows of facts
 * and a list of problems. Headers() comes first: it fills the section list and the directory
 * table, and the later steps find their data through them. Addresses in the image go through
 * OffsetOf, which maps them to file offsets or refuses them; ReadRva and AsciiAt are built on it.
 * A step that meets bad data records a problem or stops, and Read() goes on to the next one. The
 * results gather in FOut, which Read() moves out at its end, so a reader serves for one read.
 */
#include "cards/ProgramReader.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

namespace glint {

namespace {

// The loader takes no more than 96 sections; a few more are read, and a file that claims
// thousands is read no further than that.
constexpr uint32_t kMaxSections = 256;
// Applies to the import table and the delay-load table separately, so a card may list up to twice
// this many libraries.
constexpr uint32_t kMaxImports = 2048;
constexpr uint32_t kMaxThunks = 1u << 17;  // over all imported libraries
constexpr uint32_t kMaxExportNames = 1u << 16;
constexpr uint32_t kMaxResourceEntries = 4096;
// A version block gives its length in 16 bits, at most 65535, so 64 KB holds the largest block
// that can be described.
constexpr uint32_t kMaxVersionBytes = 64u << 10;
// A budget for all scanned sections together, not for each.
constexpr uint64_t kMaxDetectScan = 8u << 20;
// Counted in characters; the default limit of AsciiAt.
constexpr size_t kMaxName = 260;

// Indexes into FDirs. A directory that the header leaves out stays zero there, and the steps take
// a zero address as "the file has none".
enum : uint32_t {
  kDirExport = 0,
  kDirImport = 1,
  kDirResource = 2,
  kDirSecurity = 4,
  kDirDebug = 6,
  kDirDelayImport = 13,
  kDirClr = 14
};

// VirtualAddress and VirtualSize place the section in the loaded image, RawOffset and RawSize
// place its bytes in the file. OffsetOf translates from the first pair to the second.
struct TSection {
  uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset, Characteristics;
};

// Rva is an address in the image, except in the security entry, where it is an offset in the file.
struct TDirectory {
  uint32_t Rva = 0, Size = 0;
};

// Version blocks start on 4-byte boundaries: 38 becomes 40, and 40 stays 40.
uint32_t AlignUp4(uint32_t value) { return (value + 3) & ~3u; }

std::wstring CountOf(uint32_t count) {
  return PlainCount(count) + (count == 1 ? L" function" : L" functions");
}

// A block of a version resource: its key, its value and its children, within its length.
struct TVersionBlock {
  // The positions here are counted from the start of the whole buffer, not from the block, so they
  // can be passed straight back to VersionBlockAt.
  size_t End = 0;
  std::wstring Key;
  size_t Value = 0, ValueBytes = 0, Children = 0;
};

// Parses the block at the given position: three 16-bit words (length, value length, type), then a
// zero-terminated UTF-16 key, then the aligned value and the aligned children. Returns false when
// the block does not fit below limit, which is also how the loops over sibling blocks come to
// their end.
bool VersionBlockAt(const std::vector<uint8_t>& bytes, size_t at, size_t limit, TVersionBlock& b) {
  if (at + 6 > limit) return false;
  const size_t length = Le16(bytes.data() + at);
  // A length under the 6-byte header is refused. Besides being malformed, a zero length would
  // leave End at the start of the block, and a loop over siblings would never move on.
  if (length < 6 || at + length > limit) return false;
  b.End = at + length;
  const size_t valueLength = Le16(bytes.data() + at + 2);
  const bool text = Le16(bytes.data() + at + 4) == 1;
  b.Key.clear();
  size_t p = at + 6;
  for (; p + 2 <= b.End; p += 2) {
    const uint16_t c = Le16(bytes.data() + p);
    if (c == 0) break;
    b.Key += static_cast<wchar_t>(c);
  }
  // For the root block the key VS_VERSION_INFO has 15 characters: p stops on its terminator at 6 +
  // 30 = 36, the value starts at 38 rounded up to 40, and a 52-byte value puts the children at 92.
  // A key without a terminator runs to the end of the block, and Value is then clamped to End.
  b.Value = std::min(b.End, static_cast<size_t>(AlignUp4(static_cast<uint32_t>(p + 2))));
  // Text values count 16-bit characters, binary ones count bytes. Value never exceeds End, so the
  // subtraction cannot wrap.
  b.ValueBytes = std::min(b.End - b.Value, text ? valueLength * 2 : valueLength);
  b.Children =
      std::min(b.End, static_cast<size_t>(AlignUp4(static_cast<uint32_t>(b.Value + b.ValueBytes))));
  return true;
}

// Stops at the first zero or at end, whichever comes first; an odd last byte is ignored.
std::wstring VersionText(const std::vector<uint8_t>& bytes, size_t from, size_t end) {
  std::wstring text;
  for (size_t p = from; p + 2 <= end; p += 2) {
    const uint16_t c = Le16(bytes.data() + p);
    if (c == 0) break;
    text += static_cast<wchar_t>(c);
  }
  return text;
}

std::wstring FourPart(uint32_t high, uint32_t low) {
  return std::to_wstring(high >> 16) + L"." + std::to_wstring(high & 0xFFFF) + L"." +
         std::to_wstring(low >> 16) + L"." + std::to_wstring(low & 0xFFFF);
}

class TPeReader {
 public:
  TPeReader(IByteSource& file, const std::atomic<bool>* cancel) : FFile(file), FCancel(cancel) {}
  TProgramFacts Read();

 private:
  bool Cancelled() const { return FCancel && FCancel->load(); }
  void Problem(const std::wstring& text) { FOut.Facts.Problems.push_back(text); }
  // A short read counts as a failure, so callers never parse a buffer that is only partly filled.
  bool ReadExact(uint64_t offset, void* buffer, size_t count) {
    return FFile.ReadAt(offset, buffer, count) == count;
  }
  std::optional<uint64_t> OffsetOf(uint32_t rva, uint32_t count = 1) const;
  // The whole range must lie within the headers or within one section's bytes in the file; a range
  // that crosses out of them fails as a whole.
  bool ReadRva(uint32_t rva, void* buffer, uint32_t count) {
    const std::optional<uint64_t> at = OffsetOf(rva, count);
    return at && ReadExact(*at, buffer, count);
  }
  std::wstring AsciiAt(uint32_t rva, size_t max = kMaxName);
  bool Headers();
  void Kind();
  void Basics();
  void Stamp();
  void Clr();
  void Version();
  void VersionBlock(const std::vector<uint8_t>& bytes);
  void Imports();
  void DelayImports();
  void Exports();
  void DetectString();
  void Signature();

  // Reads go through this cached wrapper, as the tables are read in many small pieces.
  TCachedSource FFile;
  const std::atomic<bool>* FCancel;
  // Filled step by step and moved out by Read(), after which it must not be relied on.
  TProgramFacts FOut;
  uint64_t FPeAt = 0;
  uint16_t FCharacteristics = 0, FSubsystem = 0, FDllCharacteristics = 0;
  uint32_t FTimeStamp = 0, FSizeOfHeaders = 0;
  uint64_t FImageBase = 0;
  uint8_t FLinkerMajor = 0, FLinkerMinor = 0;
  std::array<TDirectory, 16> FDirs{};
  std::vector<TSection> FSections;
  std::vector<std::pair<std::wstring, std::wstring>> FImports;  // name, what
  // Set by Exports() while it walks the names. The first makes Read() call DetectString(), which
  // then looks at the second.
  bool FExportsListLoad = false, FExportsDetect = false;
};

// Maps an address in the image to a file offset, provided that count bytes from there are held by
// the file's layout. With a section at address 0x1000, raw offset 0x400 and raw size 0x200,
// address 0x1010 gives 0x410, while 4 bytes at 0x11FE need 0x202 bytes of raw data and give
// nothing. The result may still lie past the end of a cut file; the read itself finds that out.
std::optional<uint64_t> TPeReader::OffsetOf(uint32_t rva, uint32_t count) const {
  // Summed in 64 bits, so an address near the top of the 32-bit range cannot wrap round and pass
  // the checks.
  const uint64_t end = uint64_t{rva} + count;
  // The headers are mapped at the start of the image just as they lie in the file, so here address
  // and offset are the same.
  if (end <= FSizeOfHeaders) return rva;
  for (const TSection& s : FSections) {
    // Either size may be the larger one: raw data is padded to the file alignment, and a section
    // may ask for more memory than it has data.
    const uint64_t span = std::max(s.VirtualSize, s.RawSize);
    if (rva >= s.VirtualAddress && end <= s.VirtualAddress + span) {
      const uint64_t within = rva - s.VirtualAddress;
      // Past its raw data the section is zeros that the file does not hold.
      if (within + count > s.RawSize) return std::nullopt;
      return s.RawOffset + within;
    }
  }
  return std::nullopt;
}

// Reads a zero-terminated name in pieces of 64 bytes, mapping the address anew for each piece.
// Bytes outside printable ASCII become question marks. A bad address, the end of the file or the
// limit ends the text early, and what was read so far is returned, possibly nothing.
std::wstring TPeReader::AsciiAt(uint32_t rva, size_t max) {
  std::wstring text;
  char buffer[64];
  for (uint32_t at = rva; text.size() < max; at += sizeof buffer) {
    const std::optional<uint64_t> offset = OffsetOf(at);
    if (!offset) break;
    const size_t got = FFile.ReadAt(*offset, buffer, sizeof buffer);
    for (size_t i = 0; i < got; ++i) {
      const auto c = static_cast<unsigned char>(buffer[i]);
      if (c == 0 || text.size() >= max) return text;
      text += c >= 0x20 && c < 0x7F ? static_cast<wchar_t>(c) : L'?';
    }
    if (got < sizeof buffer) break;
  }
  return text;
}

// Checks the chain of headers (DOS, PE signature, COFF, optional header, section table) and stores
// what the later steps need. Returns false when the file is no readable PE. A section table that
// is cut short still returns true, with the sections read so far.
bool TPeReader::Headers() {
  uint8_t dos[64];
  if (!ReadExact(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    Problem(L"The file is too short for a program's headers.");
    return false;
  }
  // The last field of the DOS header, at byte 60, says where the PE header starts.
  FPeAt = Le32(dos + 60);
  uint8_t coff[24];
  if (!ReadExact(FPeAt, coff, sizeof coff)) {
    Problem(L"The PE header lies past the end of the file (at " + HexText(FPeAt, 8) + L").");
    return false;
  }
  // The bytes "PE" and two zeros, read as a little-endian number.
  if (Le32(coff) != 0x00004550) {
    if (coff[0] == 'N' && coff[1] == 'E') {
      FOut.Facts.Kind = L"16-bit Windows program or library (NE)";
      Problem(L"It has no PE header: a 16-bit Windows file, which this card does not read.");
    } else {
      FOut.Facts.Kind = L"MS-DOS program (MZ)";
      Problem(L"It has no PE header: an MS-DOS program, or another kind of MZ file.");
    }
    return false;
  }
  FOut.Machine = Le16(coff + 4);
  const uint32_t sections = Le16(coff + 6);
  FTimeStamp = Le32(coff + 8);
  const uint32_t optionalSize = Le16(coff + 20);
  FCharacteristics = Le16(coff + 22);
  FOut.Dll = FCharacteristics & 0x2000;
  std::vector<uint8_t> opt(optionalSize);
  // A short read is accepted here: the buffer shrinks to what the file gave, and the checks below
  // decide whether that is enough.
  const size_t got = FFile.ReadAt(FPeAt + 24, opt.data(), opt.size());
  if (got < 2) {
    Problem(L"The optional header lies past the end of the file.");
    return false;
  }
  opt.resize(got);
  const uint16_t magic = Le16(opt.data());
  FOut.Pe32Plus = magic == 0x20B;
  if (magic != 0x10B && magic != 0x20B) {
    Problem(L"The optional header is of no known kind (" + HexText(magic, 4) + L").");
    return false;
  }
  // The size of the fields before the data directories. PE32+ has wider addresses, so its fixed
  // part is 16 bytes longer.
  const size_t fixed = FOut.Pe32Plus ? 112 : 96;
  if (opt.size() < fixed) {
    Problem(L"The optional header is cut short.");
    return false;
  }
  FLinkerMajor = opt[2];
  FLinkerMinor = opt[3];
  // The image base is 8 bytes at 24 in PE32+ and 4 bytes at 28 in PE32. The fields read from 60 to
  // 71 lie at the same places in both.
  FImageBase = FOut.Pe32Plus ? Le64(opt.data() + 24) : Le32(opt.data() + 28);
  FSizeOfHeaders = Le32(opt.data() + 60);
  FSubsystem = Le16(opt.data() + 68);
  FDllCharacteristics = Le16(opt.data() + 70);
  // The directory count is the last field of the fixed part, at byte 108 or 92. It is held to the
  // 16 entries of FDirs, and the loop also stops where the header's bytes end.
  const uint32_t dirs = std::min<uint32_t>(16, Le32(opt.data() + fixed - 4));
  for (uint32_t i = 0; i < dirs && fixed + i * 8 + 8 <= opt.size(); ++i)
    FDirs[i] = {Le32(opt.data() + fixed + i * 8), Le32(opt.data() + fixed + i * 8 + 4)};
  // The section table.
  const uint64_t table = FPeAt + 24 + optionalSize;
  // The table starts after the optional header's declared size, not after the bytes that were read
  // of it.
  const uint32_t readable = std::min(sections, kMaxSections);
  if (sections > kMaxSections)
    Problem(L"The file claims " + PlainCount(sections) + L" sections; only the first " +
            PlainCount(kMaxSections) + L" were read.");
  for (uint32_t i = 0; i < readable; ++i) {
    uint8_t s[40];
    if (!ReadExact(table + i * 40ull, s, sizeof s)) {
      Problem(L"The section table runs past the end of the file: " + PlainCount(i) + L" of " +
              PlainCount(sections) + L" sections could be read.");
      break;
    }
    // The order follows TSection, not the file, where the virtual size (8) comes before the
    // address (12).
    FSections.push_back({Le32(s + 12), Le32(s + 8), Le32(s + 16), Le32(s + 20), Le32(s + 36)});
  }
  return true;
}

// Needs FOut.Clr for the ".NET" mark, so it must run after Clr().
void TPeReader::Kind() {
  std::wstring what;
  if (FSubsystem == 1)
    what = L"Driver";
  else if (FSubsystem >= 10 && FSubsystem <= 13)
    what = FSubsystem == 11 || FSubsystem == 12 ? L"EFI driver" : L"EFI application";
  else if (FOut.Dll)
    what = L"Library (DLL)";
  else
    what = L"Program";
  std::wstring code = MachineName(FOut.Machine);
  // A library runs in its program's subsystem, whatever its header says.
  if (FSubsystem == 2 && !FOut.Dll) code += L", GUI";
  if (FSubsystem == 3 && !FOut.Dll) code += L", console";
  if (FOut.Clr) code += L", .NET";
  FOut.Facts.Kind = what + L" (" + code + L")";
}

std::wstring SubsystemName(uint16_t subsystem) {
  switch (subsystem) {
    case 1:
      return L"Native (driver)";
    case 2:
      return L"Windows GUI";
    case 3:
      return L"Console";
    case 5:
      return L"OS/2 console";
    case 7:
      return L"POSIX console";
    case 9:
      return L"Windows CE";
    case 10:
      return L"EFI application";
    case 11:
      return L"EFI boot service driver";
    case 12:
      return L"EFI runtime driver";
    case 13:
      return L"EFI ROM";
    case 14:
      return L"Xbox";
    case 16:
      return L"Windows boot application";
    default:
      return L"Unknown (" + std::to_wstring(subsystem) + L")";
  }
}

void TPeReader::Basics() {
  TFacts& f = FOut.Facts;
  f.Add(L"", L"Machine", MachineName(FOut.Machine) + L" (" + HexText(FOut.Machine, 4) + L")");
  f.Add(L"", L"Subsystem", SubsystemName(FSubsystem));
  f.Add(L"", L"Type", FOut.Dll ? L"Library (DLL)" : L"Program");
  f.Add(L"", L"Format", FOut.Pe32Plus ? L"PE32+ (64-bit)" : L"PE32 (32-bit)");
  std::vector<std::wstring> marks;
  // This mark comes from the file characteristics; the ones below come from the DLL
  // characteristics, a separate field that programs carry too.
  if (FCharacteristics & 0x0020) marks.push_back(L"Large address aware");
  if (FDllCharacteristics & 0x0040) marks.push_back(L"ASLR");
  if (FDllCharacteristics & 0x0020) marks.push_back(L"High-entropy ASLR");
  if (FDllCharacteristics & 0x0100) marks.push_back(L"DEP");
  if (FDllCharacteristics & 0x4000) marks.push_back(L"CFG");
  std::wstring text;
  for (const std::wstring& mark : marks) text += (text.empty() ? L"" : L", ") + mark;
  f.Add(L"", L"Marks", text.empty() ? L"None" : text);
  f.Add(L"", L"Linker", std::to_wstring(FLinkerMajor) + L"." + std::to_wstring(FLinkerMinor));
}

// Looks through the debug directory before trusting the time stamp: in a reproducible build the
// linker puts a hash in that field, which would otherwise be shown as a random date.
void TPeReader::Stamp() {
  bool repro = false;
  const TDirectory dir = FDirs[kDirDebug];
  // Entries are 28 bytes long, so a directory of 84 bytes has 3. At most 32 are looked at,
  // whatever size is claimed.
  for (uint32_t i = 0; i < std::min<uint32_t>(dir.Size / 28, 32); ++i) {
    uint8_t entry[28];
    if (!ReadRva(dir.Rva + i * 28, entry, sizeof entry)) break;
    if (Le32(entry + 12) == 16) repro = true;  // IMAGE_DEBUG_TYPE_REPRO
  }
  std::wstring text;
  if (repro)
    text = L"Reproducible build (the time stamp is a hash: " + HexText(FTimeStamp, 8) + L")";
  else if (FTimeStamp == 0)
    text = L"None (left out by the linker)";
  else
    text = UtcTimeText(FTimeStamp);
  FOut.Facts.Add(L"", L"Linked", text);
}

// Tells native code from .NET by the CLR directory and sets FOut.Clr. The flag is set even when
// the header cannot be read, since the directory alone claims .NET.
void TPeReader::Clr() {
  const TDirectory dir = FDirs[kDirClr];
  if (dir.Rva == 0) {
    FOut.Facts.Add(L"", L"Code", L"Native");
    return;
  }
  uint8_t header[24];
  if (!ReadRva(dir.Rva, header, sizeof header)) {
    FOut.Clr = true;
    Problem(L"The .NET header could not be read: its address lies outside the file.");
    FOut.Facts.Add(L"", L"Code", L".NET");
    return;
  }
  FOut.Clr = true;
  std::wstring code = L".NET";
  const uint32_t flags = Le32(header + 16);
  std::wstring runtime;
  uint8_t root[16];
  // The CLR header gives the metadata's address at byte 8. The metadata starts with the signature
  // "BSJB", has the length of the version text at byte 12 and the text itself at 16. Without that
  // signature the runtime is left out of the row.
  if (ReadRva(Le32(header + 8), root, sizeof root) && Le32(root) == 0x424A5342) {
    const uint32_t length = std::min<uint32_t>(Le32(root + 12), 255);
    runtime = AsciiAt(Le32(header + 8) + 16, length);
  }
  if (!runtime.empty()) code += L", runtime " + runtime;
  code += flags & 1 ? L", IL only" : L", mixed with native code";
  if (flags & 0x20000) code += L", prefers 32-bit";
  FOut.Facts.Add(L"", L"Code", code);
}

// Walks the 20-byte descriptors, one for each library, up to the empty one that closes the table,
// and counts each library's functions. The rows go to FImports, and Read() adds them to the card.
void TPeReader::Imports() {
  const TDirectory dir = FDirs[kDirImport];
  if (dir.Rva == 0) return;
  // Counts over all libraries together, so that many descriptors pointing at one long list cannot
  // multiply the work.
  uint32_t thunks = 0;
  const uint32_t thunkSize = FOut.Pe32Plus ? 8 : 4;
  for (uint32_t i = 0;; ++i) {
    if (i == kMaxImports) {
      Problem(L"The import table goes on past " + PlainCount(kMaxImports) + L" libraries.");
      return;
    }
    if (Cancelled()) return;
    uint8_t d[20];
    if (!ReadRva(dir.Rva + i * 20, d, sizeof d)) {
      Problem(i == 0 ? L"The import table lies outside the file: what it needs could not be read."
                     : L"The import table could not be read to its end.");
      return;
    }
    const uint32_t names = Le32(d), name = Le32(d + 12), first = Le32(d + 16);
    if (name == 0 && first == 0) return;
    uint32_t count = 0;
    // The lookup table is preferred; when a linker left it out, the address table holds the same
    // entries in the file. Each entry is one function, 8 bytes wide in PE32+ and 4 in PE32, and a
    // zero entry ends the list.
    for (uint32_t at = names ? names : first; thunks < kMaxThunks; at += thunkSize, ++thunks) {
      uint8_t t[8] = {};
      if (!ReadRva(at, t, thunkSize)) break;
      if ((thunkSize == 8 ? Le64(t) : Le32(t)) == 0) break;
      ++count;
    }
    FImports.push_back({AsciiAt(name), CountOf(count)});
  }
}

// Adds to the same FImports after the ordinary imports. Descriptors are 32 bytes here, and one
// without a name ends the table.
void TPeReader::DelayImports() {
  const TDirectory dir = FDirs[kDirDelayImport];
  if (dir.Rva == 0) return;
  for (uint32_t i = 0; i < kMaxImports; ++i) {
    uint8_t d[32];
    if (!ReadRva(dir.Rva + i * 32, d, sizeof d)) {
      Problem(L"The delay-load table could not be read to its end.");
      return;
    }
    uint32_t name = Le32(d + 4);
    if (name == 0) return;
    // Old linkers wrote addresses, not offsets into the image.
    if (!(Le32(d) & 1) && !FOut.Pe32Plus) name -= static_cast<uint32_t>(FImageBase);
    FImports.push_back({AsciiAt(name), L"delay-loaded"});
  }
}

// Adds the library's own name and its counts to the card, then walks the exported names just to
// learn whether the functions of a Lister plugin are among them.
void TPeReader::Exports() {
  const TDirectory dir = FDirs[kDirExport];
  if (dir.Rva == 0) return;
  uint8_t e[40];
  if (!ReadRva(dir.Rva, e, sizeof e)) {
    Problem(L"The export table could not be read: its address lies outside the file.");
    return;
  }
  const uint32_t functions = Le32(e + 20), names = Le32(e + 24), nameTable = Le32(e + 32);
  FOut.Facts.Add(L"Exports", L"Name", AsciiAt(Le32(e + 12)));
  FOut.Facts.Add(L"Exports", L"Functions",
                 PlainCount(functions) + L" (" + PlainCount(names) + L" by name)");
  const uint32_t scan = std::min(names, kMaxExportNames);
  for (uint32_t i = 0; i < scan && !Cancelled(); ++i) {
    uint8_t rva[4];
    if (!ReadRva(nameTable + i * 4, rva, sizeof rva)) {
      Problem(L"The export names could not be read to their end.");
      break;
    }
    // 32 characters are enough: the longest name compared below has 19, and a longer one that is
    // cut still matches none of them.
    const std::wstring name = AsciiAt(Le32(rva), 32);
    if (name == L"ListLoad" || name == L"ListLoadW") FExportsListLoad = true;
    if (name == L"ListGetDetectString") FExportsDetect = true;
  }
}

// A detect string is built by the plugin when it is called, which we do not do; most
// plugins copy it from a constant, which lies among their data as text in the detect
// language ("EXT=..."), and that is shown for what it is.
void TPeReader::DetectString() {
  FOut.ListerPlugin = true;
  TFacts& f = FOut.Facts;
  const bool loads = FOut.Machine == 0x8664;
  f.Add(L"Lister plugin", L"Loads in Glintbox",
        loads ? L"Yes (64-bit)"
              : L"No: it is built for " + MachineName(FOut.Machine) +
                    L", and this Glintbox is a 64-bit program");
  if (!FExportsDetect) {
    f.Add(L"Lister plugin", L"Detect string", L"None (it takes every file it is offered)");
    return;
  }
  std::vector<std::wstring> found;
  uint64_t scanned = 0;
  for (const TSection& s : FSections) {
    // Initialized data (0x40) that is not executable (0x20000000): constants live there, and code
    // is passed over.
    const bool data = (s.Characteristics & 0x40) && !(s.Characteristics & 0x20000000);
    if (!data || found.size() >= 3 || Cancelled()) continue;
    const uint64_t in = FFile.Size() > s.RawOffset ? FFile.Size() - s.RawOffset : 0;
    // The buffer takes the smallest of the section's raw size, what is left of the scan budget,
    // and what the file holds from that offset on. Once the budget is spent, further sections give
    // empty buffers.
    std::vector<uint8_t> bytes(std::min<uint64_t>({s.RawSize, kMaxDetectScan - scanned, in}));
    bytes.resize(FFile.ReadAt(s.RawOffset, bytes.data(), bytes.size()));
    scanned += bytes.size();
    size_t start = 0;
    // Cuts the bytes into runs of printable ASCII; i stops at the byte that ends a run. It goes
    // one past the last byte to close the final run, which is not taken because no zero byte
    // follows it.
    for (size_t i = 0; i <= bytes.size() && found.size() < 3; ++i) {
      if (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] < 0x7F) continue;
      const std::string text(bytes.begin() + static_cast<ptrdiff_t>(start),
                             bytes.begin() + static_cast<ptrdiff_t>(i));
      // A candidate must be ended by a zero byte, as a C string is, and hold "EXT=" with at least
      // one more character, hence the minimum of 5.
      if (i < bytes.size() && bytes[i] == 0 && text.size() >= 5 && text.size() <= 1024 &&
          text.find("EXT=") != std::string::npos)
        found.emplace_back(text.begin(), text.end());
      start = i + 1;
    }
  }
  if (found.empty()) {
    f.Add(L"Lister plugin", L"Detect string",
          L"Only the plugin can tell: it makes the string when it is called, and Glintbox does "
          L"not run it to show this card");
    return;
  }
  for (const std::wstring& text : found)
    f.Add(L"Lister plugin", L"Detect string", text + L" (read from its data, not asked of it)");
}

// Records where the signature lies without decoding it. Offset and size are stored only after they
// are checked against the file, so a nonzero SignatureSize means at least 8 bytes within the
// file's length.
void TPeReader::Signature() {
  const TDirectory dir = FDirs[kDirSecurity];
  // The security directory alone gives a file offset, not an address in the image.
  if (dir.Rva == 0 || dir.Size == 0) {
    FOut.Facts.Add(L"Signature", L"Signature", L"No embedded signature");
    return;
  }
  if (uint64_t{dir.Rva} + dir.Size > FFile.Size() || dir.Size < 8) {
    Problem(L"The signature's place lies past the end of the file.");
    FOut.Facts.Add(L"Signature", L"Signature", L"Claimed, but not in the file");
    return;
  }
  FOut.SignatureOffset = dir.Rva;
  FOut.SignatureSize = dir.Size;
  FOut.Facts.Add(L"Signature", L"Signature", L"Embedded (" + PlainCount(dir.Size) + L" bytes)");
}

void TPeReader::Version() {
  const TDirectory dir = FDirs[kDirResource];
  if (dir.Rva == 0) return;
  // Type, name, language: the first version resource, three levels down, never further and
  // never twice through the same directory.
  std::set<uint32_t> seen;
  // Offsets inside the tree count from the start of the resource directory, so the root is at 0.
  uint32_t at = 0;
  for (int level = 0; level < 3; ++level) {
    if (!seen.insert(at).second) {
      Problem(L"The resource tree loops back on itself: the version could not be read.");
      return;
    }
    uint8_t h[16];
    if (!ReadRva(dir.Rva + at, h, sizeof h)) {
      Problem(L"The resource tree points outside the file: the version could not be read.");
      return;
    }
    const uint32_t named = Le16(h + 12), entries = named + Le16(h + 14);
    if (entries > kMaxResourceEntries)
      Problem(L"A resource directory claims " + PlainCount(entries) + L" entries; only " +
              PlainCount(kMaxResourceEntries) + L" were looked at.");
    std::optional<uint32_t> next;
    for (uint32_t i = 0; i < std::min(entries, kMaxResourceEntries) && !next; ++i) {
      uint8_t e[8];
      if (!ReadRva(dir.Rva + at + 16 + i * 8, e, sizeof e)) break;
      // Named entries come before numbered ones, so the first ones are skipped at the type level;
      // below it the first entry is taken, whatever its name or language.
      if (level == 0 && (i < named || Le32(e) != 16)) continue;  // RT_VERSION
      next = Le32(e + 4);
    }
    if (!next) return;
    // The top bit marks a subdirectory. The type and name levels must lead to one, the language
    // level to a data entry; anything else is malformed.
    const bool directory = *next & 0x80000000u;
    if (directory != (level < 2)) {
      Problem(L"The resource tree is malformed: the version could not be read.");
      return;
    }
    at = *next & 0x7FFFFFFFu;
  }
  uint8_t data[8];
  if (!ReadRva(dir.Rva + at, data, sizeof data)) {
    Problem(L"The version resource's entry lies outside the file.");
    return;
  }
  std::vector<uint8_t> bytes(std::min(Le32(data + 4), kMaxVersionBytes));
  // Unlike the offsets in the tree, the data entry holds an address in the image, so the
  // directory's start is not added.
  if (!ReadRva(Le32(data), bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    Problem(L"The version resource lies outside the file.");
    return;
  }
  VersionBlock(bytes);
}

// Collects the strings of the first string table into a map, then adds the known ones in a fixed
// order. Strings that are absent give no row.
void TPeReader::VersionBlock(const std::vector<uint8_t>& bytes) {
  TVersionBlock root;
  if (!VersionBlockAt(bytes, 0, bytes.size(), root) || root.Key != L"VS_VERSION_INFO") {
    Problem(L"The version resource is malformed.");
    return;
  }
  std::map<std::wstring, std::wstring> strings;
  TVersionBlock info, table, item;
  for (size_t a = root.Children; VersionBlockAt(bytes, a, root.End, info);
       a = AlignUp4(static_cast<uint32_t>(info.End))) {
    if (info.Key != L"StringFileInfo") continue;
    // The first table of strings: most files have one language.
    if (!VersionBlockAt(bytes, info.Children, info.End, table)) break;
    for (size_t b = table.Children; VersionBlockAt(bytes, b, table.End, item);
         b = AlignUp4(static_cast<uint32_t>(item.End)))
      strings.emplace(item.Key, VersionText(bytes, item.Value, item.End));
    break;
  }
  const uint8_t* fixed = bytes.data() + root.Value;
  // The size is checked before the signature is read, so a short value is never touched.
  const bool hasFixed = root.ValueBytes >= 52 && Le32(fixed) == 0xFEEF04BDu;
  const auto add = [&](const wchar_t* key, const wchar_t* name) {
    const auto found = strings.find(key);
    if (found != strings.end()) FOut.Facts.Add(L"Version", name, found->second);
  };
  add(L"FileDescription", L"Description");
  add(L"CompanyName", L"Company");
  add(L"ProductName", L"Product");
  // The text version wins, as it is what the maker wrote out. The binary one steps in when the
  // text is missing; with neither, add finds nothing and no row appears.
  if (strings.count(L"FileVersion") || !hasFixed)
    add(L"FileVersion", L"File version");
  else
    FOut.Facts.Add(L"Version", L"File version", FourPart(Le32(fixed + 8), Le32(fixed + 12)));
  if (strings.count(L"ProductVersion") || !hasFixed)
    add(L"ProductVersion", L"Product version");
  else
    FOut.Facts.Add(L"Version", L"Product version", FourPart(Le32(fixed + 16), Le32(fixed + 20)));
  add(L"LegalCopyright", L"Copyright");
  add(L"OriginalFilename", L"Original file name");
  add(L"InternalName", L"Internal name");
}

// The order matters: Headers() comes before everything, Clr() before Kind(), and Exports() before
// the check for a plugin. When cancelled after Version(), the result has its kind and basic rows
// but no signature offset.
TProgramFacts TPeReader::Read() {
  if (!Headers()) {
    // Headers() has already named the kind for NE and MS-DOS files; this is for the other
    // failures.
    if (FOut.Facts.Kind.empty()) FOut.Facts.Kind = L"Program or library (MZ)";
    return std::move(FOut);
  }
  Basics();
  Stamp();
  Clr();
  Kind();
  Version();
  if (Cancelled()) return std::move(FOut);
  Exports();
  Imports();
  DelayImports();
  for (const auto& [name, what] : FImports) FOut.Facts.Add(L"Imports", name, what);
  if (FExportsListLoad) DetectString();
  Signature();
  return std::move(FOut);
}

}  // namespace

// Every MZ file: a PE one is read, a hostile or an old one still gets a card that says what
// it is and what could not be read. A DOS header always holds zeros; text does not.
bool IsProgram(const uint8_t* head, size_t size) {
  // The size is tested first, so the search for a zero stays within the 64 bytes of a DOS header.
  return size >= 64 && head[0] == 'M' && head[1] == 'Z' &&
         std::find(head, head + 64, uint8_t{0}) != head + 64;
}

// An unlisted machine gets a general name without its number; Basics() adds the hexadecimal value
// beside it.
std::wstring MachineName(uint16_t machine) {
  switch (machine) {
    case 0x8664:
      return L"x64";
    case 0x014C:
      return L"x86";
    case 0xAA64:
      return L"ARM64";
    case 0xA641:
      return L"ARM64EC";
    case 0xA64E:
      return L"ARM64X";
    case 0x01C0:
      return L"ARM";
    case 0x01C4:
      return L"ARM Thumb-2";
    case 0x0200:
      return L"Itanium";
    case 0x5032:
      return L"RISC-V 32";
    case 0x5064:
      return L"RISC-V 64";
    case 0x6264:
      return L"LoongArch 64";
    case 0x0EBC:
      return L"EFI byte code";
    case 0x0000:
      return L"Any (no machine)";
    default:
      return L"Unknown machine";
  }
}

std::wstring UtcTimeText(uint64_t seconds) {
  // Days since 1970 to a civil date (Howard Hinnant's algorithm).
  const int64_t days = static_cast<int64_t>(seconds / 86400);
  const uint64_t rest = seconds % 86400;
  // Years are counted from 1 March, so a leap day falls at the end of a year. 719468 days lie
  // between 0000-03-01 and 1970-01-01, and an era is 400 years, or 146097 days. For 0 seconds: era
  // 4, day 135080 of it, year 369, day 306 of that year, month index 10, which gives 1 January
  // 1970.
  const int64_t z = days + 719468, era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1 =
  // 1970.
  const int64_t y = yoe + era * 400 + (m <= 2);
  wchar_t text[40];
  swprintf(text, 40, L"%04lld-%02lld-%02lld %02llu:%02llu:%02llu UTC", static_cast<long long>(y),
           static_cast<long long>(m), static_cast<long long>(d),
           static_cast<unsigned long long>(rest / 3600),
           static_cast<unsigned long long>(rest / 60 % 60),
           static_cast<unsigned long long>(rest % 60));
  return text;
}

TProgramFacts ReadProgram(IByteSource& file, const std::atomic<bool>* cancel) {
  return TPeReader(file, cancel).Read();
}

}  // namespace glint
