/*
 * Tells from a file's bytes which registered WIC decoder claims it. Shared keeps one list for the
 * process behind a mutex and fills it through Read, which walks the decoders and copies their
 * patterns with AddPatterns. Claims and Claimant both rest on Match, which tries the patterns in
 * the order the enumerator gave them and stops at the first hit.
 */
#include "picture/DecoderPatterns.h"

#include <wrl/client.h>

#include <algorithm>
#include <mutex>

#include "platform/Guid.h"

namespace glint {

using Microsoft::WRL::ComPtr;

namespace {

// Patterns of one decoder as its info gives them: the structures, then the bytes they point at.
void AddPatterns(IWICBitmapDecoderInfo* info, std::vector<TBytePattern>& into) {
  CLSID id{};
  const std::wstring decoder = SUCCEEDED(info->GetCLSID(&id)) ? GUIDToString(id) : std::wstring();
  UINT count = 0, bytes = 0;
  // The first call has no buffer and only asks how many patterns there are and how many bytes they
  // take; the second fills the buffer.
  if (FAILED(info->GetPatterns(0, nullptr, &count, &bytes)) || count == 0 || bytes == 0) return;
  // Made of uint64_t so that the structures at its front are aligned for their 64-bit Position.
  // The size is rounded up: 50 bytes take 7 elements, which is 56 bytes.
  std::vector<uint64_t> buffer((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  auto* patterns = reinterpret_cast<WICBitmapPattern*>(buffer.data());
  if (FAILED(info->GetPatterns(bytes, patterns, &count, &bytes))) return;
  for (UINT i = 0; i < count; ++i) {
    const WICBitmapPattern& p = patterns[i];
    if (p.Length == 0 || !p.Pattern || !p.Mask) continue;
    TBytePattern pattern;
    pattern.Position = p.Position.QuadPart;
    // The structure's pointers lead into buffer, which is gone when this call ends, so the bytes
    // are copied out.
    pattern.Pattern.assign(p.Pattern, p.Pattern + p.Length);
    pattern.Mask.assign(p.Mask, p.Mask + p.Length);
    pattern.EndOfStream = p.EndOfStream != FALSE;
    pattern.Decoder = decoder;
    into.push_back(std::move(pattern));
  }
}

bool Matches(const TBytePattern& p, const uint8_t* bytes) {
  // Both sides are masked, so a bit that is 0 in the mask does not count: under mask F0, 4A
  // matches 47. The caller must supply as many bytes as the pattern has.
  for (size_t i = 0; i < p.Pattern.size(); ++i)
    if ((bytes[i] & p.Mask[i]) != (p.Pattern[i] & p.Mask[i])) return false;
  return true;
}

}  // namespace

TDecoderPatterns TDecoderPatterns::Read(IWICImagingFactory* factory) {
  ComPtr<IEnumUnknown> decoders;
  if (!factory || FAILED(factory->CreateComponentEnumerator(
                      WICDecoder, WICComponentEnumerateDefault, &decoders)))
    return {};
  std::vector<TBytePattern> patterns;
  for (;;) {
    ComPtr<IUnknown> item;
    ULONG fetched = 0;
    if (decoders->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
    ComPtr<IWICBitmapDecoderInfo> info;
    if (SUCCEEDED(item.As(&info))) AddPatterns(info.Get(), patterns);
  }
  return TDecoderPatterns(std::move(patterns));
}

namespace {

// When WIC's category of decoders last changed: installing or removing a codec adds or takes
// a key there. Zero when it cannot be read.
uint64_t DecodersChanged() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance",
                    0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return 0;
  FILETIME written{};
  const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, &written);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 0;
  return (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

}  // namespace

// Read again when a codec was installed or removed while Glintbox runs, which one look at a
// registry key tells.
TDecoderPatterns TDecoderPatterns::Shared(const std::function<IWICImagingFactory*()>& makeFactory) {
  static std::mutex lock;
  static TDecoderPatterns patterns;
  static uint64_t readAt = 0;
  std::lock_guard<std::mutex> guard(lock);
  // Taken before the patterns are read: a codec installed during the reading then leaves a later
  // time in the registry, and the next call reads again.
  const uint64_t changed = DecodersChanged();
  if (!patterns.Known() || changed != readAt) {
    patterns = Read(makeFactory());
    readAt = changed;
  }
  // A copy, made while the lock is held, so a later refresh cannot change a list that a caller is
  // using.
  return patterns;
}

bool TDecoderPatterns::Claims(uint64_t size, const TReadAt& readAt) const {
  return !FKnown || Match(size, readAt) != nullptr;
}

std::optional<std::wstring> TDecoderPatterns::Claimant(uint64_t size, const TReadAt& readAt) const {
  if (!FKnown) return std::wstring();
  if (const TBytePattern* p = Match(size, readAt)) return p->Decoder;
  return std::nullopt;
}

const TBytePattern* TDecoderPatterns::Match(uint64_t size, const TReadAt& readAt) const {
  // The patterns near the start are matched in one read of the file's first bytes.
  constexpr uint64_t kHeadBytes = 4096;
  std::vector<uint8_t> head;
  bool headRead = false;
  std::vector<uint8_t> bytes;
  for (const TBytePattern& p : FPatterns) {
    // Skips a pattern that does not lie wholly inside the file. Comparing before subtracting keeps
    // a huge Position from wrapping: in 12 bytes, 4 bytes at 8 fit (12 - 8 = 4), but at 9 they do
    // not. Counted from the end, Position must be at least the length.
    const uint64_t length = p.Pattern.size();
    if (p.EndOfStream ? p.Position > size || p.Position < length
                      : p.Position > size || size - p.Position < length)
      continue;
    const uint64_t at = p.EndOfStream ? size - p.Position : p.Position;
    if (!p.EndOfStream && at + length <= kHeadBytes) {
      if (!headRead) {
        head.resize(static_cast<size_t>(std::min(size, kHeadBytes)));
        // Cut to what was really read, since fewer bytes may come than were asked for; the test
        // below goes by this length.
        head.resize(readAt(0, head.data(), head.size()));
        headRead = true;
      }
      if (at + length <= head.size() && Matches(p, head.data() + at)) return &p;
      continue;
    }
    bytes.resize(static_cast<size_t>(length));
    if (readAt(at, bytes.data(), bytes.size()) == bytes.size() && Matches(p, bytes.data()))
      return &p;
  }
  return nullptr;
}

}  // namespace glint
