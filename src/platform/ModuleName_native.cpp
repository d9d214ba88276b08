#include "platform/Exceptions.h"

namespace glint {

// The native build only decodes pamphlets; it has no modules to name.
std::wstring ModuleFileNameOfAddress(const void*) { return {}; }

}  // namespace glint
