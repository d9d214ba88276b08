#pragma once
// A fresh temporary folder for one test, made this process's TMP and TEMP and handed to
// every stand-in it starts, so that only the test's own working folders are seen. Folders
// with copies of the stand-in lie beside it. Everything goes when the test ends, the
// stand-ins first.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hoststandin/StandInDriver.h"
#include "platform/Handles.h"
#include "platform/FileSystem.h"

namespace glint::testing {

class TSandbox {
 public:
  TSandbox() {
    static unsigned counter = 0;
    // Process ids are reused, so a folder left by a killed run may stand under this name.
    FBase = GetTempDirectory() + L"glint-discovery-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(++counter) + L"\\";
    standin::RemoveTree(FBase);
    FTemp = FBase + L"tmp\\";
    EXPECT_TRUE(CreateDirectoryW(FBase.c_str(), nullptr));
    EXPECT_TRUE(CreateDirectoryW(FTemp.c_str(), nullptr));
    FOldTmp = Variable(L"TMP");
    FOldTemp = Variable(L"TEMP");
    SetEnvironmentVariableW(L"TMP", FTemp.c_str());
    SetEnvironmentVariableW(L"TEMP", FTemp.c_str());
  }
  ~TSandbox() {
    FHosts.clear();
    SetEnvironmentVariableW(L"TMP", FOldTmp.c_str());
    SetEnvironmentVariableW(L"TEMP", FOldTemp.c_str());
    EXPECT_TRUE(standin::RemoveTree(FBase));
  }
  TSandbox(const TSandbox&) = delete;
  TSandbox& operator=(const TSandbox&) = delete;

  // The test's temporary folder, with a trailing separator.
  const std::wstring& Temp() const { return FTemp; }
  const std::wstring& Base() const { return FBase; }

  // A folder beside the temporary one holding a copy of the stand-in; its exe path.
  std::wstring HostCopy(const std::wstring& folder) {
    const std::wstring dir = FBase + folder;
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring exe = dir + L"\\HostStandIn.exe";
    EXPECT_TRUE(CopyFileW(standin::StandInBesideThisProgram().c_str(), exe.c_str(), FALSE));
    return exe;
  }

  // Starts a stand-in whose temporary folder is temp (the sandbox's when empty).
  standin::THostStandIn& Start(const std::wstring& exe, const std::wstring& args = L"",
                               const std::wstring& temp = L"") {
    FHosts.push_back(
        std::make_unique<standin::THostStandIn>(exe, args, temp.empty() ? FTemp : temp));
    return *FHosts.back();
  }

 private:
  static std::wstring Variable(const wchar_t* name) {
    wchar_t value[MAX_PATH + 1];
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
    return n && n <= MAX_PATH ? std::wstring(value, n) : std::wstring();
  }

  std::wstring FBase, FTemp, FOldTmp, FOldTemp;
  std::vector<std::unique_ptr<standin::THostStandIn>> FHosts;
};

inline std::vector<uint8_t> ReadWholeFile(const std::wstring& fileName) {
  TFileHandle h(CreateFileW(fileName.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  DWORD got = 0;
  while (h && ReadFile(h.Get(), chunk, sizeof chunk, &got, nullptr) && got)
    bytes.insert(bytes.end(), chunk, chunk + got);
  return bytes;
}

inline void WriteWholeFile(const std::wstring& fileName, const std::string& bytes) {
  TFileHandle h(
      CreateFileW(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD put = 0;
  ASSERT_TRUE(h &&
              WriteFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
}

}  // namespace glint::testing
