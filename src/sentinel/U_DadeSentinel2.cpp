// The portable half of the reader: decoding and change detection over any TStream.
#include "sentinel/U_DadeSentinel2.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/Exceptions.h"
#include "platform/TextConv.h"

namespace glint {

TDadeSentinelFile::TDadeSentinelFile(std::unique_ptr<TStream> stream, std::wstring fileName,
                                     std::unique_ptr<TSentinelChangeWatch> changeWatch)
    : FStream(std::move(stream)),
      FFilename(std::move(fileName)),
      FChangeWatch(std::move(changeWatch)) {}

TDadeSentinelFile::~TDadeSentinelFile() = default;

void TDadeSentinelFile::ClearProblem() {
  FHasProblem = false;
  FProblem.clear();
}

void TDadeSentinelFile::AddProblem(std::wstring Msg) {
  if (FHasProblem)
    FProblem += L"\r\n";
  else
    FHasProblem = true;
  while (!Msg.empty() && Msg.back() <= L' ') Msg.pop_back();
  std::wstring indented;
  indented.reserve(Msg.size());
  for (wchar_t c : Msg) {
    indented += c;
    if (c == L'\n') indented += L' ';
  }
  FProblem += indented;
}

void TDadeSentinelFile::Reset() { FSequence = 65535; }

void TDadeSentinelFile::WriteResponse(THandshakeResponse, const std::wstring&) {}

bool TDadeSentinelFile::Refresh() {
  ClearProblem();

  // Only the header is read while nothing changes.
  uint8_t head[sizeof(TDadePamphletHeader_2)];
  FStream->SetPosition(0);
  const size_t got = FStream->Read(head, sizeof head);
  std::memcpy(&FHeader, head, got);
  if (got < sizeof head) {
    AddProblem(SSentinelTooSmall);
    return false;
  }
  if (FHeader.Sequence == FSequence && FHeader.HWnd == FWindowHandle) return false;

  // The pamphlet counts as seen from here on, whatever the rest of it holds, unless the
  // host tears it away while the tail is copied.
  const uint16_t seenSequence = FSequence;
  const uint32_t seenWindowHandle = FWindowHandle;
  FWindowHandle = FHeader.HWnd;
  FSequence = FHeader.Sequence;

  uint16_t sum = 0;
  UpdateChecksumBytes(sum, FHeader.Bytes());

  if (FHeader.BlockSize < 3) throw ERangeError(SRangeError);
  {
    // A short block is no error: the bytes that did not come count as zeros.
    std::vector<uint8_t> block(FHeader.BlockSize - 3u, 0);
    FStream->Read(block.data(), block.size());
    UpdateChecksumBytes(sum, block);
  }

  std::vector<uint8_t> tail;
  const int64_t size = FStream->Size();
  const int64_t rest = size - FStream->Position();
  if (rest > 0) {
    tail.resize(static_cast<size_t>(rest));
    if (FStream->Read(tail.data(), tail.size()) < tail.size()) {
      // A file that is no longer as long as it was a moment ago is being rewritten: the
      // pamphlet is torn, not broken, and the whole one that follows must still be news.
      if (FStream->Size() >= size) throw EReadError(SReadError);
      FSequence = seenSequence;
      FWindowHandle = seenWindowHandle;
      AddProblem(SPamphletIncomplete);
      return false;
    }
  }

  int stage = 0;
  std::string text;
  size_t i = 0;
  // The last byte of the tail is never a string byte: a closing pair needs two bytes.
  while (tail.size() - i >= 2) {
    const uint8_t b = tail[i++];
    if (stage == 3) {
      FChecksum = static_cast<uint16_t>(b | (tail[i++] << 8));
      if (FChecksum != sum) AddProblem(SInvalidChecksum);
      // A closing copy cut short keeps the earlier value in the bytes that are missing.
      if (i < tail.size()) FCheckSeq = static_cast<uint16_t>((FCheckSeq & 0xFF00) | tail[i]);
      if (i + 1 < tail.size())
        FCheckSeq = static_cast<uint16_t>((FCheckSeq & 0x00FF) | (tail[i + 1] << 8));
      if (FCheckSeq != FHeader.Sequence) AddProblem(SSequenceMismatch);
      break;
    }
    UpdateChecksum(sum, b);
    if (b != 0) {
      text.push_back(static_cast<char>(b));
      continue;
    }
    std::wstring decoded = Utf8ToUtf16(text);
    if (stage == 0)
      FThisPath = std::move(decoded);
    else if (stage == 1)
      FOtherPath = std::move(decoded);
    else
      FEntryLine = std::move(decoded);
    text.clear();
    ++stage;
  }
  if (stage != 3) AddProblem(SPamphletIncomplete);
  return true;
}

}  // namespace glint
