#pragma once
// The facts card of an audio or video file: its container, streams, tags and chapters as rows,
// and the cover it embeds drawn beside them. MediaInfoLib reads on a thread of its own, under
// the fault guard and the watcher's mark; a read that shows no progress for kWriteOffMs is
// written off (the card says so and the file closes), as a hung picture decode is.
#include <atomic>
#include <cstdint>
#include <string>

#include "cards/ByteSource.h"
#include "cards/Facts.h"
#include "media/MediaFacts.h"

namespace glint {

struct TFactsCard;

// The name the watcher and the card's problems give the reader.
inline constexpr const wchar_t* kMediaFactsName = L"media facts";
// A read that shows no progress for this long is taken for hung.
inline constexpr uint64_t kMediaWriteOffMs = 3000;

// Whether the file's first bytes are audio or video (its signature, never its name).
bool ClaimsMedia(const uint8_t* Head, size_t Size, uint64_t FileSize);
// Fills Card from File; what cannot be read goes into its problems.
void ReadMediaCard(IByteSource& File, const std::wstring& FileName, TFactsCard& Card,
                   const std::atomic<bool>& Cancel);

// The rows of Facts, as the card and Image Info list them.
void FillMediaFacts(const TMediaFacts& Media, TFacts& Facts);

}  // namespace glint
