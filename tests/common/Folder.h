#pragma once
// Scratch folders of the test programs.
#include <string>

namespace glint::testing {

// Removes folder ("\" at the end) with everything in it; what cannot go stays, silently.
void RemoveFolder(const std::wstring& folder);

// Makes base ("\" at the end; its parent must exist) and folders inside it, one in the other, until
// the innermost one's path is longer than minLength characters; that path, "\" at the end, or empty
// on failure.
std::wstring MakeDeepFolder(const std::wstring& base, size_t minLength);

}  // namespace glint::testing
