#pragma once
// The fixture preview handlers (PreviewFixture.dll, beside the test program) registered in
// this Wine prefix under HKLM\Software\Classes for the test run and removed after, with the
// thread a single-threaded COM apartment as in the program; their call log; files to
// preview in a folder of the run.
#include <windows.h>

#include <string>
#include <vector>

#include "fixtures/preview/PreviewFixtureClasses.h"

namespace glint::testing {

// Extensions registered besides the fixture classes, each broken in its own way.
inline constexpr wchar_t kBadClassIdExt[] = L".gbbadclsid";  // "{not-a-clsid}"
inline constexpr wchar_t kMissingDllExt[] = L".gbnodll";     // server DLL not there
inline constexpr wchar_t kEmptyValueExt[] = L".gbempty";     // default value ""
inline constexpr wchar_t kDwordValueExt[] = L".gbdword";     // default value a DWORD
inline constexpr wchar_t kNoValueExt[] = L".gbnovalue";      // the key without a value
inline constexpr wchar_t kBadClassIdText[] = L"{not-a-clsid}";
inline constexpr wchar_t kMissingDllClassId[] = L"{6B1D5A01-3C2E-4F7A-9A31-0C5E1B7F2AFF}";

// The class registered for an extension of kFixtureClasses.
const fixture::TFixtureClass& FixtureClass(const std::wstring& extension);

// Writes and removes registry keys under HKLM\Software\Classes (this prefix's
// HKEY_CLASSES_ROOT).
void SetClassesValue(const std::wstring& key, const std::wstring& name, const std::wstring& value);
void SetClassesDword(const std::wstring& key, DWORD value);
void CreateClassesKey(const std::wstring& key);
bool ClassesKeyExists(const std::wstring& key);
void DeleteClassesKey(const std::wstring& key);

// The call log of PreviewFixture.dll, which the tests keep loaded.
class TFixtureLog {
 public:
  static void Reset();
  // The calls since the last reset, QueryInterface for IUnknown left out (COM's own).
  static std::vector<std::wstring> Calls();
  static LONG LiveObjects();
  static LONGLONG FirstPaint();
};

// The folder of this test program, with a "\" at the end.
std::wstring TestFolder();
// A file with the text in a fresh folder of this run (removed at the end).
std::wstring MakeFile(const std::wstring& name, const std::string& text);

}  // namespace glint::testing
