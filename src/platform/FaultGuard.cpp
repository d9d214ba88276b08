#include "platform/FaultGuard.h"

#include <windows.h>
#include <malloc.h>
#include <xmmintrin.h>

#include <cwchar>
#include <exception>
#include <iterator>

#include "platform/FaultOrigin.h"
#include "platform/TextConv.h"

namespace glint {
namespace {

// Runs while the exception is being dispatched, on the faulting thread: it only copies.
void CaptureFault(const EXCEPTION_RECORD& record, const CONTEXT& context, TFault& fault) {
  fault.Code = record.ExceptionCode;
  fault.Address = RaiserAddress(record, context);
  fault.ParameterCount = record.NumberParameters < 2 ? record.NumberParameters : 2;
  for (uint32_t i = 0; i < fault.ParameterCount; ++i)
    fault.Parameters[i] = record.ExceptionInformation[i];
}

// libgcc's exception object on SEH targets (unwind.h): its class, its cleanup and six
// private words, of which [1] to [3] name the frame, the address and the RDX value at which
// its unwind ends.
struct TGccException {
  uint64_t ExceptionClass;
  void (*ExceptionCleanup)(int reason, TGccException* exception);
  uintptr_t Private[6];
};
constexpr DWORD kGccThrow = 0x20474343;     // STATUS_GCC_THROW: a C++ throw of GCC code
constexpr int kForeignExceptionCaught = 1;  // _URC_FOREIGN_EXCEPTION_CAUGHT

}  // namespace

const wchar_t* FaultName(uint32_t Code) noexcept {
  switch (Code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return L"Access violation";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return L"Integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return L"Integer overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return L"Illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
      return L"Privileged instruction";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      return L"Floating point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION:
      return L"Invalid floating point operation";
    case EXCEPTION_FLT_OVERFLOW:
      return L"Floating point overflow";
    case EXCEPTION_FLT_UNDERFLOW:
      return L"Floating point underflow";
    case EXCEPTION_STACK_OVERFLOW:
      return L"Stack overflow";
    case EXCEPTION_IN_PAGE_ERROR:
      return L"In-page error";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return L"Array bounds exceeded";
    case EXCEPTION_BREAKPOINT:
      return L"Breakpoint";
    case kHeapCorruption:
      return L"Heap corruption";
    case kFailFast:
      // Also what a fail-fast (__fastfail, abort in a recent runtime) ends a process with.
      return L"Stack buffer overrun or fail-fast";
    default:
      return nullptr;
  }
}

void KeepStackForFaults() noexcept {
  ULONG bytes = kStackKeptForFaults;
  SetThreadStackGuarantee(&bytes);
}

std::wstring FaultMessage(const TFault& fault) {
  const std::wstring where = L" at address " +
                             AddressText(reinterpret_cast<uintptr_t>(fault.Address)) +
                             L" in module '" + ModuleFileNameOfAddress(fault.Address) + L"'";
  if (fault.Code == EXCEPTION_ACCESS_VIOLATION) {
    std::wstring text = L"Access violation" + where;
    if (fault.ParameterCount == 2) {
      const wchar_t* kind = fault.Parameters[0] == 0   ? L"Read"
                            : fault.Parameters[0] == 8 ? L"Execution"
                                                       : L"Write";
      text += L". " + std::wstring(kind) + L" of address " + AddressText(fault.Parameters[1]);
    }
    return text;
  }
  if (const wchar_t* name = FaultName(fault.Code)) return name + where;
  wchar_t code[9];
  std::swprintf(code, std::size(code), L"%08X", static_cast<unsigned>(fault.Code));
  return L"External exception " + std::wstring(code) + where;
}

void ProtectedCall(const std::function<void()>& body) {
  std::exception_ptr error;
  const std::function<void()>* run = &body;
  std::exception_ptr* caught = &error;
  // Caught inside: a C++ exception that reached the guard would only say "External
  // exception" there.
  GuardedCall([run, caught] {
    try {
      (*run)();
    } catch (...) {
      *caught = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);
}

namespace fault_detail {

void RaiseFault(const TFault& fault) {
  if (fault.Code == EXCEPTION_ACCESS_VIOLATION)
    throw EAccessViolation(FaultMessage(fault), fault.Address, fault.Code);
  throw EExternalException(FaultMessage(fault), fault.Address, fault.Code);
}

}  // namespace fault_detail

#if defined(_MSC_VER) && !defined(__clang__)

namespace fault_detail {

namespace {

int Filter(const EXCEPTION_POINTERS* pointers, TFault& fault) {
  CaptureFault(*pointers->ExceptionRecord, *pointers->ContextRecord, fault);
  return EXCEPTION_EXECUTE_HANDLER;
}

bool RunFrame(void (*fn)(void*), void* context, TFault& fault) noexcept {
  __try {
    fn(context);
    return true;
  } __except (Filter(GetExceptionInformation(), fault)) {
    return false;
  }
}

}  // namespace

#else

// GCC has no __try: the guard frame is written out. Its unwind data names GuardHandler as
// its exception handler, and RBP is its frame register, so the establisher frame that the
// system hands the handler is RBP, and the handler finds the fault record where the frame
// put it: in its caller's home slot for the third argument, at RBP + 32. The handler
// unwinds to glint_GuardLanding with 1 in RAX; a normal return gives 0.
asm(R"(
    .text
    .p2align 4
    .globl glint_GuardFrame
    .def glint_GuardFrame; .scl 2; .type 32; .endef
    .seh_proc glint_GuardFrame
glint_GuardFrame:
    pushq %rbp
    .seh_pushreg %rbp
    movq %rsp, %rbp
    .seh_setframe %rbp, 0
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler glint_GuardHandler, @except
    movq %r8, 32(%rbp)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    xorl %eax, %eax
    nop
    .globl glint_GuardLanding
glint_GuardLanding:
    movq %rbp, %rsp
    popq %rbp
    retq
    .seh_endproc
)");

namespace {

// A C++ exception of GCC-built code runs the destructors of its frames during our unwind by
// stopping in each such frame and then resuming (_Unwind_Resume) towards the frame and
// address that its own handler search put into the exception. Here the handler is ours, so
// we put ourselves there, as libgcc's handler does for a catch of its own; left empty, the
// resumed unwind would run off the end of the stack and end the process.
void EndGccUnwindAt(EXCEPTION_RECORD& record, void* frame, void* target) {
  auto* exception = reinterpret_cast<TGccException*>(record.ExceptionInformation[0]);
  exception->Private[1] = reinterpret_cast<uintptr_t>(frame);
  exception->Private[2] = reinterpret_cast<uintptr_t>(target);
  exception->Private[3] = 0;
  record.NumberParameters = 4;
  for (int i = 1; i < 4; ++i) record.ExceptionInformation[i] = exception->Private[i];
}

}  // namespace

extern "C" {
int glint_GuardFrame(void (*fn)(void*), void* context, TFault* fault);
void glint_GuardLanding();

EXCEPTION_DISPOSITION glint_GuardHandler(EXCEPTION_RECORD* record, void* establisherFrame,
                                         CONTEXT* context, DISPATCHER_CONTEXT* dispatcher) {
  // Called only while the system searches for a handler: the unwind that follows passes
  // this frame without asking.
  if (record->ExceptionFlags & EXCEPTION_UNWIND) return ExceptionContinueSearch;
  TFault* fault = *reinterpret_cast<TFault**>(static_cast<char*>(establisherFrame) + 32);
  CaptureFault(*record, *context, *fault);
  if (record->ExceptionCode == kGccThrow && record->NumberParameters >= 1)
    EndGccUnwindAt(*record, establisherFrame, reinterpret_cast<void*>(&glint_GuardLanding));
  RtlUnwindEx(establisherFrame, reinterpret_cast<void*>(&glint_GuardLanding), record,
              reinterpret_cast<void*>(1), dispatcher->ContextRecord, dispatcher->HistoryTable);
  return ExceptionContinueSearch;  // RtlUnwindEx does not return
}
}

namespace fault_detail {

namespace {

bool RunFrame(void (*fn)(void*), void* context, TFault& fault) noexcept {
  return glint_GuardFrame(fn, context, &fault) == 0;
}

}  // namespace

#endif

namespace {

#if defined(_MSC_VER) && !defined(__clang__)
// MSVC's x64 code never uses the x87 unit (long double is double), and the compiler has no
// way to reach it: only MXCSR matters for our arithmetic there.
struct TX87State {};
TX87State SaveX87() noexcept { return {}; }
void RestoreX87(const TX87State&) noexcept {}
#else
// The whole x87 environment: the control word, and the status and tag words, so that a
// fault that left values or pending exceptions on the register stack leaves none for us.
struct TX87State {
  unsigned char Env[28];
};
TX87State SaveX87() noexcept {
  TX87State state;
  // fnstenv masks every x87 exception as it stores; fldenv puts the stored state back.
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(state.Env));
  return state;
}
void RestoreX87(const TX87State& state) noexcept { asm volatile("fldenv %0" : : "m"(state.Env)); }
#endif

// Once caught, the exception object of GCC-built code is ours to free, as a catch in another
// language frees it (_Unwind_DeleteException). Its cleanup is foreign code too; a fault in
// it changes nothing of what is reported.
void ReleaseGccException(const TFault& fault) {
  if (fault.Code != kGccThrow || fault.ParameterCount < 1) return;
  auto* exception = reinterpret_cast<TGccException*>(fault.Parameters[0]);
  if (!exception || !exception->ExceptionCleanup) return;
  TFault ignored;
  RunFrame(
      [](void* object) {
        auto* e = static_cast<TGccException*>(object);
        e->ExceptionCleanup(kForeignExceptionCaught, e);
      },
      exception, ignored);
}

}  // namespace

bool RunGuarded(void (*fn)(void*), void* context, TFault& fault) noexcept {
  // Foreign code may leave the floating-point control changed (some runtimes unmask
  // exceptions, which would then fault in our own arithmetic; Delphi's lowers the x87
  // precision), and a fault leaves it as it was at the fault: ours is put back either way.
  const unsigned int csr = _mm_getcsr();
  const TX87State x87 = SaveX87();
  const bool completed = RunFrame(fn, context, fault);
  // The overflow used up the guard page below the stack: without it, the next overflow on
  // this thread (the same plugin on the next file) would end the process with no exception
  // at all. Back at our frame, the stack has room to put one there again.
  if (!completed && fault.Code == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
  if (!completed) ReleaseGccException(fault);
  RestoreX87(x87);
  _mm_setcsr(csr);
  return completed;
}

}  // namespace fault_detail
}  // namespace glint
