#pragma once
// The clipboard, for text.
#include <windows.h>

#include <string>

namespace glint {

// Puts the text on the clipboard as Unicode text; raises EOSError when the clipboard cannot
// be had (another program holding it open).
void SetClipboardText(HWND Owner, const std::wstring& Text);

}  // namespace glint
