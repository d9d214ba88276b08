/*
 * Reads ranges of a file on background threads and hands the answers back through a window's
 * messages. Read starts a thread or, while the same file is being read, parks the request; the
 * thread queues its answer and pokes the window, and Deliver empties the queue. Each read has an
 * id, and an answer whose id is no longer awaited is dropped. Threads share ownership of the
 * queue, so one may outlast the reader.
 */
#include "views/HexReader.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/FileName.h"
#include "platform/Handles.h"
#include "platform/OSError.h"
#include "platform/Thread.h"

namespace glint {

namespace {

std::atomic<THexRead> gRead{&THexReader::ReadFromFile};

}  // namespace

struct THexReader::TShared {
  std::mutex Lock;
  HWND Window = nullptr;  // null once the reader is gone
  struct TDone {
    uint64_t Id;
    THexAnswer Answer;
  };
  std::deque<TDone> Done;

  void Post(uint64_t id, THexAnswer answer) {
    std::lock_guard<std::mutex> guard(Lock);
    // Tested under the lock the destructor takes, so a late thread never pokes a window that is
    // gone.
    if (!Window) return;
    Done.push_back({id, std::move(answer)});
    TAnswerWindow::Poke(Window);
  }
};

void THexReader::SetRead(THexRead read) { gRead = read ? read : &THexReader::ReadFromFile; }

// Opened for each read and closed again: held open, a file that another program deletes
// would keep its name until the next file is shown (under Wine, and on Windows without POSIX
// deletion).
size_t THexReader::ReadFromFile(const std::wstring& file, uint64_t offset, uint8_t* buffer,
                                size_t count) {
  const TFileHandle handle(CreateFileW(file.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr));
  if (!handle) RaiseLastOSError();
  size_t total = 0;
  while (total < count) {
    OVERLAPPED at{};
    const uint64_t from = offset + total;
    // The offset goes in two halves: 0x100000010 gives 0x10 low and 1 high.
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    if (!ReadFile(handle.Get(), buffer + total, static_cast<DWORD>(count - total), &got, &at)) {
      // A read that starts at or past the end fails this way; it counts as a short answer, not an
      // error.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      RaiseLastOSError();
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

THexReader::THexReader() : FShared(std::make_shared<TShared>()) {
  FAnswers.OnAnswer = [this] { Deliver(); };
  FShared->Window = FAnswers.Window();
}

THexReader::~THexReader() {
  std::lock_guard<std::mutex> guard(FShared->Lock);
  FShared->Window = nullptr;
  FShared->Done.clear();
}

void THexReader::Read(const std::wstring& file, uint64_t offset, size_t count) {
  const TRequest request{file, offset, count};
  if (FRunning && SameFileName(file, FRunningFile)) {
    // Only the latest request waits: of three in quick succession, the second is never read.
    FWaiting = request;
    return;
  }
  FWaiting.reset();
  Start(request);
}

void THexReader::Cancel() {
  // The thread runs on, but with its id forgotten Deliver drops the answer.
  FRunning = 0;
  FRunningFile.clear();
  FWaiting.reset();
}

void THexReader::Start(const TRequest& request) {
  const uint64_t id = ++FNextId;
  std::shared_ptr<TShared> shared = FShared;
  StartThread([shared, id, request] {
    THexAnswer answer;
    answer.File = request.File;
    answer.Offset = request.Offset;
    answer.Asked = request.Count;
    // Nothing may escape the thread, so a failure becomes an answer without bytes and with a
    // Problem.
    try {
      answer.Bytes.resize(request.Count);
      answer.Bytes.resize(
          gRead.load()(request.File, request.Offset, answer.Bytes.data(), request.Count));
    } catch (const Exception& e) {
      answer.Bytes.clear();
      answer.Problem = e.Message();
    } catch (...) {
      answer.Bytes.clear();
      answer.Problem = L"The file could not be read.";
    }
    shared->Post(id, std::move(answer));
  });
  FRunning = id;
  FRunningFile = request.File;
}

void THexReader::Deliver() {
  for (;;) {
    TShared::TDone done{0, {}};
    {
      // Held just to take one answer, so OnAnswer runs unlocked and may call Read.
      std::lock_guard<std::mutex> guard(FShared->Lock);
      if (FShared->Done.empty()) return;
      done = std::move(FShared->Done.front());
      FShared->Done.pop_front();
    }
    if (done.Id != FRunning) continue;
    FRunning = 0;
    FRunningFile.clear();
    // Started before OnAnswer, so a Read of the same file made there waits behind it.
    if (FWaiting) {
      const TRequest next = std::move(*FWaiting);
      FWaiting.reset();
      Start(next);
    }
    if (OnAnswer) OnAnswer(done.Answer);
  }
}

}  // namespace glint
