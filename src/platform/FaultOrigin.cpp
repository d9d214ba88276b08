/*
 * Finds whose code raised an exception. RaiserAddress keeps the recorded address when it lies
 * outside the system modules; otherwise it has StackAddresses walk outwards from the context and
 * takes the first address that InSystemModule turns down. The walk changes only a copy of the
 * context, so the caller's stays as the fault left it.
 */
#include "platform/FaultOrigin.h"

#include <cstdint>

namespace glint {
namespace {

// Deep enough for the system's own frames of a raise (a dozen at most) and the callers
// that tell whose code it was.
constexpr size_t kRaiserDepth = 16;

}  // namespace

HMODULE ModuleOfAddress(const void* Address) noexcept {
  HMODULE module = nullptr;
  if (!Address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(Address), &module))
    return nullptr;
  return module;
}

bool InSystemModule(const void* Address) noexcept {
  static const HMODULE system[] = {GetModuleHandleW(L"ntdll.dll"),
                                   GetModuleHandleW(L"kernelbase.dll"),
                                   GetModuleHandleW(L"kernel32.dll")};
  const HMODULE module = ModuleOfAddress(Address);
  // Past this test the module is not null, so a null entry in the table can never match.
  if (!module) return false;
  for (HMODULE m : system)
    if (m == module) return true;
  return false;
}

size_t StackAddresses(const CONTEXT& Context, void** Addresses, size_t Max) noexcept {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  CONTEXT walk = Context;
  size_t count = 0;
  while (count < Max && walk.Rip) {
    Addresses[count++] = reinterpret_cast<void*>(walk.Rip);
    // Tested after the address is stored, so a context with a bad Rsp still yields its own Rip.
    // The upper bound covers the eight bytes that the leaf branch reads.
    if (walk.Rsp < low || walk.Rsp + sizeof(DWORD64) > high) break;
    DWORD64 imageBase = 0;
    if (const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(walk.Rip, &imageBase, nullptr)) {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      // Turns walk into the caller's register state, which the next round records and checks.
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, walk.Rip, function, &walk, &handlerData,
                       &establisher, nullptr);
    } else {
      // A leaf function keeps nothing on the stack but its return address.
      walk.Rip = *reinterpret_cast<const DWORD64*>(walk.Rsp);
      walk.Rsp += sizeof(DWORD64);
    }
  }
  return count;
}

void* RaiserAddress(const EXCEPTION_RECORD& Record, const CONTEXT& Context) noexcept {
  if (!InSystemModule(Record.ExceptionAddress)) return Record.ExceptionAddress;
  void* addresses[kRaiserDepth];
  const size_t count = StackAddresses(Context, addresses, kRaiserDepth);
  for (size_t i = 0; i < count; ++i)
    if (!InSystemModule(addresses[i])) return addresses[i];
  return Record.ExceptionAddress;
}

}  // namespace glint
