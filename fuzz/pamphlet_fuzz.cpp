// Any bytes as "zbar.dat": the reader must never crash, leak or break its own rules.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/TextConv.h"
#include "sentinel/U_DadeSentinel2.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Refresh, where a range or read error is an allowed outcome; returns -1 for an error.
int TryRefresh(glint::TDadeSentinelFile& reader) {
  try {
    return reader.Refresh() ? 1 : 0;
  } catch (const glint::ERangeError&) {
    return -1;
  } catch (const glint::EReadError&) {
    return -1;
  }
}

// The host cuts the file to cut bytes right after the reader has taken its size.
class TCutWhileRead : public glint::TMemoryStream {
 public:
  TCutWhileRead(std::vector<uint8_t> bytes, size_t cut)
      : TMemoryStream(std::move(bytes)), FCut(cut) {}
  int64_t Size() override {
    const int64_t size = TMemoryStream::Size();
    if (FCut < Bytes().size()) Bytes().resize(FCut);
    return size;
  }

 private:
  size_t FCut;
};

// A torn read is no news and names the tear; what is left is news once, then never again.
void CheckTornRead(const uint8_t* data, size_t size) {
  const size_t cut = size > 0 ? data[size - 1] % size : 0;
  glint::TDadeSentinelFile reader(
      std::make_unique<TCutWhileRead>(std::vector<uint8_t>(data, data + size), cut), L"zbar.dat");
  const int torn = TryRefresh(reader);
  const auto& h = reader.Pamphlet();
  const bool unseen = size >= 14 && !(h.Sequence == 65535 && h.HWnd == 0);
  if (torn == 0 && unseen) Check(reader.Problem() == glint::SPamphletIncomplete);
  const int whole = TryRefresh(reader);
  if (torn == 0 && unseen && cut >= 14) Check(whole != 0);
  Check(TryRefresh(reader) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = std::make_unique<glint::TMemoryStream>(std::vector<uint8_t>(data, data + size));
  glint::TDadeSentinelFile reader(std::move(stream), L"zbar.dat");

  const int first = TryRefresh(reader);
  Check(reader.HasProblem() == !reader.Problem().empty());
  if (size < 14)
    Check(first == 0 && reader.Problem() == L"Sentinel file is smaller than pamphlet header size.");
  // A full header counts as seen whatever followed, so the same bytes never report twice.
  Check(TryRefresh(reader) == 0);
  if (size >= 14) Check(!reader.HasProblem());

  reader.Reset();
  const int again = TryRefresh(reader);
  const auto& h = reader.Pamphlet();
  if (size >= 14 && !(h.Sequence == 65535)) Check(again != 0);

  CheckTornRead(data, size);

  // The text decoder: one UTF-16 unit at most per input byte, and valid output round-trips.
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = glint::Utf8ToUtf16(bytes);
  Check(wide.size() <= size);
  Check(glint::Utf8ToUtf16(glint::Utf16ToUtf8(wide)) == wide);
  return 0;
}
