// FindAllSentinels against real stand-in processes in a fresh temporary folder.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "common/Folder.h"
#include "discovery/Sandbox.h"
#include "platform/FileName.h"
#include "platform/OSError.h"
#include "platform/Exceptions.h"
#include "platform/TextConv.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MakeDeepFolder;
using testing::TSandbox;
using ::testing::UnorderedElementsAre;
using testing::WriteWholeFile;

std::vector<std::wstring> Find() { return TDadeSentinelFile::FindAllSentinels(); }

std::string Hex(uint32_t v, bool lower = false) {
  char text[16];
  std::snprintf(text, sizeof text, lower ? "%x" : "%X", static_cast<unsigned>(v));
  return text;
}

// Names of the folders in folder, in the order the file system lists them.
std::vector<std::wstring> ListingOrder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileW((folder + L"*").c_str(), &data));
  if (find) {
    do {
      names.push_back(data.cFileName);
    } while (FindNextFileW(find.Get(), &data));
  }
  return names;
}

TEST(Discovery, EmptyWithoutWorkingFolders) {
  TSandbox box;
  CreateDirectoryW((box.Temp() + L"XTMP1").c_str(), nullptr);
  EXPECT_THAT(Find(), IsEmpty());
}

TEST(Discovery, MissingTemporaryFolderRaises) {
  TSandbox box;
  SetEnvironmentVariableW(L"TMP", (box.Base() + L"gone\\").c_str());
  try {
    Find();
    FAIL() << "no error";
  } catch (const EDirectoryNotFoundException& e) {
    EXPECT_EQ(e.Message(), L"The specified path was not found");
  }
}

TEST(Discovery, OneHost) {
  TSandbox box;
  const std::wstring exe = box.HostCopy(L"A");
  const auto& host = box.Start(exe);
  EXPECT_THAT(Find(), ElementsAre(ExtractFilePath(exe) + L"zbar.dat"));
  EXPECT_EQ(host.Info().Sentinel, ExtractFilePath(exe) + L"zbar.dat");
}

TEST(Discovery, HostsOfOneFolderGiveOnePath) {
  TSandbox box;
  const std::wstring exe = box.HostCopy(L"Host");
  box.Start(exe);
  // The same folder spelt in another case is the same file name.
  box.Start(box.Base() + L"HOST\\hoststandin.EXE");
  const auto found = Find();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(SameFileName(found[0], ExtractFilePath(exe) + L"zbar.dat"));
}

TEST(Discovery, HostsOfDifferentFoldersInListingOrder) {
  TSandbox box;
  std::map<std::wstring, std::wstring> sentinelOfFolder;
  for (const wchar_t* name : {L"A", L"B", L"C"}) {
    const auto& host = box.Start(box.HostCopy(name));
    sentinelOfFolder[ExtractFileName(host.Info().Folder)] = host.Info().Sentinel;
  }
  std::vector<std::wstring> expected;
  for (const std::wstring& name : ListingOrder(box.Temp()))
    if (sentinelOfFolder.count(name)) expected.push_back(sentinelOfFolder[name]);
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(Find(), expected);
}

TEST(Discovery, PassesOverEndedHostsAndHostsWithoutSentinel) {
  TSandbox box;
  auto& ended = box.Start(box.HostCopy(L"Ended"));
  ended.Kill();  // its working folder, pid file and zbar.dat stay behind
  ASSERT_TRUE(DirectoryExists(ended.Info().Folder));
  ASSERT_TRUE(FileExists(ended.Info().Sentinel));
  const std::wstring noZb = box.HostCopy(L"NoZB");
  box.Start(noZb, L"/NoZB");
  ASSERT_FALSE(FileExists(ExtractFilePath(noZb) + L"zbar.dat"));
  EXPECT_THAT(Find(), IsEmpty());

  const auto& running = box.Start(box.HostCopy(L"Running"));
  EXPECT_THAT(Find(), ElementsAre(running.Info().Sentinel));
}

TEST(Discovery, OnlyFoldersDirectlyInsideWhoseNamesBeginWithZtmp) {
  TSandbox box;
  const auto& lower = box.Start(box.HostCopy(L"Lower"), L"/Folder:ztmp-lower");
  // Each of these holds the pid of a running host, yet none is a working folder: a name
  // with ZTMP inside it, a folder one level deeper, and a file.
  box.Start(box.HostCopy(L"Inside"), L"/Folder:XZTMP1");
  const std::wstring deep = box.Temp() + L"deep\\";
  CreateDirectoryW(deep.c_str(), nullptr);
  box.Start(box.HostCopy(L"Deep"), L"", deep);
  WriteWholeFile(box.Temp() + L"ZTMPfile", Hex(lower.Info().Pid));

  EXPECT_THAT(Find(), ElementsAre(lower.Info().Sentinel));
}

