#pragma once
// A file stream that rewrites its file at a chosen moment of a read: ZTreeWin writes the next
// pamphlet whenever it likes, also between the reader's Size and its Read.
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/FileStream.h"

namespace glint::testing {

class TRewrittenWhileRead : public TStream {
 public:
  explicit TRewrittenWhileRead(const std::wstring& fileName)
      : FFile(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
              OPEN_EXISTING) {}
  size_t Read(void* buffer, size_t count) override { return FFile.Read(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FFile.Seek(offset, origin); }
  // The rewrite runs once, right after the size is taken.
  int64_t Size() override {
    const int64_t size = FFile.Size();
    if (FRewrite) std::exchange(FRewrite, nullptr)();
    return size;
  }
  std::function<void()> FRewrite;

 private:
  TFileStream FFile;
};

}  // namespace glint::testing
