// Exceptions, their description, text conversion and the file stream.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

std::string Narrow(const std::wstring& w) { return Utf16ToUtf8(w); }

// Follows one exception from the throw to its text: the pattern must match the whole text, so
// nothing may come before the class name or after the final line break.
TEST(ExceptionDescription, NamesClassModuleAddressAndMessage) {
  try {
    throw ERangeError(SRangeError);
  } catch (const Exception& e) {
    const std::string text = Narrow(ExceptionDescription(e));
    EXPECT_TRUE(
        std::regex_match(text, std::regex("Exception ERangeError in module platform_tests\\.exe at "
                                          "[0-9A-F]{16}\\.\r\nRange check error\\.\r\n")))
        << text;
    // The address is where it was raised: inside this test's code.
    EXPECT_NE(e.ExceptAddr(), nullptr);
    // The executable's own name shows that the recorded address lies in the code that threw, not
    // in a runtime DLL the throw passes through.
    EXPECT_EQ(ModuleFileNameOfAddress(e.ExceptAddr()), L"platform_tests.exe");
  }
}

TEST(ExceptionDescription, FullStopOnceAndCutAt1024) {
  // This exception is built but never thrown, so the description must also work without a throw.
  // Its message already ends in a full stop, so none is added; "boom" below gets one.
  const std::wstring withStop = ExceptionDescription(Exception(L"Done."));
  EXPECT_NE(withStop.find(L"\r\nDone.\r\n"), std::wstring::npos);
  EXPECT_EQ(withStop.find(L"Done.."), std::wstring::npos);

  // The limit covers the heading too: 5000 characters of message are cut at the end until heading
  // and message together make 1024.
  const std::wstring longText = ExceptionDescription(EConvertError(std::wstring(5000, L'x')));
  EXPECT_EQ(longText.size(), 1024u);
  EXPECT_EQ(longText.rfind(L"Exception EConvertError in module ", 0), 0u);

  const std::wstring foreign = ExceptionDescription(std::runtime_error("boom"));
  EXPECT_NE(foreign.find(L"\r\nboom.\r\n"), std::wstring::npos);
}

TEST(TextConv, AddressTextIsSixteenUpperCaseHexDigits) {
  EXPECT_EQ(AddressText(0x12AB), L"00000000000012AB");
  EXPECT_EQ(AddressText(0xFEDCBA9876543210ull), L"FEDCBA9876543210");
}

TEST(TextConv, Utf8ToUtf16ReplacesEachBadSequence) {
  // The number of U+FFFD shows where decoding resumes. E2 82 is a valid beginning, so both bytes
  // give one replacement and "c" survives. C0 can begin nothing, and A0 may not follow ED, so
  // there each byte is replaced separately.
  struct Case {
    const char* in;
    std::wstring out;
  } cases[] = {
      {"plain", L"plain"},
      {"\xC3\x86r\xC3\xB8 \xE2\x80\x93 \xE6\x9D\xB1", L"\u00C6r\u00F8 \u2013 \u6771"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"},
      {"a\xFF"
       "b",
       L"a\uFFFDb"},        // never valid
      {"\xC3", L"\uFFFD"},  // cut short at the end
      {"\xE2\x82"
       "c",
       L"\uFFFDc"},                                       // cut short: one replacement
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80", L"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
  }
  // The emoji is a surrogate pair in UTF-16 and must be joined into one four-byte sequence, not
  // written as two of three bytes.
  EXPECT_EQ(Utf16ToUtf8(L"\u00C6r\u00F8 \U0001F600"), "\xC3\x86r\xC3\xB8 \xF0\x9F\x98\x80");
}

TEST(FileStream, OpensWithTheGivenModesAndReadsExactly) {
  wchar_t name[MAX_PATH];
  ASSERT_TRUE(GetTempFileNameW(GetTempDirectory().c_str(), L"fst", 0, name));
  {
    // Opened with share mode 0, so this block must end and close the stream before the file can be
    // opened for reading below.
    TFileStream out(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
    EXPECT_EQ(out.Write("abcdef", 6), 6u);
    // No sharing: a second opener is refused with the open error.
    EXPECT_THROW(TFileStream(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), EFOpenError);
  }
  TFileStream in(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_EQ(in.Size(), 6);
  char buf[8] = {};
  in.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(in.Position(), 4);
  try {
    // Four of the six bytes are already read; asking for four more when two remain must raise, not
    // return a short count.
    in.ReadBuffer(buf, 4);
    FAIL() << "short read accepted";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), L"Stream read error");
  }
  DeleteFileW(name);
}

TEST(SysUtils, FileNameParts) {
  EXPECT_EQ(ExtractFileName(L"C:\\dir\\file.txt"), L"file.txt");
  EXPECT_EQ(ExtractFileName(L"C:file.txt"), L"file.txt");
  EXPECT_EQ(ExtractFileName(L"file.txt"), L"file.txt");
  EXPECT_EQ(ExtractFileName(L"C:\\dir\\"), L"");
  EXPECT_EQ(ExtractFilePath(L"C:\\dir\\file.txt"), L"C:\\dir\\");
  EXPECT_EQ(ChangeFileExt(L"C:\\a.b\\Glintbox.exe", L".ini"), L"C:\\a.b\\Glintbox.ini");
  // The dot in the folder "a.b" is no extension: the new one is appended after the last path part.
  EXPECT_EQ(ChangeFileExt(L"C:\\a.b\\noext", L".ini"), L"C:\\a.b\\noext.ini");
  EXPECT_TRUE(SameFileName(L"C:\\Dir\\ZBAR.dat", L"c:\\dir\\zbar.DAT"));
  EXPECT_FALSE(SameFileName(L"C:\\dir\\zbar.dat", L"C:\\dir\\zbar.da"));
}

}  // namespace
}  // namespace glint
