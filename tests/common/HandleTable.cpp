/*
 * Lists the handles of one process by fetching the system-wide handle table into a growing buffer
 * and filtering it by process id.
 */
#include "common/HandleTable.h"

#include <algorithm>
#include <cstddef>

namespace glint::testing {
namespace {

// NtQuerySystemInformation's SystemExtendedHandleInformation, as the system defines it.
constexpr ULONG kSystemExtendedHandleInformation = 64;
// Negative as a LONG, so the loop must test for it before the general check for a status below
// zero.
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
struct TSystemHandleEntry {
  PVOID Object;
  ULONG_PTR UniqueProcessId;
  ULONG_PTR HandleValue;
  ULONG GrantedAccess;
  USHORT CreatorBackTraceIndex;
  USHORT ObjectTypeIndex;
  ULONG HandleAttributes;
  ULONG Reserved;
};
struct TSystemHandleTable {
  ULONG_PTR NumberOfHandles;
  ULONG_PTR Reserved;
  // Declared with one entry, but the array runs on in the buffer for NumberOfHandles entries.
  TSystemHandleEntry Handles[1];
};
using TNtQuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

}  // namespace

std::optional<std::vector<HANDLE>> HandlesOfProcess(DWORD pid) {
  static const auto query = reinterpret_cast<TNtQuerySystemInformation>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return std::nullopt;
  std::vector<std::byte> buffer(1 << 20);
  for (;;) {
    ULONG needed = 0;
    const LONG status = query(kSystemExtendedHandleInformation, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch && buffer.size() < (256u << 20)) {
      // The table can grow between two calls, hence the 4096 spare bytes. Doubling goes from 1 MB
      // to 2, 4 and so on; a mismatch at 256 MB or more ends as a failure.
      buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status < 0) return std::nullopt;
    break;
  }
  const auto* table = reinterpret_cast<const TSystemHandleTable*>(buffer.data());
  std::vector<HANDLE> handles;
  for (ULONG_PTR i = 0; i < table->NumberOfHandles; ++i)
    if (table->Handles[i].UniqueProcessId == pid)
      handles.push_back(reinterpret_cast<HANDLE>(table->Handles[i].HandleValue));
  return handles;
}

}  // namespace glint::testing
