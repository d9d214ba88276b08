#pragma once
// Owners for raw Win32 handles: each closes its handle exactly once and cannot be copied.
#include <windows.h>
#include <commctrl.h>

#include <utility>

namespace glint {

// Traits: the handle type, its invalid value and how to close it.
template <typename Traits>
class TUniqueHandle {
 public:
  using T = typename Traits::Type;

  TUniqueHandle() = default;
  explicit TUniqueHandle(T h) noexcept : FHandle(h) {}
  TUniqueHandle(TUniqueHandle&& o) noexcept
      : FHandle(std::exchange(o.FHandle, Traits::Invalid())) {}
  TUniqueHandle& operator=(TUniqueHandle&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.FHandle, Traits::Invalid()));
    return *this;
  }
  TUniqueHandle(const TUniqueHandle&) = delete;
  TUniqueHandle& operator=(const TUniqueHandle&) = delete;
  ~TUniqueHandle() { Reset(); }

  T Get() const noexcept { return FHandle; }
  bool Valid() const noexcept { return FHandle != Traits::Invalid(); }
  explicit operator bool() const noexcept { return Valid(); }
  T Release() noexcept { return std::exchange(FHandle, Traits::Invalid()); }
  void Reset(T h = Traits::Invalid()) noexcept {
    T old = std::exchange(FHandle, h);
    if (old != Traits::Invalid()) Traits::Close(old);
  }

 private:
  T FHandle = Traits::Invalid();
};

// The handle type, the function that frees it, and whether it fails as null or (like
// CreateFile and FindFirstFile) as INVALID_HANDLE_VALUE.
template <typename T, auto Free, bool FailsAsInvalidValue = false>
struct THandleTraits {
  using Type = T;
  static T Invalid() noexcept {
    if constexpr (FailsAsInvalidValue)
      return INVALID_HANDLE_VALUE;
    else
      return nullptr;
  }
  static void Close(T h) noexcept { Free(h); }
};

using TFileHandle = TUniqueHandle<THandleTraits<HANDLE, &::CloseHandle, true>>;
using TFindHandle = TUniqueHandle<THandleTraits<HANDLE, &::FindClose, true>>;
using TKernelHandle = TUniqueHandle<THandleTraits<HANDLE, &::CloseHandle>>;
using TModuleHandle = TUniqueHandle<THandleTraits<HMODULE, &::FreeLibrary>>;
using TRegKey = TUniqueHandle<THandleTraits<HKEY, &::RegCloseKey>>;
using TGdiObject = TUniqueHandle<THandleTraits<HGDIOBJ, &::DeleteObject>>;
using TIconHandle = TUniqueHandle<THandleTraits<HICON, &::DestroyIcon>>;
using TMenuHandle = TUniqueHandle<THandleTraits<HMENU, &::DestroyMenu>>;
using TImageListHandle = TUniqueHandle<THandleTraits<HIMAGELIST, &::ImageList_Destroy>>;
// A DC made by CreateCompatibleDC or CreateDC (not one from GetDC, which is released).
using TMemDC = TUniqueHandle<THandleTraits<HDC, &::DeleteDC>>;

// A DC from GetDC, released to its window.
class TWindowDC {
 public:
  explicit TWindowDC(HWND wnd) noexcept : FWnd(wnd), FDC(::GetDC(wnd)) {}
  ~TWindowDC() {
    if (FDC) ::ReleaseDC(FWnd, FDC);
  }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  HDC Get() const noexcept { return FDC; }

 private:
  HWND FWnd;
  HDC FDC;
};

}  // namespace glint
