/*
 * Lists small sample archives from a folder fixed at build time and checks the rows, totals, flags
 * and summary text that come back. Most tests go through ListFile, which opens a file, runs the
 * reader over it and gathers the batches into one TListed; the assertions then compare that record
 * with known contents. The sniffing test instead passes the leading bytes of a file straight to
 * SniffArchive, and the last test calls DisplayName on byte strings with no file at all. Nothing
 * is shared between tests except the sample files, which are opened for reading only, so the tests
 * can run in any order.
 */
#include "archive/ArchiveReader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/DisplayName.h"
#include "platform/Exceptions.h"
#include "platform/FileStream.h"

namespace glint {
namespace {

constexpr int64_t kStamp = 1614834368;  // 2021-03-04 05:06:08 UTC, as the files were made

// The macro must expand to a string literal: it is joined at compile time to the wide literal
// before it, which makes the whole path wide. The name is appended after one backslash, so the
// folder needs none at its end.
std::wstring ArchivePath(const std::wstring& name) {
  return std::wstring(L"" GLINTBOX_TEST_ARCHIVES) + L"\\" + name;
}

// As the viewer opens what it shows: others may read, write and delete it meanwhile.
TFileStream OpenShared(const std::wstring& name) {
  return TFileStream(ArchivePath(name), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
}

// What one run of the reader left behind, kept after the reader and the file are gone. Rows holds
// the entries of all batches in the order they arrived, so tests can index them by their place in
// the archive.
struct TListed {
  TArchiveListing Listing;
  std::vector<TArchiveEntry> Rows;
  // The listing's running row count as each batch arrived, not the length of that batch: batches
  // of 64 and 100 rows would give 64 and 164. That is why a test can ask for this to be sorted.
  std::vector<uint64_t> BatchSizes;
  uint64_t BytesRead = 0;
  uint64_t FileSize = 0;
};

// Runs the listing to its end, a cancel, a cap or a break, and returns everything collected. The
// optional onBatch runs inside the reader's callback, after the batch's rows are stored, so
// whatever it changes can affect the rest of the same listing.
TListed ListFile(const std::wstring& name, TListOptions options = {},
                 const std::function<void(const TArchiveListing&)>& onBatch = nullptr) {
  TFileStream file = OpenShared(name);
  // The reader works on the file made just above; declared in this order, the reader is destroyed
  // first.
  TArchiveReader reader(file);
  TListed out;
  out.FileSize = static_cast<uint64_t>(file.Size());
  out.Listing = reader.List(
      [&](std::vector<TArchiveEntry>& rows, const TArchiveListing& soFar) {
        out.BatchSizes.push_back(soFar.Rows);
        // The rows are moved out, so the strings in the reader's vector are left in an unspecified
        // state once the callback returns.
        for (auto& row : rows) out.Rows.push_back(std::move(row));
        if (onBatch) onBatch(soFar);
      },
      options);
  // Taken after List has returned, so it covers the whole run. The tests on bombs, false sizes and
  // cancelling use it to prove that the reader stopped early.
  out.BytesRead = reader.BytesRead();
  return out;
}

// Evens out how formats spell the same entry: "./docs/" becomes "docs" and "./data.bin" becomes
// "data.bin". A path made only of such parts, like "./", ends up empty.
std::wstring Trimmed(std::wstring path) {
  while (path.starts_with(L"./")) path.erase(0, 2);
  while (!path.empty() && path.back() == L'/') path.pop_back();
  return path;
}

// One sample archive and what its format is able to store. Format serves twice: as the expected
// Listing.Format and as the opening word of the summary, so it must match both exactly.
struct TFormatCase {
  const wchar_t* File;
  const wchar_t* Format;
  bool Nested;     // the files sit in docs/ (ar keeps no folders)
  bool TimeExact;  // the format stores UTC (cab stores the local time of the machine that made it)
};

class FormatListing : public testing::TestWithParam<TFormatCase> {};

// Each archive holds the same three files, so one table of expectations serves them all, with the
// two flags covering what differs between formats.
TEST_P(FormatListing, ListsNamesSizesAndTimes) {
  const TFormatCase& c = GetParam();
  const TListed listed = ListFile(c.File);
  const TArchiveListing& l = listed.Listing;
  EXPECT_EQ(l.Format, c.Format);
  EXPECT_FALSE(l.Broken) << l.Problem;
  EXPECT_FALSE(l.Cancelled || l.Capped || l.Encrypted);
  // The pointers lead into listed.Rows, which is const and outlives the map. Two rows with the
  // same trimmed path would collapse into one here; the check on l.Files below still counts them
  // apart.
  std::map<std::wstring, const TArchiveEntry*> files;
  for (const auto& row : listed.Rows)
    if (!row.Folder) files[Trimmed(row.Path)] = &row;
  const std::map<std::wstring, int64_t> expected = {
      {c.Nested ? L"docs/readme.txt" : L"readme.txt", 1234},
      {L"data.bin", 3000},
      {L"empty.txt", 0}};
  ASSERT_EQ(files.size(), expected.size());
  for (const auto& [name, size] : expected) {
    // Must be an ASSERT: files[name] on a missing key would insert a null pointer, and the next
    // line would dereference it.
    ASSERT_TRUE(files.count(name)) << name;
    const TArchiveEntry& row = *files[name];
    EXPECT_EQ(row.Size, size) << name;
    EXPECT_TRUE(row.HasTime) << name;
    if (c.TimeExact) {
      EXPECT_EQ(row.Modified, kStamp) << name;
    } else {
      // Within a day either way of the moment, whatever the zone.
      EXPECT_LT(std::abs(row.Modified - kStamp), 86400) << name;
    }
    EXPECT_FALSE(row.Encrypted || row.Link) << name;
  }
  EXPECT_EQ(l.Files, 3u);
  EXPECT_EQ(l.Folders, c.Nested ? 1u : 0u);
  // 1234 + 3000 + 0 bytes. Divided by 1024 that is 4.13, hence the "4.1 KB" in the summary.
  EXPECT_EQ(l.TotalSize, 4234u);
  EXPECT_EQ(l.Packed, listed.FileSize);
  const std::wstring summary = SummaryText(l);
  const std::wstring start =
      std::wstring(c.Format) +
      (c.Nested ? L": 3 files in 1 folder, 4.1 KB, packed " : L": 3 files, 4.1 KB, packed ");
  EXPECT_TRUE(summary.starts_with(start)) << summary;
}

// An archive added here must hold the same three files with the same sizes and, where TimeExact is
// true, the kStamp time.
INSTANTIATE_TEST_SUITE_P(Archives, FormatListing,
                         testing::Values(TFormatCase{L"plain.zip", L"zip", true, true},
                                         TFormatCase{L"zip64.zip", L"zip", true, true},
                                         TFormatCase{L"plain.7z", L"7z", true, true},
                                         TFormatCase{L"plain.tar", L"tar", true, true},
                                         TFormatCase{L"plain.tar.gz", L"tar.gz", true, true},
                                         TFormatCase{L"plain.tar.bz2", L"tar.bz2", true, true},
                                         TFormatCase{L"plain.tar.xz", L"tar.xz", true, true},
                                         TFormatCase{L"plain.tar.zst", L"tar.zst", true, true},
                                         TFormatCase{L"plain.tar.lz4", L"tar.lz4", true, true},
                                         TFormatCase{L"plain.cpio", L"cpio", true, true},
                                         TFormatCase{L"plain.a", L"ar", false, true},
                                         TFormatCase{L"plain.iso", L"iso", true, true},
                                         TFormatCase{L"plain.cab", L"cab", true, false}));

TEST(ArchiveListing, NamesAreShownAsTheyAreButEscaped) {
  const TListed tar = ListFile(L"names.tar");
  std::vector<std::wstring> names;
  for (const auto& row : tar.Rows) names.push_back(row.Path);
  // A tar name that is not UTF-8 is read in the system's code page, as libarchive does on
  // Windows: shown as that code page's text, not as raw bytes.
  wchar_t ansi = 0;
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xFF", 1, &ansi, 1), 1);
  // Parent folders and leading slashes stay as stored, while control characters turn into visible
  // text: the doubled backslash means the row holds the four characters \x1B, not an escape byte.
  EXPECT_EQ(names, (std::vector<std::wstring>{
                       L"../../evil.txt", L"/abs/path.txt", L"\\x1B[31mred.txt",
                       std::wstring(L"bad") + ansi + L".txt", L"tab\\x09here.txt"}));
  const TListed zip = ListFile(L"names.zip");
  ASSERT_EQ(zip.Rows.size(), 2u);
  EXPECT_EQ(zip.Rows[0].Path, L"../evil.txt");
  EXPECT_EQ(zip.Rows[1].Path, L"/abs.txt");
}

TEST(ArchiveListing, AbsurdSizesAreShownOrRefusedAndTheListingEnds) {
  const TListed huge = ListFile(L"huge.tar");
  ASSERT_EQ(huge.Rows.size(), 2u);
  EXPECT_EQ(huge.Rows[1].Path, L"huge.bin");
  EXPECT_EQ(huge.Rows[1].Size, int64_t{1} << 62);
  // The 5 bytes come from the entry before huge.bin. The sum needs 64 bits, and the claimed size
  // counts in full although the data is not there.
  EXPECT_EQ(huge.Listing.TotalSize, (uint64_t{1} << 62) + 5);
  // The claim runs past the end of the file: the listing says so rather than reading on.
  EXPECT_TRUE(huge.Listing.Broken);
  // Two entries, because huge.bin itself was listed from its header before its data turned out to
  // be missing.
  EXPECT_TRUE(huge.Listing.Problem.starts_with(L"Broken after 2 entries: "))
      << huge.Listing.Problem;
  EXPECT_LT(huge.BytesRead, 64u << 10);

  // libarchive refuses a claim of 2^63 - 1 bytes: what came before stays listed.
  const TListed huge63 = ListFile(L"huge63.tar");
  ASSERT_EQ(huge63.Rows.size(), 1u);
  EXPECT_EQ(huge63.Rows[0].Path, L"before.txt");
  EXPECT_TRUE(huge63.Listing.Broken);
  EXPECT_TRUE(huge63.Listing.Problem.starts_with(L"Broken after 1 entry: "))
      << huge63.Listing.Problem;
}

TEST(ArchiveListing, BrokenArchivesListWhatCanBeReadAndSayWhereTheyBroke) {
  for (const wchar_t* name : {L"cut.zip", L"badcentral.zip"}) {
    const TListed listed = ListFile(name);
    EXPECT_EQ(listed.Listing.Format, L"zip") << name;
    EXPECT_TRUE(listed.Listing.Broken) << name;
    EXPECT_NE(listed.Listing.Problem.find(L"central directory"), std::wstring::npos)
        << listed.Listing.Problem;
    ASSERT_GE(listed.Rows.size(), 1u) << name;
    EXPECT_EQ(Trimmed(listed.Rows[0].Path), L"docs") << name;
  }
  const TListed cut = ListFile(L"cut.tar.gz");
  EXPECT_TRUE(cut.Listing.Broken);
  EXPECT_GT(cut.Rows.size(), 1000u);
  EXPECT_LT(cut.Rows.size(), 100000u);
  // The number in the message must equal the rows really delivered, so rows still waiting in a
  // batch have to be handed over before the listing ends.
  EXPECT_TRUE(cut.Listing.Problem.starts_with(L"Broken after " + std::to_wstring(cut.Rows.size()) +
                                              L" entries: "))
      << cut.Listing.Problem;
  EXPECT_NE(SummaryText(cut.Listing).find(cut.Listing.Problem), std::wstring::npos);

  // A file that is no archive ends as Broken with no rows and a reason, rather than as an empty
  // but sound listing.
  const TListed text = ListFile(L"text.txt");
  EXPECT_TRUE(text.Listing.Broken);
  EXPECT_TRUE(text.Rows.empty());
  EXPECT_FALSE(text.Listing.Problem.empty());
}

TEST(ArchiveListing, EncryptedEntriesAreMarkedAndHiddenNamesSaidSo) {
  for (const wchar_t* name : {L"secret.zip", L"secret.7z"}) {
    const TListed listed = ListFile(name);
    EXPECT_FALSE(listed.Listing.Broken) << name << ": " << listed.Listing.Problem;
    EXPECT_FALSE(listed.Listing.NamesHidden) << name;
    EXPECT_TRUE(listed.Listing.Encrypted) << name;
    EXPECT_EQ(listed.Listing.Files, 3u) << name;
    EXPECT_NE(SummaryText(listed.Listing).find(L"; encrypted entries"), std::wstring::npos) << name;
  }
  const TListed zip = ListFile(L"secret.zip");
  for (const auto& row : zip.Rows) {
    // Folders and empty files have no data to encrypt, so their flag is left unchecked.
    if (!row.Folder && row.Size > 0) {
      EXPECT_TRUE(row.Encrypted) << row.Path;
    }
  }

  // Here the list of names is itself encrypted, so there are no rows, and the summary has to
  // explain the empty list.
  const TListed hidden = ListFile(L"hidden.7z");
  EXPECT_TRUE(hidden.Rows.empty());
  EXPECT_TRUE(hidden.Listing.NamesHidden);
  EXPECT_NE(SummaryText(hidden.Listing).find(L"the names are encrypted"), std::wstring::npos)
      << SummaryText(hidden.Listing);
}

TEST(ArchiveListing, AZipBombIsListedFromItsDirectoryWithoutDecompressing) {
  const TListed listed = ListFile(L"bomb.zip");
  ASSERT_EQ(listed.Rows.size(), 4u);
  // 256 << 20 is 268435456 bytes; four of them make 1 << 30, which the summary shows as 1.0 GB.
  for (const auto& row : listed.Rows) EXPECT_EQ(row.Size, 256 << 20);
  EXPECT_EQ(listed.Listing.TotalSize, 1u << 30);
  EXPECT_NE(SummaryText(listed.Listing).find(L"4 files, 1.0 GB, packed "), std::wstring::npos);
  // The central directory and the entries' headers, not their data.
  EXPECT_LT(listed.BytesRead, listed.FileSize / 2) << listed.BytesRead << " of " << listed.FileSize;
}

TEST(ArchiveListing, ManyEntriesArriveInBatchesAndTheCapStops) {
  const TListed whole = ListFile(L"many.tar.gz");
  EXPECT_EQ(whole.Listing.Rows, 100000u);
  EXPECT_EQ(whole.Rows.size(), 100000u);
  EXPECT_EQ(whole.Listing.Folders, 100u);
  EXPECT_EQ(whole.Rows[99999].Path, L"d099/f099999.txt");
  ASSERT_GE(whole.BatchSizes.size(), 3u);
  EXPECT_LE(whole.BatchSizes.front(), 64u);  // the first rows come before the rest is read
  EXPECT_TRUE(std::is_sorted(whole.BatchSizes.begin(), whole.BatchSizes.end()));
  EXPECT_FALSE(whole.Listing.Broken) << whole.Listing.Problem;

  TListOptions capped;
  // The cap counts rows over the whole listing, not per batch: the result is exactly 1000 rows,
  // and Capped tells it apart from an archive that ended there.
  capped.RowCap = 1000;
  const TListed cut = ListFile(L"many.tar.gz", capped);
  EXPECT_TRUE(cut.Listing.Capped);
  EXPECT_EQ(cut.Rows.size(), 1000u);
  EXPECT_NE(SummaryText(cut.Listing).find(L"only the first 1000 entries are listed"),
            std::wstring::npos);
}

TEST(ArchiveListing, ACancelStopsTheListingSoon) {
  std::atomic<bool> cancel{false};
  TListOptions options;
  // The reader gets a pointer to the flag, so the flag must outlive the ListFile call. It is set
  // during the first batch, and the single entry in BatchSizes shows that no second batch
  // followed. A cancel is reported separately from a break.
  options.Cancel = &cancel;
  const TListed listed =
      ListFile(L"many.tar.gz", options, [&](const TArchiveListing&) { cancel = true; });
  EXPECT_TRUE(listed.Listing.Cancelled);
  EXPECT_FALSE(listed.Listing.Broken);
  EXPECT_EQ(listed.BatchSizes.size(), 1u);
  EXPECT_LE(listed.Rows.size(), 64u);
  // Stopped within the next read or two of a 700 KB file.
  EXPECT_LT(listed.BytesRead, 256u << 10);
}

// SniffArchive gets bytes and no file name, so plain.tar.gz and stored-text.txt.gz can be told
// apart only by what lies inside the compression.
TEST(ArchiveListing, SniffingTellsArchivesFromCompressedStreams) {
  const std::pair<const wchar_t*, TArchiveKind> cases[] = {
      {L"plain.zip", TArchiveKind::akArchive},
      {L"plain.7z", TArchiveKind::akArchive},
      {L"plain.tar.gz", TArchiveKind::akArchive},
      {L"plain.tar.zst", TArchiveKind::akArchive},
      {L"plain.iso", TArchiveKind::akArchive},
      {L"plain.cab", TArchiveKind::akArchive},
      {L"plain.a", TArchiveKind::akArchive},
      {L"plain.cpio", TArchiveKind::akArchive},
      {L"stored-text.txt.gz", TArchiveKind::akCompressedStream},
      {L"text.txt.xz", TArchiveKind::akCompressedStream},
      {L"text.txt.zst", TArchiveKind::akCompressedStream},
      {L"binary.bin.bz2", TArchiveKind::akCompressedStream},
      {L"text.txt.lz4", TArchiveKind::akCompressedStream},
      {L"text.txt.Z", TArchiveKind::akCompressedStream},
      {L"zeros.gz", TArchiveKind::akCompressedStream},
      {L"text.txt", TArchiveKind::akNone},
      {L"binary.bin", TArchiveKind::akNone}};
  for (const auto& [name, kind] : cases) {
    TFileStream file = OpenShared(name);
    std::vector<uint8_t> head(64u << 10);
    // Cut to the bytes really read; otherwise a file shorter than 64 KB would be sniffed with a
    // tail of zeros that it does not contain.
    head.resize(file.Read(head.data(), head.size()));
    EXPECT_EQ(SniffArchive(head.data(), head.size()), kind) << name;
  }
  // A disk image that starts with zeros is no empty tar.
  const std::vector<uint8_t> zeros(64u << 10);
  EXPECT_EQ(SniffArchive(zeros.data(), zeros.size()), TArchiveKind::akNone);
}

TEST(DisplayNames, EscapeWhatARowCannotShow) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"plain/name.txt", L"plain/name.txt"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       L"Gr\u00FC\u00DFe"},
      {"\xF0\x9F\x93\x81 box", L"\U0001F4C1 box"},
      {"line\nbreak\r", L"line\\x0Abreak\\x0D"},
      {std::string("nul\0in", 6), L"nul\\x00in"},
      {"del\x7F", L"del\\x7F"},
      {"c1\xC2\x85", L"c1\\u0085"},
      {"cut\xE2\x82", L"cut\\xE2\\x82"},
      {"overlong\xC0\xAF", L"overlong\\xC0\\xAF"},
      {"surrogate\xED\xA0\x80", L"surrogate\\xED\\xA0\\x80"},
      {"../../up", L"../../up"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DisplayName(in), out) << in;
}

}  // namespace
}  // namespace glint
