/*
 * Presents a TStream to COM callers as a read-only IStream. Reads, seeks and size queries take the
 * same lock and check the stream pointer, which Detach clears under that lock, so the owner must
 * call Detach before freeing the stream. The adapter's own lifetime follows its reference count
 * and may outlast the stream. Exceptions from the stream are turned into HRESULTs, and calls that
 * would change the data are refused.
 */
#include "platform/StreamAdapter.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>

namespace glint {
namespace {

// Holds the lock until the scope ends, so early returns and exceptions release it too. SRW locks
// are not recursive: a thread that holds one must not take it again.
class TExclusiveLock {
 public:
  explicit TExclusiveLock(SRWLOCK& lock) : FLock(lock) { AcquireSRWLockExclusive(&FLock); }
  ~TExclusiveLock() { ReleaseSRWLockExclusive(&FLock); }
  TExclusiveLock(const TExclusiveLock&) = delete;
  TExclusiveLock& operator=(const TExclusiveLock&) = delete;

 private:
  SRWLOCK& FLock;
};

// Copies the text with its closing null into COM task memory, because whoever calls Stat frees the
// name with CoTaskMemFree. Null when the allocation fails.
wchar_t* TaskMemCopy(const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

}  // namespace

Microsoft::WRL::ComPtr<TStreamAdapter> TStreamAdapter::Create(TStream& stream, std::wstring name) {
  // Takes over the reference of new: MinGW's ComPtr::Attach would add one (the SDK's does not).
  Microsoft::WRL::ComPtr<TStreamAdapter> adapter;
  *adapter.GetAddressOf() = new TStreamAdapter(stream, std::move(name));
  return adapter;
}

// Blocks while another thread is inside the stream; once this returns, no call uses the stream any
// more.
void TStreamAdapter::Detach() noexcept {
  TExclusiveLock lock(FLock);
  FStream = nullptr;
}

HRESULT TStreamAdapter::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TStreamAdapter::AddRef() { return ++FRefCount; }

ULONG TStreamAdapter::Release() {
  // The count is kept in a local because the object's members are gone after the delete.
  const ULONG count = --FRefCount;
  if (count == 0) delete this;
  return count;
}

// Shared by Read and CopyTo. An exception from the stream must not cross the COM boundary, so it
// gives false, just as a detached stream does.
bool TStreamAdapter::ReadLocked(void* buffer, ULONG count, ULONG& read) {
  TExclusiveLock lock(FLock);
  if (!FStream) return false;
  try {
    read = static_cast<ULONG>(FStream->Read(buffer, count));
    return true;
  } catch (...) {
    return false;
  }
}

HRESULT TStreamAdapter::Read(void* buffer, ULONG count, ULONG* read) {
  if (!buffer) return STG_E_INVALIDPOINTER;
  ULONG got = 0;
  if (!ReadLocked(buffer, count, got)) return STG_E_REVERTED;
  if (read) *read = got;
  // A short read also succeeds; at the end of the stream the caller sees S_OK with 0 bytes.
  return S_OK;
}

HRESULT TStreamAdapter::Write(const void*, ULONG, ULONG* written) {
  if (written) *written = 0;
  return STG_E_ACCESSDENIED;
}

HRESULT TStreamAdapter::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  TSeekOrigin from;
  switch (origin) {
    case STREAM_SEEK_SET:
      from = TSeekOrigin::soBeginning;
      break;
    case STREAM_SEEK_CUR:
      from = TSeekOrigin::soCurrent;
      break;
    case STREAM_SEEK_END:
      from = TSeekOrigin::soEnd;
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  // The origin is checked before this, so a bad one is refused without waiting for the lock.
  TExclusiveLock lock(FLock);
  if (!FStream) return STG_E_REVERTED;
  try {
    const int64_t now = FStream->Seek(move.QuadPart, from);
    if (now < 0) return STG_E_INVALIDFUNCTION;
    if (position) position->QuadPart = static_cast<ULONGLONG>(now);
    return S_OK;
  } catch (...) {
    return STG_E_INVALIDFUNCTION;
  }
}

HRESULT TStreamAdapter::SetSize(ULARGE_INTEGER) { return STG_E_ACCESSDENIED; }

// The target is written outside the lock: it may call back into this adapter.
HRESULT TStreamAdapter::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                               ULARGE_INTEGER* written) {
  if (!target) return STG_E_INVALIDPOINTER;
  BYTE chunk[32768];
  ULONGLONG totalRead = 0, totalWritten = 0;
  HRESULT result = S_OK;
  // Copies in chunks, so 70000 bytes go as 32768, 32768 and 4464. A count larger than the rest of
  // the stream copies up to its end.
  while (totalRead < count.QuadPart) {
    const ULONG want =
        static_cast<ULONG>(std::min<ULONGLONG>(count.QuadPart - totalRead, sizeof chunk));
    ULONG got = 0;
    if (!ReadLocked(chunk, want, got)) {
      result = STG_E_REVERTED;
      break;
    }
    // The end of the stream is no error; result still holds the last success code.
    if (got == 0) break;
    totalRead += got;
    ULONG put = 0;
    result = target->Write(chunk, got, &put);
    // Added before the failure check, so the totals include what a failing write reported as
    // written.
    totalWritten += put;
    if (FAILED(result)) break;
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  return result;
}

HRESULT TStreamAdapter::Commit(DWORD) { return S_OK; }

HRESULT TStreamAdapter::Revert() { return STG_E_REVERTED; }

HRESULT TStreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT TStreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT TStreamAdapter::Stat(STATSTG* stat, DWORD flags) {
  if (!stat) return STG_E_INVALIDPOINTER;
  *stat = {};
  {
    // The inner scope releases the lock before the name is allocated; FName needs no lock, as it
    // is not changed after construction.
    TExclusiveLock lock(FLock);
    if (!FStream) return STG_E_REVERTED;
    try {
      stat->cbSize.QuadPart = static_cast<ULONGLONG>(std::max<int64_t>(FStream->Size(), 0));
    } catch (...) {
      return STG_E_INVALIDFUNCTION;
    }
  }
  stat->type = STGTY_STREAM;
  stat->grfMode = STGM_READ | STGM_SHARE_DENY_NONE;
  // Without a name to report, pwcsName stays null from the clearing above.
  if (!(flags & STATFLAG_NONAME) && !FName.empty()) {
    stat->pwcsName = TaskMemCopy(FName);
    if (!stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

HRESULT TStreamAdapter::Clone(IStream** clone) {
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}

}  // namespace glint
