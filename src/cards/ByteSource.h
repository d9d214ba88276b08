#pragma once
// Bytes at any offset of a file or a buffer, for the readers that jump about in a file's
// headers. Reads are bounded by the caller; a read past the end gives fewer bytes, never an
// error, so that a hostile offset only shows as "could not be read".
#include <cstddef>
#include <cstdint>
#include <vector>

namespace glint {

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Up to Count bytes at Offset into Buffer; how many there were.
  virtual size_t ReadAt(uint64_t Offset, void* Buffer, size_t Count) = 0;
};

class TMemorySource final : public IByteSource {
 public:
  TMemorySource(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  uint64_t Size() const override { return FSize; }
  size_t ReadAt(uint64_t Offset, void* Buffer, size_t Count) override;

 private:
  const uint8_t* FData;
  size_t FSize;
};

// Small reads through a few cached blocks: a program's import names or a font's tables are
// many reads of a few bytes close together.
class TCachedSource final : public IByteSource {
 public:
  explicit TCachedSource(IByteSource& Inner) : FInner(Inner) {}
  uint64_t Size() const override { return FInner.Size(); }
  size_t ReadAt(uint64_t Offset, void* Buffer, size_t Count) override;
  // Bytes asked of the inner source so far.
  uint64_t BytesRead() const { return FBytesRead; }

 private:
  static constexpr size_t kBlock = 16u << 10;
  static constexpr size_t kBlocks = 8;
  struct TBlock {
    uint64_t Start = UINT64_MAX;
    size_t Have = 0;
    uint64_t Used = 0;
    std::vector<uint8_t> Bytes;
  };
  TBlock& BlockAt(uint64_t Start);

  IByteSource& FInner;
  TBlock FBlocks[kBlocks];
  uint64_t FClock = 0;
  uint64_t FBytesRead = 0;
};

// Little-endian and big-endian numbers out of a buffer.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t Le64(const uint8_t* p) {
  return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

}  // namespace glint
