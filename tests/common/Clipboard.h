#pragma once
// The clipboard's text as another program sees it, for tests of copying.
#include <string>

namespace glint::testing {

// The Unicode text on the clipboard; empty when there is none or the clipboard is busy.
std::wstring ClipboardText();
void ClearClipboard();

}  // namespace glint::testing
