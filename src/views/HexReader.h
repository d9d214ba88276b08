#pragma once
// Reads the bytes that the hex view shows beside the user-interface thread: the view asks
// for a stretch of the file and paints from what has come, so a file on a share that stops
// answering never holds the following. One read of a file is under way at a time; a newer
// request for the same file waits for it, and replaces any older one that waits. A request
// for another file starts at once, and the old file's answer is dropped. Answers come back
// on the asking thread through a posted message.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/AnswerWindow.h"

namespace glint {

struct THexAnswer {
  std::wstring File;
  uint64_t Offset = 0;
  size_t Asked = 0;
  // Fewer than asked: the file ends there.
  std::vector<uint8_t> Bytes;
  // Why nothing could be read; empty when it was.
  std::wstring Problem;
};

// Count bytes of File at Offset into Buffer: how many there were (fewer at its end). Raises
// when the file cannot be read. Runs on the reading thread.
using THexRead = size_t (*)(const std::wstring& File, uint64_t Offset, uint8_t* Buffer,
                            size_t Count);

class THexReader {
 public:
  using TOnAnswer = std::function<void(THexAnswer& Answer)>;

  // On the thread that will receive the answers.
  THexReader();
  ~THexReader();
  THexReader(const THexReader&) = delete;
  THexReader& operator=(const THexReader&) = delete;

  void Read(const std::wstring& File, uint64_t Offset, size_t Count);
  // Forgets what was asked: no answer comes for it.
  void Cancel();
  bool Busy() const { return FRunning != 0; }

  TOnAnswer OnAnswer;

  // The read every reader uses from now on: the file opened for each read and closed again,
  // unless replaced (a file system that stops answering, for one).
  static void SetRead(THexRead Read);
  static size_t ReadFromFile(const std::wstring& File, uint64_t Offset, uint8_t* Buffer,
                             size_t Count);

  struct TShared;

 private:
  struct TRequest {
    std::wstring File;
    uint64_t Offset;
    size_t Count;
  };
  void Start(const TRequest& Request);
  void Deliver();

  TAnswerWindow FAnswers;
  std::shared_ptr<TShared> FShared;
  uint64_t FNextId = 0;
  uint64_t FRunning = 0;  // the id of the read under way, 0 for none
  std::wstring FRunningFile;
  std::optional<TRequest> FWaiting;
};

}  // namespace glint
