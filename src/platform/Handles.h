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

// CreateFile and FindFirstFile fail with INVALID_HANDLE_VALUE; most others with null.
struct TFileHandleTraits {
  using Type = HANDLE;
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct TFindHandleTraits {
  using Type = HANDLE;
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::FindClose(h); }
};
struct TKernelHandleTraits {
  using Type = HANDLE;
  static HANDLE Invalid() noexcept { return nullptr; }
  static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct TModuleHandleTraits {
  using Type = HMODULE;
  static HMODULE Invalid() noexcept { return nullptr; }
  static void Close(HMODULE h) noexcept { ::FreeLibrary(h); }
};
struct TRegKeyTraits {
  using Type = HKEY;
  static HKEY Invalid() noexcept { return nullptr; }
  static void Close(HKEY h) noexcept { ::RegCloseKey(h); }
};
struct TGdiObjectTraits {
  using Type = HGDIOBJ;
  static HGDIOBJ Invalid() noexcept { return nullptr; }
  static void Close(HGDIOBJ h) noexcept { ::DeleteObject(h); }
};

struct TIconTraits {
  using Type = HICON;
  static HICON Invalid() noexcept { return nullptr; }
  static void Close(HICON h) noexcept { ::DestroyIcon(h); }
};
struct TImageListTraits {
  using Type = HIMAGELIST;
  static HIMAGELIST Invalid() noexcept { return nullptr; }
  static void Close(HIMAGELIST h) noexcept { ::ImageList_Destroy(h); }
};
// A DC made by CreateCompatibleDC or CreateDC (not one from GetDC, which is released).
struct TMemDCTraits {
  using Type = HDC;
  static HDC Invalid() noexcept { return nullptr; }
  static void Close(HDC h) noexcept { ::DeleteDC(h); }
};

using TFileHandle = TUniqueHandle<TFileHandleTraits>;
using TFindHandle = TUniqueHandle<TFindHandleTraits>;
using TKernelHandle = TUniqueHandle<TKernelHandleTraits>;
using TModuleHandle = TUniqueHandle<TModuleHandleTraits>;
using TRegKey = TUniqueHandle<TRegKeyTraits>;
using TGdiObject = TUniqueHandle<TGdiObjectTraits>;
using TIconHandle = TUniqueHandle<TIconTraits>;
using TImageListHandle = TUniqueHandle<TImageListTraits>;
using TMemDC = TUniqueHandle<TMemDCTraits>;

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
