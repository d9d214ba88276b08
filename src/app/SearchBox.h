#pragma once
// The small search box for Lister plugins that bring no search dialog of their own.
#include <windows.h>

#include <optional>
#include <string>

namespace glint {

inline constexpr wchar_t SSearchBoxCaption[] = L"Find";

// Control ids of the box, for tests that fill it in.
enum TSearchBoxId : int {
  idSearchText = 100,
  idSearchMatchCase = 101,
  idSearchWholeWords = 102,
  idSearchBackwards = 103,
};

struct TSearchRequest {
  std::wstring Text;
  bool MatchCase = false;
  bool WholeWords = false;
  bool Backwards = false;
};

// Asks for the text to find, modal to Owner, filled in with the last request; nothing when
// the user cancels. Raises EOSError when the box cannot be made.
std::optional<TSearchRequest> ShowSearchBox(HWND Owner, const TSearchRequest& Last);

}  // namespace glint
