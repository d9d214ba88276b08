#pragma once
// The picture formats that our own decoders take where WIC declines, told by their bytes
// (never by the file's name): WebP by libwebp; PSD and PSB, TGA, Radiance HDR and binary PNM
// by stb_image. A camera RAW is told by walking its structure (RawPreview.h). Portable.
#include <cstddef>
#include <cstdint>

namespace glint {

enum class TOwnFormat { ofNone, ofWebp, ofPsd, ofTga, ofHdr, ofPnm };

// Bytes of the start, and of the end, that tell the format.
inline constexpr size_t kOwnFormatHeadBytes = 32;
inline constexpr size_t kOwnFormatTailBytes = 26;

// head: the file's first bytes (up to kOwnFormatHeadBytes), tail: its last ones (up to
// kOwnFormatTailBytes), fileSize: its size. A TGA has no signature at its start: it is taken
// when it ends with the TGA 2 footer, or when its header is one that stb_image reads and the
// file is long enough for the pixels that the header claims.
TOwnFormat OwnFormatOf(const uint8_t* head, size_t headSize, const uint8_t* tail, size_t tailSize,
                       uint64_t fileSize);

}  // namespace glint
