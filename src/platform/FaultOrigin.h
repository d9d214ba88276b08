#pragma once
// Where a fault came from, read off the stack of the thread it happened on: the code
// addresses from the fault outwards, and the first of them outside the system's own
// libraries. An exception raised through the system (RaiseException: a C++ throw, a heap
// found corrupt, a fail-fast) is dispatched from inside those libraries; the code that
// raised it lies further out.
#include <windows.h>

#include <cstddef>

namespace glint {

// The module that holds the code address, or null; no reference is taken.
HMODULE ModuleOfAddress(const void* Address) noexcept;

// Whether the address lies in ntdll, kernelbase or kernel32, which raise on others' behalf.
bool InSystemModule(const void* Address) noexcept;

// Up to Max code addresses on the stack that Context describes, innermost first (Context's
// own first). Call on the thread that Context belongs to: the walk stays inside that
// thread's stack, so that a broken stack ends it rather than faulting.
size_t StackAddresses(const CONTEXT& Context, void** Addresses, size_t Max) noexcept;

// Where the fault happened, or for an exception raised through the system, the first
// address further out that lies outside the system's libraries: the raiser's.
void* RaiserAddress(const EXCEPTION_RECORD& Record, const CONTEXT& Context) noexcept;

}  // namespace glint
