// The registry lookup of the handler for a file: the extension rule, the key under
// HKEY_CLASSES_ROOT, the default value and its errors, and no key left open.
#include <gtest/gtest.h>

#include "preview/PreviewTestSupport.h"
#include "platform/TextConv.h"

namespace glint::testing {
namespace {

std::string Narrow(const std::wstring& text) { return Utf16ToUtf8(text); }

TEST(Lookup, FindsTheClassRegisteredForTheExtension) {
  const std::wstring file = FixtureClass(L".gbfile").ClassId;
  struct TCase {
    const wchar_t* FileName;
    std::wstring Expected;
  };
  const TCase cases[] = {
      {L"C:\\docs\\report.gbfile", file},
      {L"C:\\docs\\REPORT.GBFILE", file},  // key names ignore case
      {L"C:\\docs\\x.GbFiLe", file},
      {L"C:report.gbfile", file},  // drive-relative
      {L"report.gbfile", file},
      {L"C:\\my.gbfile\\readme", L""},  // the dot is in a folder: no extension
      {L"C:\\my.gbfile\\readme.txt.gbnowhere", L""},
      {L"C:\\docs\\report.gbfile.bak", L""},
      {L"C:\\docs\\readme", L""},  // no extension, and nothing under the root
      {L"C:\\docs\\report.", L""},
      {L"C:\\docs\\report.gbempty", L""},    // empty default value
      {L"C:\\docs\\report.gbnovalue", L""},  // no default value
      {L"C:\\docs\\report.gbbadclsid", kBadClassIdText},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Narrow(GetPreviewGUIDStr(c.FileName)), Narrow(c.Expected)) << Narrow(c.FileName);
    EXPECT_EQ(THostPreviewHandler::CanPreview(c.FileName), !c.Expected.empty())
        << Narrow(c.FileName);
  }
}

TEST(Lookup, AValueThatIsNotAStringIsAnError) {
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0)
        GetPreviewGUIDStr(L"C:\\docs\\report.gbdword");
      else
        THostPreviewHandler::CanPreview(L"C:\\docs\\report.gbdword");
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(Narrow(e.Message()), "Invalid data type for ''");
    }
  }
}

// Without an extension the key is looked up directly under the root.
TEST(Lookup, AFileWithoutExtensionLooksUnderTheRoot) {
  const std::wstring key = L"shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}";
  ASSERT_FALSE(ClassesKeyExists(key)) << "the prefix has a handler for files without extension";
  const bool createdShellEx = !ClassesKeyExists(L"shellex");
  SetClassesValue(key, L"", FixtureClass(L".gbfile").ClassId);
  EXPECT_EQ(Narrow(GetPreviewGUIDStr(L"C:\\my.folder\\readme")),
            Narrow(FixtureClass(L".gbfile").ClassId));
  EXPECT_EQ(Narrow(GetPreviewGUIDStr(L"C:readme")), Narrow(FixtureClass(L".gbfile").ClassId));
  DeleteClassesKey(createdShellEx ? L"shellex" : key);
  EXPECT_EQ(GetPreviewGUIDStr(L"C:\\my.folder\\readme"), L"");
}

// Counted in the system's handle table: every open key is a handle of type "Key".
TEST(Lookup, LeavesNoKeyOpen) {
  const wchar_t* names[] = {L"a.gbfile",  L"a.gbnowhere", L"a",
                            L"a.gbempty", L"a.gbnovalue", L"a.gbdword"};
  auto lookUpAll = [&] {
    for (const wchar_t* name : names) {
      try {
        THostPreviewHandler::CanPreview(name);
      } catch (const ERegistryException&) {
      }
    }
  };
  lookUpAll();  // the system opens its own root keys once
  const size_t before = CountProcess().RegistryKeys;
  ASSERT_GT(before, 0u) << "open keys cannot be counted here";
  for (int i = 0; i < 50; ++i) lookUpAll();
  EXPECT_EQ(CountProcess().RegistryKeys, before);
}

}  // namespace
}  // namespace glint::testing
