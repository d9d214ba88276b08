#pragma once
// Which lexer colours a file, by its name and extension, else by its first line; and which
// of the lexer's styles are comments, strings, keywords and the rest.
#include <string>
#include <string_view>
#include <vector>

namespace glint {

enum class TTokenKind { tkComment, tkString, tkNumber, tkKeyword, tkKeyword2, tkPreprocessor,
                        tkOperator, tkTag, tkAttribute, tkAdded, tkDeleted, tkHeading, tkError };

struct TStyleKind {
  int Style;
  TTokenKind Kind;
};

struct THighlight {
  const char* Lexer = nullptr;  // Lexilla's name; null: plain text
  const wchar_t* Language = L"plain text";
  const char* Keywords = nullptr;   // word list 0
  const char* Keywords2 = nullptr;  // word list 1
  std::vector<TStyleKind> Styles;
};

// FileName: the file's name (with or without its folder). FirstLine: the start of its text
// in UTF-8, for "#!" lines, "<?xml" and "<!DOCTYPE html".
THighlight HighlightFor(const std::wstring& FileName, std::string_view FirstLine);

// Files with this extension ("" for none) show as plain text from now on: their lexer took
// Glintbox down once, and the watcher brought it back without it.
void SkipColoursFor(const std::wstring& Extension);

}  // namespace glint
