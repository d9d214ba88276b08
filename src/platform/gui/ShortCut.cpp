/*
 * Converts shortcuts between their packed 16-bit form and text, and packs one from a key press and
 * the modifiers held. Two tables serve both directions: one pairs virtual keys with names, the
 * other modifier bits with prefixes. Reading strips the prefixes and looks up the rest as a key;
 * writing looks up the key and puts the prefixes before it. Nothing is kept between calls.
 */
#include "platform/gui/ShortCut.h"

#include <cwchar>
#include <cwctype>

namespace glint {
namespace {

struct TKeyName {
  WORD Key;
  const wchar_t* Name;
};

constexpr TKeyName kKeyNames[] = {
    {VK_BACK, L"BkSp"},   {VK_TAB, L"Tab"},    {VK_RETURN, L"Enter"}, {VK_ESCAPE, L"Esc"},
    {VK_SPACE, L"Space"}, {VK_PRIOR, L"PgUp"}, {VK_NEXT, L"PgDn"},    {VK_END, L"End"},
    {VK_HOME, L"Home"},   {VK_LEFT, L"Left"},  {VK_UP, L"Up"},        {VK_RIGHT, L"Right"},
    {VK_DOWN, L"Down"},   {VK_INSERT, L"Ins"}, {VK_DELETE, L"Del"},
};

struct TModifierName {
  TShortCut Bit;
  const wchar_t* Name;
};

constexpr TModifierName kModifiers[] = {{scShift, L"Shift+"}, {scCtrl, L"Ctrl+"}, {scAlt, L"Alt+"}};

// The caller keeps at within text.size(): beyond it the unsigned subtraction would wrap round and
// the loop would read past the end.
bool StartsWithNoCase(const std::wstring& text, size_t at, const std::wstring& prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::towupper(text[at + i]) != std::towupper(prefix[i])) return false;
  return true;
}

bool SameTextNoCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && StartsWithNoCase(a, 0, b);
}

WORD KeyOfName(const std::wstring& name) {
  if (name.size() == 1) {
    const wchar_t c = static_cast<wchar_t>(std::towupper(name[0]));
    if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return c;
    return 0;
  }
  // A lone F was taken as a letter above. F5 gives 112 + 5 - 1 = 116; giving up beyond 24 also
  // keeps a long run of digits from overflowing n.
  if (name.size() >= 2 && std::towupper(name[0]) == L'F') {
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (!std::iswdigit(name[i])) return 0;
      n = n * 10 + (name[i] - L'0');
      if (n > 24) return 0;
    }
    if (n >= 1) return static_cast<WORD>(VK_F1 + n - 1);
  }
  for (const TKeyName& k : kKeyNames)
    if (SameTextNoCase(name, k.Name)) return k.Key;
  return 0;
}

std::wstring NameOfKey(WORD key) {
  if ((key >= L'A' && key <= L'Z') || (key >= L'0' && key <= L'9'))
    return std::wstring(1, static_cast<wchar_t>(key));
  if (key >= VK_F1 && key <= VK_F24) return L"F" + std::to_wstring(key - VK_F1 + 1);
  for (const TKeyName& k : kKeyNames)
    if (k.Key == key) return k.Name;
  return {};
}

}  // namespace

TShortCut ShortCutOfKeyDown(WPARAM key) {
  TShortCut sc = static_cast<TShortCut>(key & 0xFF);
  if (GetKeyState(VK_SHIFT) < 0) sc |= scShift;
  if (GetKeyState(VK_CONTROL) < 0) sc |= scCtrl;
  if (GetKeyState(VK_MENU) < 0) sc |= scAlt;
  return sc;
}

TShortCut TextToShortCut(const std::wstring& text) {
  TShortCut modifiers = 0;
  size_t at = 0;
  // Passes repeat until one finds no prefix, so the modifiers may come in any order: Ctrl+Shift+S
  // loses Ctrl+ in the first pass and Shift+ in the second, which leaves S.
  for (bool found = true; found;) {
    found = false;
    for (const TModifierName& m : kModifiers) {
      if (StartsWithNoCase(text, at, m.Name)) {
        modifiers |= m.Bit;
        at += std::wcslen(m.Name);
        found = true;
      }
    }
  }
  const WORD key = KeyOfName(text.substr(at));
  return key ? static_cast<TShortCut>(modifiers | key) : scNone;
}

std::wstring ShortCutToText(TShortCut shortCut) {
  const std::wstring key = NameOfKey(shortCut & 0xFF);
  // Modifiers alone, or with a key that has no name here, give an empty text.
  if (key.empty()) return {};
  std::wstring text;
  // The order that menus show: Shift, Ctrl, Alt.
  for (const TModifierName& m : kModifiers)
    if (shortCut & m.Bit) text += m.Name;
  return text + key;
}

}  // namespace glint
