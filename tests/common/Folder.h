#pragma once
// Scratch folders of the test programs.
#include <string>

namespace glint::testing {

// Removes folder ("\" at the end) with everything in it; what cannot go stays, silently.
void RemoveFolder(const std::wstring& folder);

}  // namespace glint::testing
