#pragma once
// Calls into code that is not ours (a Lister plugin's entry point, a preview handler's
// method, a foreign window's procedure): a fault inside it (an access violation, a division
// by zero, an illegal instruction, an exception raised by another language's runtime)
// becomes one of our exceptions, raised to the caller, instead of ending the process.
//
// The guard is a structured exception frame of its own between the caller and the foreign
// code. The foreign code's own handlers see every exception first, so exceptions that it
// raises and handles itself never reach the guard. Only one that would otherwise end the
// process stops at the guard, which unwinds the foreign frames (their termination handlers
// and destructors run) back to itself and reports what happened. A C++ exception that
// GCC-built code lets escape is caught the same way, and its object is freed.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "platform/Exceptions.h"

namespace glint {

// A fault inside foreign code. ExceptAddr() is where it happened, so that the standard
// description names the foreign module.
class EExternal : public Exception {
 public:
  uint32_t ExceptionCode() const noexcept { return FExceptionCode; }

 protected:
  EExternal(std::wstring className, std::wstring message, void* address, uint32_t code)
      : Exception(std::move(className), std::move(message), address), FExceptionCode(code) {}

 private:
  uint32_t FExceptionCode;
};

// "Access violation at address %p in module '%s'. Read of address %p".
class EAccessViolation : public EExternal {
 public:
  EAccessViolation(std::wstring message, void* address, uint32_t code)
      : EExternal(L"EAccessViolation", std::move(message), address, code) {}
};

// Every other fault: "<what> at address %p in module '%s'", where what is the fault's
// name ("Integer division by zero") or "External exception %08X".
class EExternalException : public EExternal {
 public:
  EExternalException(std::wstring message, void* address, uint32_t code)
      : EExternal(L"EExternalException", std::move(message), address, code) {}
};

// What the guard saw.
struct TFault {
  uint32_t Code = 0;
  // Where it happened; for an exception raised through the system (RaiseException), the
  // first address outside the system's modules, which is the raiser's.
  void* Address = nullptr;
  uint32_t ParameterCount = 0;
  uintptr_t Parameters[2] = {0, 0};
};

namespace fault_detail {

// Runs fn(context) guarded. False, with fault filled, when a fault stopped at the guard.
bool RunGuarded(void (*fn)(void* context), void* context, TFault& fault) noexcept;
[[noreturn]] void RaiseFault(const TFault& fault);

template <typename F, typename R>
struct TCall {
  F* Function;
  R Result{};
};

template <typename F>
struct TCall<F, void> {
  F* Function;
};

// The only frame of ours between the guard and the foreign code. It holds nothing that
// needs cleaning up, so an unwind through it to the guard has nothing of ours to undo.
template <typename F, typename R>
void Thunk(void* context) {
  auto* call = static_cast<TCall<F, R>*>(context);
  if constexpr (std::is_void_v<R>)
    (*call->Function)();
  else
    call->Result = (*call->Function)();
}

}  // namespace fault_detail

// Runs call() (a lambda that makes one call into foreign code) guarded and returns its
// result. Prepare every argument before: inside the lambda only the foreign call happens,
// with handles, pointers and numbers, and the result must be trivially copyable.
template <typename F>
auto GuardedCall(F&& call) -> decltype(call()) {
  using R = decltype(call());
  static_assert(std::is_void_v<R> || std::is_trivially_copyable_v<R>);
  using TFunction = std::remove_reference_t<F>;
  fault_detail::TCall<TFunction, R> frame{&call};
  TFault fault;
  if (!fault_detail::RunGuarded(&fault_detail::Thunk<TFunction, R>, &frame, fault))
    fault_detail::RaiseFault(fault);
  if constexpr (!std::is_void_v<R>) return frame.Result;
}

// Runs body, code of ours that may call into foreign code along the way, so that a fault
// anywhere inside (ours too) reaches the caller as EExternal instead of ending the process
// or unwinding far past the caller. Our own C++ exceptions pass through unchanged. A fault's
// unwind skips the destructors of GCC-built frames on its way: a last resort that keeps the
// program going, not a way to handle errors.
void ProtectedCall(const std::function<void()>& body);

// The text of a fault, as EAccessViolation and EExternalException carry it.
std::wstring FaultMessage(const TFault& fault);

// Codes that the system's headers do not all name.
inline constexpr uint32_t kHeapCorruption = 0xC0000374;
inline constexpr uint32_t kFailFast = 0xC0000409;

// The name of a fault ("Access violation", "Stack overflow", "Heap corruption"); null for a
// code without one.
const wchar_t* FaultName(uint32_t Code) noexcept;

// Stack that the system keeps for the handling of a stack overflow on the thread that runs
// foreign code: the guard's unwind and the last-chance report run on it, not on the few
// bytes that an overflow leaves.
inline constexpr unsigned long kStackKeptForFaults = 64 * 1024;
// Sets that much aside on the calling thread.
void KeepStackForFaults() noexcept;

}  // namespace glint
