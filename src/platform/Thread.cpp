#include "platform/Thread.h"

#include <windows.h>

#include <memory>

#include "platform/FaultGuard.h"
#include "platform/Handles.h"
#include "platform/OSError.h"

namespace glint {
namespace {

DWORD WINAPI ThreadMain(void* parameter) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
  // Codecs and shell handlers run here too: an overflow in one must leave room to report it.
  KeepStackForFaults();
  try {
    (*work)();
  } catch (...) {
    // No one to tell: the work answers its starter itself.
  }
  return 0;
}

}  // namespace

void StartThread(std::function<void()> Work) {
  auto* parameter = new std::function<void()>(std::move(Work));
  const TKernelHandle thread(CreateThread(nullptr, 0, ThreadMain, parameter, 0, nullptr));
  if (!thread) {
    const DWORD error = GetLastError();
    delete parameter;
    RaiseLastOSError(error);
  }
}

}  // namespace glint
