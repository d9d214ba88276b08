#pragma once
// What a card tells of a file, as rows of name and value in sections under a title: the
// readers of programs, fonts and media fill it; the facts view paints it, Image Info lists
// it and copy takes its text. Portable, so that the readers build natively for the fuzzer.
#include <cstdint>
#include <string>
#include <vector>

namespace glint {

struct TFactsRow {
  std::wstring Name;
  std::wstring Value;
};

struct TFactsSection {
  std::wstring Name;  // empty: the rows under the title
  std::vector<TFactsRow> Rows;
};

struct TFacts {
  // What the file is, in a few words: "Program (x64, GUI)", "TrueType font".
  std::wstring Kind;
  // What could not be read, and why; the rows hold what could.
  std::vector<std::wstring> Problems;
  std::vector<TFactsSection> Sections;

  // The section of that name, added at the end when there is none yet.
  TFactsSection& Section(const std::wstring& Name);
  // A row in the section; nothing for an empty value.
  void Add(const std::wstring& Section, const std::wstring& Name, const std::wstring& Value);
  // The value of the first row of that name in any section, or empty.
  std::wstring Value(const std::wstring& Name) const;
  // The card as plain text, one row a line, "Name: value", sections under their names.
  std::wstring Text(const std::wstring& Title) const;
};

// "1,234" without the locale: the readers are portable.
std::wstring PlainCount(uint64_t Value);
// Digits in hexadecimal with a prefix: "0x8664".
std::wstring HexText(uint64_t Value, int Digits);

}  // namespace glint
