/*
 * Checks DecompressStream against fixtures whose plain originals lie in the same folder.
 * Decompress opens a fixture, gathers the delivered pieces into one vector while counting them,
 * and returns these with the stream's own result, so that a test can hold one against the other.
 * The options set the cap, the piece size and the cancel flag, and a callback after each piece
 * lets a test act in mid-stream.
 */
#include "archive/CompressedStream.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileStream.h"

namespace glint {
namespace {

std::wstring ArchivePath(const std::wstring& name) {
  return std::wstring(L"" GLINTBOX_TEST_ARCHIVES) + L"\\" + name;
}

TFileStream OpenShared(const std::wstring& name) {
  return TFileStream(ArchivePath(name), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
}

std::vector<uint8_t> Whole(const std::wstring& name) {
  TFileStream file = OpenShared(name);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

struct TDecompressed {
  TStreamResult Result;
  std::vector<uint8_t> Bytes;
  size_t Pieces = 0;
  uint64_t BytesRead = 0;
};

TDecompressed Decompress(const std::wstring& name, TStreamOptions options = {},
                         const std::function<void()>& onPiece = nullptr) {
  TFileStream file = OpenShared(name);
  TDecompressed out;
  // The bytes come from the open file, so the path need not exist; it supplies the name.
  // C:\logs\text.txt.xz must give the inner name text.txt, with both the folder and the last
  // extension gone.
  out.Result = DecompressStream(
      file, L"C:\\logs\\" + name,
      [&](const uint8_t* bytes, size_t count) {
        out.Bytes.insert(out.Bytes.end(), bytes, bytes + count);
        ++out.Pieces;
        if (onPiece) onPiece();
      },
      options, &out.BytesRead);
  return out;
}

TEST(CompressedStream, DecompressesEachCompressionOfTextAndBinary) {
  const std::pair<const wchar_t*, const wchar_t*> kinds[] = {
      {L"xz", L"xz"}, {L"zst", L"zst"}, {L"bz2", L"bz2"}, {L"lz4", L"lz4"}, {L"Z", L"Z"}};
  for (const wchar_t* original : {L"text.txt", L"binary.bin"}) {
    const std::vector<uint8_t> expected = Whole(original);
    for (const auto& [ext, compression] : kinds) {
      const std::wstring name = std::wstring(original) + L"." + ext;
      const TDecompressed d = Decompress(name);
      EXPECT_FALSE(d.Result.Broken) << name << ": " << d.Result.Problem;
      EXPECT_EQ(d.Result.Compression, compression) << name;
      EXPECT_EQ(d.Result.InnerName, original) << name;
      EXPECT_FALSE(d.Result.InnerNameStored) << name;
      EXPECT_FALSE(d.Result.Cut) << name;
      EXPECT_EQ(d.Result.Bytes, expected.size()) << name;
      EXPECT_TRUE(d.Bytes == expected) << name;
    }
    // gzip keeps the name it was made from: it wins over the file's own name.
    const std::wstring gz = L"stored-" + std::wstring(original) + L".gz";
    // Dropping .gz from stored-text.txt.gz would leave stored-text.txt, so only the name inside
    // the gzip header can give text.txt here.
    const TDecompressed d = Decompress(gz);
    EXPECT_EQ(d.Result.Compression, L"gz");
    EXPECT_EQ(d.Result.InnerName, original);
    EXPECT_TRUE(d.Result.InnerNameStored);
    EXPECT_TRUE(d.Bytes == expected) << gz;
  }
}

TEST(CompressedStream, TenGigabytesOfZerosStopAtTheCap) {
  TStreamOptions options;
  // 8 MB in pieces of 1 MB makes exactly 8 pieces. Reaching the cap counts as Cut, not as Broken.
  options.Cap = 8u << 20;
  options.PieceBytes = 1u << 20;
  const TDecompressed d = Decompress(L"zeros.gz", options);
  EXPECT_EQ(d.Result.Bytes, 8u << 20);
  EXPECT_EQ(d.Bytes.size(), 8u << 20);
  EXPECT_EQ(d.Pieces, 8u);
  EXPECT_TRUE(d.Result.Cut);
  EXPECT_FALSE(d.Result.Broken);
  EXPECT_TRUE(std::all_of(d.Bytes.begin(), d.Bytes.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(d.Result.InnerName, L"zeros");
  // 8 MB of a 10 GB stream: about as many kilobytes of a 10 MB file.
  EXPECT_LT(d.BytesRead, 512u << 10);
}

TEST(CompressedStream, ACancelStopsBetweenPieces) {
  std::atomic<bool> cancel{false};
  TStreamOptions options;
  options.Cancel = &cancel;
  options.PieceBytes = 64u << 10;
  // The flag goes up inside the first piece's callback, so a second piece would mean that it was
  // not looked at between pieces.
  const TDecompressed d = Decompress(L"zeros.gz", options, [&] { cancel = true; });
  EXPECT_TRUE(d.Result.Cancelled);
  EXPECT_FALSE(d.Result.Broken);
  EXPECT_EQ(d.Pieces, 1u);
}

TEST(CompressedStream, WhatIsNotACompressedStreamSaysSo) {
  for (const wchar_t* name : {L"text.txt", L"plain.tar"}) {
    const TDecompressed d = Decompress(name);
    EXPECT_TRUE(d.Result.Broken) << name;
    EXPECT_FALSE(d.Result.Problem.empty()) << name;
    EXPECT_TRUE(d.Bytes.empty()) << name;
  }
  // A stream cut short gives what it held and says where it broke.
  TStreamOptions whole;
  // A cap of 1 GB leaves the stream room to reach its break before the cap could end it.
  whole.Cap = 1u << 30;
  const TDecompressed cut = Decompress(L"cut.tar.gz", whole);
  EXPECT_TRUE(cut.Result.Broken);
  EXPECT_GT(cut.Bytes.size(), 1000000u);
  EXPECT_FALSE(cut.Result.Problem.empty());
}

}  // namespace
}  // namespace glint
