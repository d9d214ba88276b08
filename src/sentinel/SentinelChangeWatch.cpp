// The change notification behind TSentinelChangeWatch: ReadDirectoryChangesW on the folder,
// which names the files that changed, so that other files of the host's folder never cost
// a read of the sentinel.
#include "sentinel/SentinelChangeWatch.h"

#include <windows.h>

#include "platform/FileName.h"
#include "platform/Handles.h"
#include "platform/OSError.h"

namespace glint {
namespace {

// A rewrite in place changes the size, the last-write time or both.
constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
// Changes that keep coming while they are taken are left for the next wake, so that a busy
// folder cannot hold the reader here.
constexpr int kMaxTakes = 8;
constexpr int kMaxAbortsInARow = 3;

class TFolderChangeWatch final : public TSentinelChangeWatch {
 public:
  TFolderChangeWatch(const std::wstring& folder, std::wstring name) : FName(std::move(name)) {
    FFolder.Reset(CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!FFolder) RaiseLastOSError();
    FEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!FEvent) RaiseLastOSError();
    Arm();
  }

  // The system writes into the buffer until the request is cancelled and done.
  ~TFolderChangeWatch() override {
    if (!FArmed) return;
    CancelIoEx(FFolder.Get(), &FOverlapped);
    DWORD bytes = 0;
    GetOverlappedResult(FFolder.Get(), &FOverlapped, &bytes, TRUE);
  }

  void* Event() const override { return FEvent.Get(); }

  bool TakeChanges() override {
    bool sentinel = false;
    for (int take = 0; take < kMaxTakes && WaitForSingleObject(FEvent.Get(), 0) == WAIT_OBJECT_0;
         ++take) {
      DWORD bytes = 0;
      if (!GetOverlappedResult(FFolder.Get(), &FOverlapped, &bytes, FALSE)) {
        const DWORD error = GetLastError();
        // A request still at work keeps the buffer: the destructor waits for it.
        if (error == ERROR_IO_INCOMPLETE) RaiseLastOSError(error);
        FArmed = false;
        bytes = 0;
        // More changes came than the buffer holds (some systems say so with no bytes and
        // no error). A request dies with the thread that made it, which is no fault of the
        // folder; one that dies again and again would only wake the reader for nothing.
        if (error != ERROR_NOTIFY_ENUM_DIR &&
            (error != ERROR_OPERATION_ABORTED || ++FAbortsInARow > kMaxAbortsInARow))
          RaiseLastOSError(error);
      } else {
        FArmed = false;
        FAbortsInARow = 0;
      }
      // No names: the sentinel may be among the changes.
      if (bytes == 0 || Names(bytes)) sentinel = true;
      Arm();
    }
    return sentinel;
  }

 private:
  void Arm() {
    ResetEvent(FEvent.Get());
    FOverlapped = {};
    FOverlapped.hEvent = FEvent.Get();
    if (!ReadDirectoryChangesW(FFolder.Get(), FBuffer, sizeof FBuffer, FALSE, kChanges, nullptr,
                               &FOverlapped, nullptr))
      RaiseLastOSError();
    FArmed = true;
  }

  // Whether the records in the buffer name the sentinel.
  bool Names(DWORD bytes) const {
    for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(FBuffer + at);
      const int length = static_cast<int>(record->FileNameLength / sizeof(wchar_t));
      if (CompareStringOrdinal(record->FileName, length, FName.c_str(),
                               static_cast<int>(FName.size()), TRUE) == CSTR_EQUAL)
        return true;
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
    return false;
  }

  std::wstring FName;
  TFileHandle FFolder;
  TKernelHandle FEvent;
  OVERLAPPED FOverlapped = {};
  bool FArmed = false;
  int FAbortsInARow = 0;
  // Records of a few dozen bytes each; a key repeat leaves one or two per rewrite.
  alignas(DWORD) BYTE FBuffer[4096];
};

}  // namespace

std::unique_ptr<TSentinelChangeWatch> TSentinelChangeWatch::Open(const std::wstring& FileName) {
  const std::wstring full = ExpandFileName(FileName);
  return std::make_unique<TFolderChangeWatch>(ExtractFilePath(full), ExtractFileName(full));
}

}  // namespace glint
