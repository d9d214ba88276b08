// How sizes, counts, dates and attributes read, the same on the card and in Image Info.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "views/CardView.h"
#include "views/FileFacts.h"

namespace glint {
namespace {

// Sizes divide by 1024 per unit: 4321 / 1024 = 4.22 reads as 4.2 KB, while 11 MB carries no
// decimal. The largest 64-bit value lies just under 16 EB and rounds up to it.
TEST(FileFacts, SizesCountsAndAttributesReadOneWay) {
  struct TCase {
    // Both members are strings, so the loop compares text and not pointers.
    std::wstring Got, Expected;
  } cases[] = {
      {FormatBytes(0), L"0 bytes"},
      {FormatBytes(1), L"1 byte"},
      {FormatBytes(1023), L"1,023 bytes"},
      {FormatBytes(1024), L"1.0 KB"},
      {FormatBytes(4321), L"4.2 KB"},
      {FormatBytes(11u << 20), L"11 MB"},
      {FormatBytes(uint64_t{5} << 50), L"5.0 PB"},
      {FormatBytes(~uint64_t{0}), L"16 EB"},
      // The exact count only where the glance rounds.
      {SizeText(1), L"1 byte"},
      {SizeText(111), L"111 bytes"},
      {SizeText(1234567), L"1.2 MB (1,234,567 bytes)"},
      {CountText(1, L"folder", L"folders"), L"1 folder"},
      {CountText(0, L"folder", L"folders"), L"0 folders"},
      {CountText(2001, L"file", L"files"), L"2,001 files"},
      {AttributesText(0), L"Normal"},
      {AttributesText(FILE_ATTRIBUTE_NORMAL), L"Normal"},
      {AttributesText(FILE_ATTRIBUTE_DIRECTORY), L"Folder"},
      {AttributesText(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
       L"Read-only, Hidden, Archive"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Got, c.Expected);
}

TEST(FileFacts, ATimeIsLocalAndATimeNotKeptIsNothing) {
  // An all-zero FILETIME stands for a time that was not kept.
  EXPECT_EQ(TimeText(FILETIME{}), L"");
  SYSTEMTIME now{};
  // The expected year is local but the input is UTC, since SystemTimeToFileTime converts no time
  // zone. Five hours behind UTC, 20:00 on 31 December is already next year in UTC, so the UTC year
  // would not do.
  GetLocalTime(&now);
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  FILETIME time{};
  SystemTimeToFileTime(&utc, &time);
  wchar_t year[8];
  swprintf(year, 8, L"%d", now.wYear);
  EXPECT_NE(TimeText(time).find(year), std::wstring::npos) << TimeText(time).c_str();
}

TEST(FileFacts, TheCardOfAFolderAndOfAFileSaySoInTheSameWords) {
  TFileCard folder;
  folder.Path = L"C:\\data\\photos";
  folder.Found = folder.Folder = true;
  folder.Attributes = FILE_ATTRIBUTE_DIRECTORY;
  folder.Files = 1;
  folder.Folders = 1;
  folder.TotalSize = 111;
  const std::vector<std::wstring> lines = CardLinesOf(folder);
  // Stops the test before the indexing below could run past the end.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], L"photos");
  EXPECT_EQ(lines[1], L"1 file, 1 folder, 111 bytes");
  // Taken from the end, so lines in between may vary.
  EXPECT_EQ(lines.back(), L"Attributes: Folder");

  TFileCard file;
  file.Path = L"C:\\data\\empty.txt";
  file.Found = true;
  file.Size = 111;
  file.Problem = L"The file is empty.";
  const std::vector<std::wstring> fileLines = CardLinesOf(file);
  EXPECT_NE(std::find(fileLines.begin(), fileLines.end(), L"Size: 111 bytes"), fileLines.end());
  // The attributes stay last even when the card carries a problem.
  EXPECT_EQ(fileLines.back(), L"Attributes: Normal");
}

}  // namespace
}  // namespace glint
