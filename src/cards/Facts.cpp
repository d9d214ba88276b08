/*
 * Gathers facts as named sections of rows, looks values up, flattens the whole to plain text and
 * formats numbers for the readers. Rows enter through Add, which finds or makes their section;
 * Value and Text then walk the sections in the order they were first added.
 */
#include "cards/Facts.h"

namespace glint {

TFactsSection& TFacts::Section(const std::wstring& name) {
  for (TFactsSection& section : Sections)
    if (section.Name == name) return section;
  // Adding a section may move the others, so a reference returned earlier is good only until the
  // next new name.
  Sections.push_back({name, {}});
  return Sections.back();
}

void TFacts::Add(const std::wstring& section, const std::wstring& name, const std::wstring& value) {
  // The value is tested first, so an empty one does not leave an empty section behind.
  if (!value.empty()) Section(section).Rows.push_back({name, value});
}

std::wstring TFacts::Value(const std::wstring& name) const {
  for (const TFactsSection& section : Sections)
    for (const TFactsRow& row : section.Rows)
      if (row.Name == name) return row.Value;
  return {};
}

std::wstring TFacts::Text(const std::wstring& title) const {
  std::wstring text = title + L"\r\n";
  if (!Kind.empty()) text += Kind + L"\r\n";
  for (const std::wstring& problem : Problems) text += problem + L"\r\n";
  for (const TFactsSection& section : Sections) {
    text += L"\r\n";
    if (!section.Name.empty()) text += section.Name + L"\r\n";
    for (const TFactsRow& row : section.Rows)
      text += (row.Name.empty() ? row.Value : row.Name + L": " + row.Value) + L"\r\n";
  }
  return text;
}

std::wstring PlainCount(uint64_t value) {
  std::wstring digits = std::to_wstring(value);
  // Works from the right: "1234567" gets a comma at 4, then at 1, giving "1,234,567"; "999" starts
  // at 0 and gets none.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<size_t>(at), 1, L',');
  return digits;
}

std::wstring HexText(uint64_t value, int digits) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text(static_cast<size_t>(digits), L'0');
  // Fills from the lowest four bits leftwards; higher digits that do not fit are dropped.
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<size_t>(i)] = kDigits[value & 15];
  return L"0x" + text;
}

}  // namespace glint
