#pragma once
// IStream over one of our streams, which the adapter reads but does not own: the owner
// keeps the stream open while others may hold the adapter, and cuts the adapter off
// (Detach) before it frees the stream. From then on every call fails, so a reference kept
// by someone else never reaches a freed stream.
#include <windows.h>
#include <objidl.h>
#include <wrl/client.h>

#include <atomic>
#include <string>

#include "platform/Stream.h"

namespace glint {

class TStreamAdapter final : public IStream {
 public:
  // name: what Stat reports as the stream's name (for a file, its path); may be empty.
  static Microsoft::WRL::ComPtr<TStreamAdapter> Create(TStream& stream, std::wstring name);

  void Detach() noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                       DWORD lockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count,
                                         DWORD lockType) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override;

 private:
  TStreamAdapter(TStream& stream, std::wstring name) : FStream(&stream), FName(std::move(name)) {}
  ~TStreamAdapter() = default;
  // Reads up to count bytes under the lock; false when the adapter was cut off.
  bool ReadLocked(void* buffer, ULONG count, ULONG& read);

  std::atomic<ULONG> FRefCount{1};
  // Others may call from threads of their own; Detach waits for a call in progress.
  SRWLOCK FLock = SRWLOCK_INIT;
  TStream* FStream;
  std::wstring FName;
};

}  // namespace glint
