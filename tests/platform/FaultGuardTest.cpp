// The guard around foreign code: each kind of fault becomes our exception with its text,
// exceptions that the code handles itself never reach the guard, and the process goes on.
#include <windows.h>
#include <psapi.h>
#include <xmmintrin.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/FaultGuard.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "platform/Thread.h"

namespace glint {
namespace {

// Stand-ins for foreign code. Kept out of line, so that each fault happens inside a frame
// of its own as it would in a plugin.
volatile int* volatile gNull = nullptr;
volatile int gZero = 0;

__attribute__((noinline)) void ReadNull() { (void)*gNull; }
__attribute__((noinline)) void WriteNull() { *gNull = 1; }
__attribute__((noinline)) int DivideByZero() { return 7 / gZero; }
__attribute__((noinline)) void IllegalInstruction() { __builtin_trap(); }
__attribute__((noinline)) void RaiseSoftware() { RaiseException(0xE0424242, 0, 0, nullptr); }
__attribute__((noinline)) int Returns42() { return 42; }

// A C++ exception of GCC-built code that passes frames with destructors on its way out.
int gCleanups = 0;
int gThrownAlive = 0;
struct TCleanup {
  ~TCleanup() { ++gCleanups; }
};
struct TThrown {
  TThrown() { ++gThrownAlive; }
  TThrown(const TThrown&) { ++gThrownAlive; }
  ~TThrown() { --gThrownAlive; }
};
__attribute__((noinline)) void ThrowInner() {
  TCleanup cleanup;
  throw TThrown();
}
__attribute__((noinline)) int ThrowThroughCleanups() {
  TCleanup cleanup;
  ThrowInner();
  return 0;
}

// Raises and handles its own exception, as runtimes do inside plugins all the time.
__attribute__((noinline)) int HandlesItsOwn() {
  try {
    throw std::runtime_error("inside");
  } catch (const std::exception&) {
    return 5;
  }
}

std::string Narrow(const std::wstring& text) { return Utf16ToUtf8(text); }

TEST(FaultGuard, EachFaultBecomesOurExceptionWithItsText) {
  struct TCase {
    const char* Name;
    void (*Run)();
    const wchar_t* ClassName;
    uint32_t Code;
    const wchar_t* Start;
    const wchar_t* End;
  };
  const TCase cases[] = {
      {"read", [] { GuardedCall([] { ReadNull(); }); }, L"EAccessViolation", 0xC0000005,
       L"Access violation at address ", L". Read of address 0000000000000000"},
      {"write", [] { GuardedCall([] { WriteNull(); }); }, L"EAccessViolation", 0xC0000005,
       L"Access violation at address ", L". Write of address 0000000000000000"},
      {"divide", [] { GuardedCall([] { return DivideByZero(); }); }, L"EExternalException",
       0xC0000094, L"Integer division by zero at address ", L"'"},
      {"illegal", [] { GuardedCall([] { IllegalInstruction(); }); }, L"EExternalException",
       0xC000001D, L"Illegal instruction at address ", L"'"},
      {"software", [] { GuardedCall([] { RaiseSoftware(); }); }, L"EExternalException", 0xE0424242,
       L"External exception E0424242 at address ", L"'"},
      {"C++", [] { GuardedCall([] { return ThrowThroughCleanups(); }); }, L"EExternalException",
       0x20474343, L"External exception 20474343 at address ", L"'"},
  };
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::wstring module = L" in module '" + std::wstring(wcsrchr(exe, L'\\') + 1) + L"'";
  for (const TCase& c : cases) {
    try {
      c.Run();
      ADD_FAILURE() << c.Name << ": no exception";
    } catch (const EExternal& e) {
      EXPECT_EQ(e.ClassName(), c.ClassName) << c.Name;
      EXPECT_EQ(e.ExceptionCode(), c.Code) << c.Name;
      const std::wstring& text = e.Message();
      EXPECT_EQ(text.rfind(c.Start, 0), 0u) << c.Name << ": " << Narrow(text);
      EXPECT_EQ(text.substr(text.size() - wcslen(c.End)), c.End) << c.Name << ": " << Narrow(text);
      // The module is the one whose code faulted (or raised): this test program.
      EXPECT_NE(text.find(module), std::wstring::npos) << c.Name << ": " << Narrow(text);
      EXPECT_NE(
          ExceptionDescription(e).find(L" in module " + module.substr(12, module.size() - 13)),
          std::wstring::npos)
          << c.Name;
    }
  }
}

// Each frame keeps a buffer alive across the call, so that the compiler can neither drop the
// recursion nor turn it into a loop.
volatile int gDeeper = 1;
__attribute__((noinline)) int Recurse(volatile char* previous) {
  volatile char frame[4096];
  frame[0] = previous ? static_cast<char>(previous[0] + 1) : 0;
  if (!gDeeper) return frame[0];
  return Recurse(frame) + frame[1];
}

// An overflow uses up the guard page below the stack. The guard that stops it puts one back,
// so that the next overflow on the same thread (the same plugin on the next file) is stopped
// too, rather than ending the thread or the process with no exception at all. A thread of
// ours (a codec's, a card's) keeps stack for handling it from its start.
TEST(FaultGuard, AStackOverflowIsStoppedAgainAndAgainOnTheSameThread) {
  struct TRun {
    int Stopped = 0;
    ULONG Kept = 0;
    TKernelHandle Done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };
  const auto run = std::make_shared<TRun>();
  StartThread([run] {
    SetThreadStackGuarantee(&run->Kept);
    for (int i = 0; i < 3; ++i) {
      try {
        GuardedCall([] { return Recurse(nullptr); });
      } catch (const EExternal& e) {
        if (e.ExceptionCode() == EXCEPTION_STACK_OVERFLOW) ++run->Stopped;
      }
    }
    SetEvent(run->Done.Get());
  });
  ASSERT_EQ(WaitForSingleObject(run->Done.Get(), 60000), WAIT_OBJECT_0);
  EXPECT_EQ(run->Stopped, 3);
  EXPECT_GE(run->Kept, kStackKeptForFaults) << "stack kept for the handling of an overflow";
}

TEST(FaultGuard, ResultsPassAndOwnExceptionsStayInside) {
  EXPECT_EQ(GuardedCall([] { return Returns42(); }), 42);
  EXPECT_EQ(GuardedCall([] { return HandlesItsOwn(); }), 5);
  // A guard inside a guard: the inner one stops the fault, the outer one sees nothing.
  int inner = 0;
  GuardedCall([&inner] {
    try {
      GuardedCall([] { ReadNull(); });
    } catch (const EAccessViolation&) {
      inner = 1;
    }
  });
  EXPECT_EQ(inner, 1);
}

// Its destructors run on the way to the guard, and the thrown object is freed once caught.
TEST(FaultGuard, ACxxExceptionRunsItsDestructorsAndIsFreed) {
  gCleanups = 0;
  for (int i = 0; i < 3; ++i)
    EXPECT_THROW(GuardedCall([] { return ThrowThroughCleanups(); }), EExternalException);
  EXPECT_EQ(gCleanups, 6);
  EXPECT_EQ(gThrownAlive, 0);
  EXPECT_EQ(GuardedCall([] { return Returns42(); }), 42);
}

TEST(FaultGuard, FloatingPointControlIsPutBack) {
  const unsigned int ours = _mm_getcsr();
  // Foreign code that unmasks division by zero and leaves it so, and one that faults after.
  GuardedCall([] { _mm_setcsr(_mm_getcsr() & ~_MM_MASK_DIV_ZERO); });
  EXPECT_EQ(_mm_getcsr(), ours);
  EXPECT_THROW(GuardedCall([] {
                 _mm_setcsr(_mm_getcsr() & ~_MM_MASK_DIV_ZERO);
                 ReadNull();
               }),
               EAccessViolation);
  EXPECT_EQ(_mm_getcsr(), ours);

  // The x87 unit as a Delphi runtime sets it: 53-bit precision, division by zero unmasked.
  auto controlWord = [] {
    unsigned short cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
  };
  const unsigned short oursX87 = controlWord();
  auto delphi = [] {
    const unsigned short cw = 0x1272;
    asm volatile("fldcw %0" : : "m"(cw));
  };
  GuardedCall(delphi);
  EXPECT_EQ(controlWord(), oursX87);
  EXPECT_THROW(GuardedCall([&] {
                 delphi();
                 ReadNull();
               }),
               EAccessViolation);
  EXPECT_EQ(controlWord(), oursX87);
  // Our long double arithmetic keeps its 64-bit precision.
  volatile long double tiny = 1.0L / (1ULL << 60);
  volatile long double sum = 1.0L;
  sum = sum + tiny;
  EXPECT_NE(sum, 1.0L) << "precision cut to 53 bits";
}

// Code of ours under the guard: its C++ exceptions come out as they were thrown, a fault in
// it comes out as ours, and the frames on the way are left behind without harm (their
// destructors do not run: GCC's unwinder leaves a fault's unwind to the system).
TEST(FaultGuard, AProtectedCallPassesOurExceptionsAndCatchesFaults) {
  try {
    ProtectedCall([] { throw Exception(L"ours"); });
    ADD_FAILURE() << "nothing raised";
  } catch (const EExternal&) {
    ADD_FAILURE() << "our exception became a fault";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"ours");
  }
  gCleanups = 0;
  for (int i = 0; i < 3; ++i)
    EXPECT_THROW(ProtectedCall([] {
                   TCleanup cleanup;
                   std::wstring text(100, L'x');
                   WriteNull();
                 }),
                 EAccessViolation);
  EXPECT_NO_THROW(ProtectedCall([] { EXPECT_EQ(Returns42(), 42); }));
}

TEST(FaultGuard, AThousandFaultsLeaveNothingBehind) {
  auto memory = [] {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    return counters.WorkingSetSize;
  };
  for (int i = 0; i < 50; ++i) EXPECT_THROW(GuardedCall([] { WriteNull(); }), EAccessViolation);
  const SIZE_T before = memory();
  for (int i = 0; i < 1000; ++i) {
    EXPECT_THROW(GuardedCall([] { WriteNull(); }), EAccessViolation);
    EXPECT_THROW(GuardedCall([] { RaiseSoftware(); }), EExternalException);
  }
  const SIZE_T after = memory();
  EXPECT_LT(after, before + 512 * 1024) << "working set grew from " << before << " to " << after;
  EXPECT_EQ(GuardedCall([] { return Returns42(); }), 42);
}

}  // namespace
}  // namespace glint
