#pragma once
// Shortcuts: a virtual key in the low byte with modifier bits above it, as actions store
// them (F5 is 116, Ctrl+Shift+Z is 24666).
#include <windows.h>

#include <cstdint>
#include <string>

namespace glint {

using TShortCut = uint16_t;

inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// The shortcut of a key that has just gone down, with the modifiers held at that moment.
TShortCut ShortCutOfKeyDown(WPARAM key);
// "Ctrl+Shift+S", "F5", "Ctrl+L": modifiers joined by "+" before one key; scNone when the
// text names no key.
TShortCut TextToShortCut(const std::wstring& text);
std::wstring ShortCutToText(TShortCut shortCut);

}  // namespace glint
