#pragma once
// The kernel handles that a process holds, read from the system's handle table: Windows
// and Wine fill it, where GetProcessHandleCount reads 0 under Wine.
#include <windows.h>

#include <optional>
#include <vector>

namespace glint::testing {

// The handle values of process pid; nothing when the table cannot be read.
std::optional<std::vector<HANDLE>> HandlesOfProcess(DWORD pid);

}  // namespace glint::testing