// A temporary folder deeper than MAX_PATH, as the system cannot report it: found all the
// same. (Wine starts no program beyond MAX_PATH, so the host itself stays where it is.)
TEST(Discovery, TemporaryFolderBeyondMaxPath) {
  TSandbox box;
  const std::wstring temp = MakeDeepFolder(box.Temp(), 300);
  ASSERT_FALSE(temp.empty());
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  EXPECT_EQ(GetTempDirectory(), temp);

  const auto& host = box.Start(box.HostCopy(L"A"), L"", temp);
  EXPECT_EQ(host.Info().Folder.rfind(temp, 0), 0u) << "the host's working folder is deep";
  EXPECT_THAT(Find(), ElementsAre(host.Info().Sentinel));
}

// The pid text is taken only as one to eight significant hex digits; anything else ends
// the whole search with the conversion error, even though another host would be found.
TEST(Discovery, PidTextRules) {
  TSandbox box;
  auto& host = box.Start(box.HostCopy(L"A"));
  const auto& other = box.Start(box.HostCopy(L"B"));
  const std::string pid = Hex(host.Info().Pid);
  enum TOutcome { toFound, toPassedOver, toConvertError };
  const struct {
    const char* name;
    std::string text;
    TOutcome outcome;
  } cases[] = {
      {"as written", pid, toFound},
      {"lower case, zeros in front", "000000000" + Hex(host.Info().Pid, true), toFound},
      {"no such process", "0", toPassedOver},
      {"CR LF after", pid + "\r\n", toConvertError},
      {"LF after", pid + "\n", toConvertError},
      {"empty", "", toConvertError},
      {"nine significant digits", "10000000" + pid.substr(0, 1), toConvertError},
      {"0x prefix", "0x" + pid, toConvertError},
      {"blank before", " " + pid, toConvertError},
      {"sign", "+" + pid, toConvertError},
      {"byte-order mark", "\xEF\xBB\xBF" + pid, toConvertError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string hex;
    for (unsigned char ch : c.text) hex += Hex(ch + 0x100).substr(1);
    ASSERT_EQ(host.Order("pidfile " + hex), "ok");
    switch (c.outcome) {
      case toFound:
        EXPECT_THAT(Find(), UnorderedElementsAre(host.Info().Sentinel, other.Info().Sentinel));
        break;
      case toPassedOver:
        EXPECT_THAT(Find(), ElementsAre(other.Info().Sentinel));
        break;
      case toConvertError:
        try {
          Find();
          ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
          EXPECT_EQ(e.Message(), L"'$" + Utf8ToUtf16(c.text) + L"' is not a valid integer value");
        }
        break;
    }
  }
}

TEST(Discovery, PidFileThatCannotBeOpenedRaisesTheOpenError) {
  TSandbox box;
  const auto& host = box.Start(box.HostCopy(L"A"));
  const std::wstring pidFile = host.Info().Folder + L"\\ztw.pid";
  {
    TFileHandle locked(
        CreateFileW(pidFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked);
    try {
      Find();
      FAIL() << "no error";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), L"Cannot open file \"" + pidFile + L"\". " +
                                 SysErrorMessage(ERROR_SHARING_VIOLATION));
    }
  }
  EXPECT_THAT(Find(), ElementsAre(host.Info().Sentinel));
}

// A host that ends removes its folder at any moment, also between the check for its pid
// file and the opening of it: that is a host gone, not an error.
TEST(Discovery, WorkingFolderRemovedMeanwhileIsPassedOver) {
  TSandbox box;
  const auto& host = box.Start(box.HostCopy(L"A"));
  const std::wstring folder = box.Temp() + L"ZTMPchurn", pidFile = folder + L"\\ztw.pid";
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    const std::string pid = Hex(host.Info().Pid);
    while (!stop) {
      CreateDirectoryW(folder.c_str(), nullptr);
      // Put in place whole, so that no reader sees it half-written.
      WriteWholeFile(folder + L"\\new", pid);
      MoveFileExW((folder + L"\\new").c_str(), pidFile.c_str(), MOVEFILE_REPLACE_EXISTING);
      while (!DeleteFileW(pidFile.c_str()) && GetLastError() == ERROR_SHARING_VIOLATION) {
      }
      RemoveDirectoryW(folder.c_str());
    }
  });
  int errors = 0;
  std::wstring firstError;
  const ULONGLONG end = GetTickCount64() + 1500;
  while (GetTickCount64() < end) {
    try {
      const auto found = Find();
      if (found != std::vector<std::wstring>{host.Info().Sentinel}) ++errors;
    } catch (const Exception& e) {
      if (!errors++) firstError = e.Message();
    }
  }
  stop = true;
  churn.join();
  EXPECT_EQ(errors, 0) << Utf16ToUtf8(firstError);
}

}  // namespace
}  // namespace glint
