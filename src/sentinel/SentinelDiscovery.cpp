// Finding the sentinel files of running ZTreeWin instances through the working folders
// they keep in the temporary folder.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "platform/Handles.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/TextConv.h"
#include "sentinel/U_DadeSentinel2.h"

namespace glint {
namespace {

constexpr wchar_t kWorkingFolderMask[] = L"ZTMP*";
constexpr wchar_t kPidFileName[] = L"ztw.pid";
constexpr wchar_t kSentinelFileName[] = L"zbar.dat";
// The image path buffer starts at MAX_PATH and grows for a host installed deeper, up to the
// longest path the system knows.
constexpr DWORD kImagePathChars = MAX_PATH;
constexpr DWORD kLongestPathChars = 32768;

// A host that ends deletes its pid file and folder at any moment. While the deletion runs
// the file cannot be opened; once it is done the file is gone. Neither is an error.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryMs = 20;

// The whole file as UTF-8 text; a byte-order mark stays in the text. False when the file
// went away before it could be read; a failure to open it that lasts raises the
// file-open error.
bool ReadPidText(const std::wstring& fileName, std::wstring& text) {
  std::unique_ptr<TFileStream> stream;
  for (int attempt = 1; !stream; ++attempt) {
    try {
      stream = std::make_unique<TFileStream>(fileName, GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    } catch (const EFOpenError&) {
      if (!FileExists(fileName)) return false;
      if (attempt == kOpenAttempts) throw;
      Sleep(kOpenRetryMs);
    }
  }
  std::string bytes;
  char chunk[512];
  // Read to the end rather than to the size seen at first: the host may still be writing.
  while (const size_t got = stream->Read(chunk, sizeof chunk)) bytes.append(chunk, got);
  text = Utf8ToUtf16(bytes);
  return true;
}

// The image path of the running process, or empty when it cannot be opened or asked. A
// process that has ended can still be opened while anyone holds a handle to it; it is no
// host any more.
std::wstring ProcessImagePath(DWORD pid) {
  TKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return {};
  DWORD exitCode;
  if (GetExitCodeProcess(process.Get(), &exitCode) && exitCode != STILL_ACTIVE) return {};
  std::wstring buffer(kImagePathChars, L'\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (QueryFullProcessImageNameW(process.Get(), 0, buffer.data(), &length)) {
      buffer.resize(length);
      return buffer;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= kLongestPathChars)
      return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::vector<std::wstring> TDadeSentinelFile::FindAllSentinels() {
  std::vector<std::wstring> result;
  for (const std::wstring& folder : GetDirectories(GetTempDirectory(), kWorkingFolderMask)) {
    const std::wstring pidFile = IncludeTrailingPathDelimiter(folder) + kPidFileName;
    if (!FileExists(pidFile)) continue;
    std::wstring pidText;
    if (!ReadPidText(pidFile, pidText)) continue;
    const auto pid = static_cast<DWORD>(StrToInt(L"$" + pidText));

    const std::wstring image = ProcessImagePath(pid);
    if (image.empty() || !FileExists(image)) continue;
    std::wstring candidate =
        IncludeTrailingPathDelimiter(ExtractFilePath(image)) + kSentinelFileName;
    if (!FileExists(candidate)) continue;
    const bool known = std::any_of(result.begin(), result.end(), [&](const std::wstring& path) {
      return SameFileName(path, candidate);
    });
    if (!known) result.push_back(std::move(candidate));
  }
  return result;
}

}  // namespace glint
