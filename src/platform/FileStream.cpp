/*
 * Opens a file and moves bytes through one handle, whose position Read, Write and Seek share. Only
 * opening and Size raise errors: Read and Write answer a failure with a short count and Seek with
 * -1, so callers must compare the result with what they asked for.
 */
#include "platform/FileStream.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/FileName.h"
#include "platform/OSError.h"

namespace glint {

TFileStream::TFileStream(const std::wstring& fileName, DWORD access, DWORD share, DWORD creation)
    : FFileName(fileName),
      FHandle(CreateFileW(fileName.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {
  if (!FHandle) {
    // Saved first, because ExpandFileName calls the system too and could replace the code.
    const DWORD error = GetLastError();
    throw EFOpenError(L"Cannot open file \"" + ExpandFileName(fileName) + L"\". " +
                      SysErrorMessage(error));
  }
}

size_t TFileStream::Read(void* buffer, size_t count) {
  // ReadFile takes 32-bit counts; large reads go in pieces.
  size_t total = 0;
  auto* p = static_cast<BYTE*>(buffer);
  while (total < count) {
    // At most 1 GiB a round: a request for 2.5 GiB takes rounds of 1, 1 and 0.5.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(count - total, 0x40000000));
    DWORD got = 0;
    // Success with no bytes is the end of the file. A failure part way still returns the bytes
    // already read.
    if (!ReadFile(FHandle.Get(), p + total, want, &got, nullptr) || got == 0) break;
    total += got;
  }
  return total;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  size_t total = 0;
  const auto* p = static_cast<const BYTE*>(buffer);
  while (total < count) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(count - total, 0x40000000));
    DWORD put = 0;
    if (!WriteFile(FHandle.Get(), p + total, want, &put, nullptr) || put == 0) break;
    total += put;
  }
  return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                       : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                          : FILE_END;
  // A position is never negative, so -1 can only mean failure.
  if (!SetFilePointerEx(FHandle.Get(), distance, &result, method)) return -1;
  return result.QuadPart;
}

int64_t TFileStream::Size() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(FHandle.Get(), &size)) RaiseLastOSError();
  return size.QuadPart;
}

}  // namespace glint
