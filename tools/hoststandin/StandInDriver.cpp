#include "hoststandin/StandInDriver.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/OSError.h"
#include "platform/TextConv.h"

namespace glint::standin {
namespace {

// Limit for a single wait. The destructor may wait twice, once for a voluntary end and once in
// Kill, so up to about ten seconds.
constexpr DWORD kEndGraceMs = 5000;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

[[noreturn]] void FailLastError(const std::string& what) {
  Fail(what + ": " + Utf16ToUtf8(SysErrorMessage(GetLastError())));
}

// The "=" must follow directly: "TMP" matches "tmp=C:\x" but not "TMPDIR=C:\x".
bool IsVariable(const wchar_t* entry, const wchar_t* name) {
  const size_t n = std::wcslen(name);
  return CompareStringOrdinal(entry, static_cast<int>(n), name, static_cast<int>(n), TRUE) ==
             CSTR_EQUAL &&
         entry[n] == L'=';
}

}  // namespace

// Builds the block CreateProcessW expects: entries that each end in a null, then one more null.
// The old TMP and TEMP are left out so that neither name occurs twice.
std::vector<wchar_t> EnvironmentWithTemp(const std::wstring& tempFolder) {
  std::vector<wchar_t> block;
  auto add = [&](const std::wstring& entry) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  };
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += std::wcslen(p) + 1)
      if (!IsVariable(p, L"TMP") && !IsVariable(p, L"TEMP")) add(p);
    FreeEnvironmentStringsW(env);
  }
  add(L"TMP=" + tempFolder);
  add(L"TEMP=" + tempFolder);
  block.push_back(L'\0');
  return block;
}

namespace {

THostInfo ParseReady(const std::string& line) {
  if (line.rfind("ready\t", 0) != 0) Fail("the stand-in did not report ready: " + line);
  THostInfo info;
  size_t start = 0;
  // Fields are cut at tabs and then at their first "=", so a path may itself contain "=". The
  // leading "ready" has none and is passed over; a missing key leaves its member of info as it
  // was.
  while (start <= line.size()) {
    size_t end = line.find('\t', start);
    if (end == std::string::npos) end = line.size();
    const std::string field = line.substr(start, end - start);
    const size_t eq = field.find('=');
    if (eq != std::string::npos) {
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      if (key == "pid") info.Pid = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
      if (key == "hwnd") {
        info.HWnd = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        // A 32-bit window handle widens with its sign, as the system does.
        info.Window =
            reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(info.HWnd)));
      }
      if (key == "sequence") info.Sequence = static_cast<uint16_t>(std::stoul(value));
      if (key == "sentinel") info.Sentinel = Utf8ToUtf16(value);
      if (key == "folder") info.Folder = Utf8ToUtf16(value);
    }
    start = end + 1;
  }
  return info;
}

}  // namespace

bool RemoveTree(const std::wstring& folder) {
  const std::wstring base = IncludeTrailingPathDelimiter(folder);
  WIN32_FIND_DATAW data;
  TFindHandle find(FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &data,
                                    FindExSearchNameMatch, nullptr, 0));
  if (find) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = base + name;
      const bool folderLike = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      // A junction or directory link is removed as an entry of its own; entering it would delete
      // the contents of its target.
      if (folderLike && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(path);
        continue;
      }
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Another process may still hold the entry for a moment: up to 100 tries, 20 ms apart, about
      // two seconds. Other errors end the tries at once, and an entry left behind makes the final
      // RemoveDirectoryW fail.
      for (int attempt = 0; attempt < 100; ++attempt) {
        if (folderLike ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) break;
        if (GetLastError() != ERROR_SHARING_VIOLATION && GetLastError() != ERROR_ACCESS_DENIED)
          break;
        Sleep(20);
      }
    } while (FindNextFileW(find.Get(), &data));
  }
  // The open search holds a handle to the folder, so it has to be closed before the folder can go.
  find.Reset();
  return RemoveDirectoryW(folder.c_str()) != 0;
}

TJobProcess StartInJob(const std::wstring& exe, const std::wstring& args,
                       std::vector<wchar_t> environment, STARTUPINFOW& si, bool inheritHandles,
                       DWORD creationFlags, const std::string& what) {
  // Kept in a writable string because CreateProcessW may modify the buffer it is given.
  std::wstring commandLine = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, inheritHandles,
                      creationFlags | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                      environment.empty() ? nullptr : environment.data(), nullptr, &si, &pi))
    FailLastError("cannot start " + what);
  TJobProcess child;
  child.Process.Reset(pi.hProcess);
  child.Pid = pi.dwProcessId;
  TKernelHandle thread(pi.hThread);
  child.Job.Reset(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  // Closing the last handle to the job ends the child, even when this program dies without running
  // destructors.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!child.Job ||
      !SetInformationJobObject(child.Job.Get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits) ||
      !AssignProcessToJobObject(child.Job.Get(), child.Process.Get())) {
    // Saved because TerminateProcess may replace the error that is to be reported. The child is
    // still suspended here and would otherwise linger.
    const DWORD error = GetLastError();
    TerminateProcess(child.Process.Get(), 1);
    SetLastError(error);
    FailLastError("cannot put " + what + " into a job");
  }
  // Only now does the child run its first instruction, so processes it starts fall under the job
  // as well.
  ResumeThread(thread.Get());
  return child;
}

