#pragma once
// A test's world: a fresh temporary folder shared by Glintbox and the host stand-ins it
// should find, a copy of Glintbox.exe in a folder of its own (so that its process can be
// told apart from every other, also from Linux), and stand-in copies beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "discovery/Sandbox.h"
#include "e2e/GlintboxProcess.h"
#include "hoststandin/StandInDriver.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextConv.h"

namespace glint::e2e {

// The caption Glintbox shows for a highlighted file name.
inline std::wstring CaptionFor(const std::wstring& fileName) { return fileName + L" - Glintbox"; }

// A figure for the test log.
#define E2E_FIGURE(...)           \
  do {                            \
    std::printf("[ figure   ] "); \
    std::printf(__VA_ARGS__);     \
    std::printf("\n");            \
    std::fflush(stdout);          \
  } while (0)

// One Glintbox's world; a test may hold several side by side.
class TGlintboxWorld {
 public:
  TGlintboxWorld() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    wchar_t unique[32];
    swprintf(unique, std::size(unique), L"glintbox-%llx",
             static_cast<unsigned long long>(now.QuadPart));
    FAppFolder = unique;
  }

  // Starts the program's copy with the sandbox's temporary folder, or temp; fails the test
  // unless its main window shows.
  TGlintbox& StartGlintbox(const std::wstring& temp = L"") {
    const std::wstring folder = FSandbox.Base() + FAppFolder;
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring exe = folder + L"\\Glintbox.exe";
    const std::wstring original = ExtractFilePath(ApplicationExeName()) + L"Glintbox.exe";
    EXPECT_TRUE(CopyFileW(original.c_str(), exe.c_str(), FALSE)) << Utf16ToUtf8(original);
    FGlintbox = std::make_unique<TGlintbox>(exe, temp.empty() ? FSandbox.Temp() : temp);
    return *FGlintbox;
  }

  // A host stand-in with its own zbar.dat, already highlighting firstPath (UTF-8).
  standin::THostStandIn& StartHost(const std::string& firstPath) {
    standin::THostStandIn& host = FSandbox.Start(FSandbox.HostCopy(L"host"));
    Highlight(host, firstPath);
    return host;
  }

  static void Highlight(standin::THostStandIn& host, const std::string& path) {
    host.OrderSequence("highlight " + path);
  }

  // The part of the Glintbox copy's path that no other process has in its command line.
  std::string AppFolderAndName() const { return Utf16ToUtf8(FAppFolder) + "\\Glintbox.exe"; }

  testing::TSandbox FSandbox;
  std::wstring FAppFolder;
  // Declared after the sandbox: the program ends before its folders are removed.
  std::unique_ptr<TGlintbox> FGlintbox;
};

class TEndToEnd : public ::testing::Test, public TGlintboxWorld {};

}  // namespace glint::e2e
