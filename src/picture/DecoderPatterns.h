#pragma once
// The byte patterns that WIC's decoders are registered with, as WIC picks a decoder for a
// stream by them: read once per process, so that whether any decoder takes a file is told
// from a few of its bytes in memory, without walking WIC's registry of decoders again or
// making a decoder, for every file that the user walks past.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glint {

struct TBytePattern {
  // From the start, or with EndOfStream from the end (the pattern starts Position bytes
  // before the end).
  uint64_t Position = 0;
  std::vector<uint8_t> Pattern;
  std::vector<uint8_t> Mask;  // as long as Pattern
  bool EndOfStream = false;
  // The decoder's CLSID, as text.
  std::wstring Decoder;
};

class TDecoderPatterns {
 public:
  // Unknown: every file may be a picture.
  TDecoderPatterns() = default;
  explicit TDecoderPatterns(std::vector<TBytePattern> patterns)
      : FPatterns(std::move(patterns)), FKnown(true) {}

  // Every decoder's patterns; unknown when WIC cannot list them.
  static TDecoderPatterns Read(IWICImagingFactory* factory);
  // The process's, read on the first call through the factory that makeFactory gives (on a
  // thread that has initialised COM); read again on a later call while unknown.
  static TDecoderPatterns Shared(const std::function<IWICImagingFactory*()>& makeFactory);

  bool Known() const { return FKnown; }
  // Up to count bytes of the file at position at; how many there were.
  using TReadAt = std::function<size_t(uint64_t at, void* buffer, size_t count)>;
  // Whether some decoder's pattern matches the file of size bytes; true while unknown.
  bool Claims(uint64_t size, const TReadAt& readAt) const;
  // The CLSID of the first decoder whose pattern matches, the one WIC picks; empty while
  // unknown; nothing when no decoder takes the file.
  std::optional<std::wstring> Claimant(uint64_t size, const TReadAt& readAt) const;

 private:
  const TBytePattern* Match(uint64_t size, const TReadAt& readAt) const;

  std::vector<TBytePattern> FPatterns;
  bool FKnown = false;
};

}  // namespace glint