std::wstring StandInBesideThisProgram() {
  return ExtractFilePath(ApplicationExeName()) + L"HostStandIn.exe";
}

THostStandIn::THostStandIn(const std::wstring& exe, const std::wstring& args,
                           const std::wstring& tempFolder, DWORD timeoutMs) {
  static std::atomic<unsigned> counter{0};
  FOutputFile = GetTempDirectory() + L"HostStandIn-out-" + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(++counter) + L".txt";
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Output goes to a file rather than a pipe: nothing can keep it open past the child.
  SECURITY_ATTRIBUTES inherit = {};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  TFileHandle output(CreateFileW(FOutputFile.c_str(), GENERIC_WRITE, kShareAll, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
  if (!output) FailLastError("cannot create the stand-in's output file");
  try {
    // A separate handle has its own file position, so reading does not disturb where the child
    // writes.
    FOutputReader.Reset(CreateFileW(FOutputFile.c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!FOutputReader) FailLastError("cannot read the stand-in's output file");
    Launch(exe, args, tempFolder, output.Get());
    FInfo = ParseReady(NextLine(timeoutMs));
  } catch (...) {
    // No destructor runs for a constructor that fails: end the child and its traces here.
    if (FProcess) {
      TerminateProcess(FProcess.Get(), 1);
      WaitForSingleObject(FProcess.Get(), kEndGraceMs);
    }
    FOutputReader.Reset();
    output.Reset();
    DeleteFileW(FOutputFile.c_str());
    throw;
  }
}

void THostStandIn::Launch(const std::wstring& exe, const std::wstring& args,
                          const std::wstring& tempFolder, HANDLE output) {
  HANDLE inputRead = nullptr, inputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0)) FailLastError("CreatePipe");
  TFileHandle childInput(inputRead);
  FInput.Reset(inputWrite);
  // Only the read end becomes inheritable. A child holding a copy of the write end would keep its
  // own input open and never see it end.
  SetHandleInformation(childInput.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = childInput.Get();
  si.hStdOutput = output;
  si.hStdError = output;
  TJobProcess child = StartInJob(
      exe, args, tempFolder.empty() ? std::vector<wchar_t>() : EnvironmentWithTemp(tempFolder), si,
      true, CREATE_NO_WINDOW, "the stand-in");
  FJob = std::move(child.Job);
  FProcess = std::move(child.Process);
}

THostStandIn::~THostStandIn() {
  if (FProcess && WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT) {
    CloseInput();
    if (WaitForSingleObject(FProcess.Get(), kEndGraceMs) != WAIT_OBJECT_0) Kill();
  }
  FJob.Reset();
  FOutputReader.Reset();
  DeleteFileW(FOutputFile.c_str());
}

// Gives the child no chance to tidy up, so its working folder stays behind.
void THostStandIn::Kill() {
  if (FJob) TerminateJobObject(FJob.Get(), 1);
  if (FProcess) WaitForSingleObject(FProcess.Get(), kEndGraceMs);
}

bool THostStandIn::WaitForExit(DWORD timeoutMs) {
  return WaitForSingleObject(FProcess.Get(), timeoutMs) == WAIT_OBJECT_0;
}

// Yields STILL_ACTIVE while the child runs, so wait for its exit first.
DWORD THostStandIn::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(FProcess.Get(), &code);
  return code;
}

std::string THostStandIn::Output() {
  ReadOutput();
  return FOutput;
}

// Picks up where the last call stopped. At the end of a file ReadFile returns zero bytes instead
// of blocking, as it would on a pipe.
void THostStandIn::ReadOutput() {
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(FOutputReader.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
    FOutput.append(chunk, got);
}

std::string THostStandIn::NextLine(DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    // Must be sampled before reading. The other way round, a child could write its last line and
    // exit between the two steps, and that line would be missed.
    const bool ended = WaitForSingleObject(FProcess.Get(), 0) == WAIT_OBJECT_0;
    ReadOutput();
    const size_t lf = FOutput.find('\n', FConsumed);
    if (lf != std::string::npos) {
      std::string line = FOutput.substr(FConsumed, lf - FConsumed);
      FConsumed = lf + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (ended) Fail("the stand-in ended; its output: " + FOutput);
    if (GetTickCount64() >= deadline) Fail("no answer from the stand-in; its output: " + FOutput);
    Sleep(2);
  }
}

// The line must be one that gets an answer: a blank or "#" line runs into the timeout. After a
// timeout, a late answer would be taken for that of the next order.
std::string THostStandIn::Order(const std::string& line, DWORD timeoutMs) {
  const std::string text = line + "\n";
  DWORD put = 0;
  if (!FInput ||
      !WriteFile(FInput.Get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr))
    FailLastError("cannot send \"" + line + "\" to the stand-in");
  return NextLine(timeoutMs);
}

uint16_t THostStandIn::OrderSequence(const std::string& line) {
  const std::string answer = Order(line);
  // "ok 7" gives 7; a bare "ok", as from "raw" or "pause", is refused just like an error.
  if (answer.rfind("ok ", 0) != 0) Fail("\"" + line + "\" answered \"" + answer + "\"");
  return static_cast<uint16_t>(std::stoul(answer.substr(3)));
}

}  // namespace glint::standin
