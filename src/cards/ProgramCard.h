#pragma once
// The card of a program or a library: our own reader's facts, and the signer's name that the
// system's crypto API reads from the embedded signature.
#include <atomic>
#include <string>

#include "cards/ByteSource.h"

namespace glint {

struct TFactsCard;

bool ClaimsProgram(const uint8_t* Head, size_t Size, uint64_t FileSize);
void ReadProgramCard(IByteSource& File, const std::wstring& FileName, TFactsCard& Card,
                     const std::atomic<bool>& Cancel);

}  // namespace glint
