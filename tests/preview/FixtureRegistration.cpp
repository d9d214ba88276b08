/*
 * Puts the fixture DLL's handler classes, and a few deliberately malformed extension entries,
 * under the machine-wide classes key before the first test, and takes them out after the last. A
 * global gtest environment, created during static initialisation, does both; its setup also loads
 * the DLL and makes the run folder. The module handle and the folder path live in file-level
 * variables, so the log functions and MakeFile depend on that setup having run. The registry
 * helpers add the common root themselves, so callers pass keys relative to it.
 */
#include "preview/FixtureRegistration.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/Folder.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"

namespace glint::testing {
namespace {

constexpr wchar_t kClassesRoot[] = L"Software\\Classes\\";
// Appended to an extension, this forms the key whose default value is the handler's class ID.
constexpr wchar_t kShellEx[] = L"\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}";

// TearDown does not free this reference. COM loading the same path gets the same module, so the
// log read through it is the one the handlers write.
HMODULE gFixture = nullptr;
std::wstring gRunFolder;

template <typename F>
F FixtureFunction(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(gFixture, name)));
}

void RegisterServer(const std::wstring& classId, const std::wstring& dll) {
  const std::wstring key = L"CLSID\\" + classId + L"\\InprocServer32";
  SetClassesValue(key, L"", dll);
  // With this model COM creates the handler directly in the test's own single-threaded apartment,
  // so calls reach it without a proxy.
  SetClassesValue(key, L"ThreadingModel", L"Apartment");
}

// Registers the fixture handlers in this Wine prefix for the run and removes them after;
// the thread is a single-threaded COM apartment, as in the program.
class TFixtureRegistration : public ::testing::Environment {
 public:
  void SetUp() override {
    // S_FALSE (already initialised) also counts as success and needs its own CoUninitialize; a
    // failed call must not be balanced by one.
    FCom = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const std::wstring dll = TestFolder() + L"PreviewFixture.dll";
    gFixture = LoadLibraryW(dll.c_str());
    ASSERT_TRUE(gFixture) << "cannot load " << Utf16ToUtf8(dll);
    for (const fixture::TFixtureClass& c : fixture::kFixtureClasses) {
      RegisterServer(c.ClassId, dll);
      if (c.Name) SetClassesValue(L"CLSID\\" + std::wstring(c.ClassId), L"", c.Name);
      SetClassesValue(c.Extension + std::wstring(kShellEx), L"", c.ClassId);
    }
    // These extensions are not in kFixtureClasses, so TearDown removes them from a list of its
    // own; an entry added here needs adding there too.
    SetClassesValue(kBadClassIdExt + std::wstring(kShellEx), L"", kBadClassIdText);
    RegisterServer(kMissingDllClassId, TestFolder() + L"MissingPreviewHandler.dll");
    SetClassesValue(kMissingDllExt + std::wstring(kShellEx), L"", kMissingDllClassId);
    SetClassesValue(kEmptyValueExt + std::wstring(kShellEx), L"", L"");
    SetClassesDword(kDwordValueExt + std::wstring(kShellEx), 1);
    CreateClassesKey(kNoValueExt + std::wstring(kShellEx));

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    gRunFolder =
        std::wstring(temp) + L"GlintPreview-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    // Process IDs are reused, so a folder left by a killed run with the same ID is cleared first.
    RemoveFolder(gRunFolder);
    CreateDirectoryW(gRunFolder.c_str(), nullptr);
  }

  void TearDown() override {
    for (const fixture::TFixtureClass& c : fixture::kFixtureClasses) {
      DeleteClassesKey(c.Extension);
      DeleteClassesKey(L"CLSID\\" + std::wstring(c.ClassId));
    }
    for (const wchar_t* ext :
         {kBadClassIdExt, kMissingDllExt, kEmptyValueExt, kDwordValueExt, kNoValueExt})
      DeleteClassesKey(ext);
    DeleteClassesKey(L"CLSID\\" + std::wstring(kMissingDllClassId));
    RemoveFolder(gRunFolder);
    if (FCom) CoUninitialize();
  }

 private:
  bool FCom = false;
};

// gtest owns and deletes the environment; the variable exists so that the registration runs before
// main.
[[maybe_unused]] ::testing::Environment* const gRegistration =
    ::testing::AddGlobalTestEnvironment(new TFixtureRegistration);

}  // namespace

// The match is exact, with the dot and the case; the reference points into the static table.
const fixture::TFixtureClass& FixtureClass(const std::wstring& extension) {
  for (const fixture::TFixtureClass& c : fixture::kFixtureClasses)
    if (extension == c.Extension) return c;
  throw std::invalid_argument("no fixture class for " + Utf16ToUtf8(extension));
}

// An empty name writes the key's default value. A failed assertion returns from this helper alone,
// and the caller carries on.
void SetClassesValue(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClassesRoot + key).c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS)
      << Utf16ToUtf8(key);
  // Takes over the key before the next assertion, which can return early.
  TRegKey owner(h);
  ASSERT_EQ(RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

void SetClassesDword(const std::wstring& key, DWORD value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClassesRoot + key).c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  TRegKey owner(h);
  ASSERT_EQ(
      RegSetValueExW(h, L"", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
      ERROR_SUCCESS);
}

void CreateClassesKey(const std::wstring& key) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kClassesRoot + key).c_str(), 0, nullptr, 0,
                            KEY_READ, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

bool ClassesKeyExists(const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kClassesRoot + key).c_str(), 0, KEY_READ, &h) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(h);
  return true;
}

// The second call removes the key itself if the first only empties it. Both results are ignored,
// so deleting a missing key is no failure.
void DeleteClassesKey(const std::wstring& key) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClassesRoot + key).c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kClassesRoot + key).c_str());
}

void TFixtureLog::Reset() { FixtureFunction<fixture::TFixtureReset>("GlintPreviewFixtureReset")(); }

// The first call asks for the length, the second fills the buffer, which has one character spare
// for a terminator; the resize then trims it to the count returned.
std::vector<std::wstring> TFixtureLog::Calls() {
  const auto log = FixtureFunction<fixture::TFixtureLog>("GlintPreviewFixtureLog");
  std::wstring text(log(nullptr, 0) + 1, L'\0');
  text.resize(log(text.data(), static_cast<int>(text.size())));
  std::vector<std::wstring> calls;
  std::wistringstream lines(text);
  for (std::wstring line; std::getline(lines, line);)
    if (line != L"QueryInterface IUnknown") calls.push_back(line);
  return calls;
}

LONG TFixtureLog::LiveObjects() {
  return FixtureFunction<fixture::TFixtureLiveObjects>("GlintPreviewFixtureLiveObjects")();
}

LONGLONG TFixtureLog::FirstPaint() {
  return FixtureFunction<fixture::TFixtureFirstPaint>("GlintPreviewFixtureFirstPaint")();
}

// Cuts after the last backslash: "Z:\out\tests.exe" gives "Z:\out\".
std::wstring TestFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Writes the bytes unchanged and replaces a file of the same name. If creation fails, the test is
// marked failed but the path is still returned.
std::wstring MakeFile(const std::wstring& name, const std::string& text) {
  const std::wstring path = gRunFolder + name;
  TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  EXPECT_TRUE(file) << "cannot create " << Utf16ToUtf8(path);
  DWORD put = 0;
  if (file) WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  return path;
}

}  // namespace glint::testing
