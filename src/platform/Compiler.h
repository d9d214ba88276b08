#pragma once
// The few places where MSVC and GCC/Clang spell things differently.

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define GB_NOINLINE __declspec(noinline)
#define GB_RETURN_ADDRESS() _ReturnAddress()
#else
#define GB_NOINLINE __attribute__((noinline))
#define GB_RETURN_ADDRESS() __builtin_return_address(0)
#endif
