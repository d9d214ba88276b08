#pragma once
// The card of a font: our own reader's facts, and the font drawn by itself, loaded for this
// process only (never installed) for as long as the card lives.
#include <atomic>
#include <string>

#include "cards/ByteSource.h"

namespace glint {

struct TFactsCard;

bool ClaimsFont(const uint8_t* Head, size_t Size, uint64_t FileSize);
void ReadFontCard(IByteSource& File, const std::wstring& FileName, TFactsCard& Card,
                  const std::atomic<bool>& Cancel);

}  // namespace glint
