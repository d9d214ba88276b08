#pragma once
// Our own reader of a font file's facts: TrueType and OpenType (.ttf, .otf), collections
// (.ttc), WOFF (unpacked with zlib) and Windows raster fonts (.fon). Every count, offset
// and length is bounded by the file: a cut or hostile font ends in the facts that could be
// read and a problem that says what could not.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cards/ByteSource.h"
#include "cards/Facts.h"

namespace glint {

// A script that a font may cover, with a line of it to draw.
struct TFontScript {
  const wchar_t* Name;
  const wchar_t* Sample;
};

struct TFontFace {
  std::wstring Family;  // as GDI knows it (name 1, or a raster font's face name)
  std::wstring Style;
  std::wstring FullName;
  uint16_t Weight = 400;
  bool Italic = false;
};

struct TFontFacts {
  TFacts Facts;
  std::vector<TFontFace> Faces;
  // The scripts of the first face beyond Latin that its character map covers whole.
  std::vector<TFontScript> Scripts;
  // The font as the system takes it: the file's bytes, or a WOFF unpacked; empty when it
  // could not be had (too large, cut short, a format the system does not load).
  std::vector<uint8_t> Loadable;
  // Why there is nothing to load, for the card.
  std::wstring NotLoadable;
};

bool IsFont(const uint8_t* Head, size_t Size);
// The scripts that a sample line is drawn for, Latin first.
const std::vector<TFontScript>& FontScripts();
inline constexpr wchar_t kFontSample[] = L"The quick brown fox jumps over the lazy dog 0123456789";
// Larger fonts are described but not loaded to be drawn.
inline constexpr uint64_t kMaxLoadableFont = 64u << 20;

TFontFacts ReadFont(IByteSource& File, const std::atomic<bool>* Cancel = nullptr);

}  // namespace glint
