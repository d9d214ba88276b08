// What Windows shows in Glintbox.exe's properties: the version that names the release zip and
// the copyright line of the licence.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextConv.h"

namespace glint::e2e {
namespace {

// Yields an empty string when the entry is absent, so a missing entry fails the caller's
// comparison instead of dereferencing null.
std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // Only this one language and code page block is searched; strings stored under another would
  // come back empty.
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || !value) return {};
  // The value points into info's buffer; the returned string is a copy.
  return static_cast<const wchar_t*>(value);
}

TEST(VersionResource, NamesTheProjectVersionAndTheLicencesCopyright) {
  const std::wstring exe = ExtractFilePath(ApplicationExeName()) + L"Glintbox.exe";
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
  // Stops here on zero, since every later query reads the block of this size.
  ASSERT_GT(size, 0u) << Utf16ToUtf8(exe);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  const std::wstring version = Utf8ToUtf16(GLINTBOX_VERSION);
  EXPECT_EQ(VersionString(info, L"ProductVersion"), version);
  EXPECT_EQ(VersionString(info, L"FileVersion"), version);
  EXPECT_EQ(VersionString(info, L"LegalCopyright"), Utf8ToUtf16(GLINTBOX_COPYRIGHT));

  void* fixed = nullptr;
  UINT length = 0;
  // The root block holds binary numbers kept apart from the strings above, so the two can
  // disagree.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &fixed, &length));
  const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // High word 1 and low word 2 of MS with high word 3 of LS give "1.2.3"; the fourth number is not
  // compared.
  const std::wstring dotted = std::to_wstring(HIWORD(numbers->dwProductVersionMS)) + L"." +
                              std::to_wstring(LOWORD(numbers->dwProductVersionMS)) + L"." +
                              std::to_wstring(HIWORD(numbers->dwProductVersionLS));
  EXPECT_EQ(dotted, version);
}

}  // namespace
}  // namespace glint::e2e
