#pragma once
// A stream over a Win32 file handle, opened with exactly the access, sharing and creation
// modes the caller names.
#include <windows.h>

#include <string>

#include "platform/Stream.h"
#include "platform/Handles.h"

namespace glint {

class TFileStream : public TStream {
 public:
  // Raises EFOpenError "Cannot open file "<full name>". <system reason>" on failure.
  TFileStream(const std::wstring& fileName, DWORD access, DWORD share, DWORD creation);

  size_t Read(void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Raises EOSError when the system cannot tell: a size of 0 would pass for a file cut short.
  int64_t Size() override;

  size_t Write(const void* buffer, size_t count);
  const std::wstring& FileName() const { return FFileName; }
  HANDLE Handle() const { return FHandle.Get(); }

 private:
  std::wstring FFileName;
  TFileHandle FHandle;
};

}  // namespace glint
