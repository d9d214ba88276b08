// The IStream that a stream-initialised handler reads: reads, seeks and Stat from our
// stream, nothing written, one reference from Create, and every call refused once the
// owner has cut it off.
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/StreamAdapter.h"

namespace glint {
namespace {

TMemoryStream SampleStream() { return TMemoryStream({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}); }

TEST(StreamAdapter, ReadsSeeksAndTellsItsSizeAndName) {
  TMemoryStream stream = SampleStream();
  Microsoft::WRL::ComPtr<TStreamAdapter> adapter =
      TStreamAdapter::Create(stream, L"C:\\docs\\sample.gbstream");
  EXPECT_EQ(adapter->AddRef(), 2u) << "Create hands over exactly one reference";
  EXPECT_EQ(adapter->Release(), 1u);

  Microsoft::WRL::ComPtr<IStream> asStream;
  ASSERT_EQ(adapter.As(&asStream), S_OK);
  char bytes[16] = {};
  ULONG read = 0;
  EXPECT_EQ(asStream->Read(bytes, 3, &read), S_OK);
  EXPECT_EQ(std::string(bytes, read), "abc");
  LARGE_INTEGER move;
  // Two back from the end of eight bytes is position 6.
  move.QuadPart = -2;
  ULARGE_INTEGER position{};
  EXPECT_EQ(asStream->Seek(move, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position.QuadPart, 6u);
  // Sixteen bytes are asked for and two are left: the read still succeeds, and only the count
  // tells of the end.
  EXPECT_EQ(asStream->Read(bytes, sizeof bytes, &read), S_OK);
  EXPECT_EQ(std::string(bytes, read), "gh") << "a short read at the end";
  // Origin 7 is none of the three that IStream knows, which are 0, 1 and 2.
  EXPECT_EQ(asStream->Seek(move, 7, nullptr), STG_E_INVALIDFUNCTION);

  STATSTG stat{};
  ASSERT_EQ(asStream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 8u);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(std::wstring(stat.pwcsName), L"C:\\docs\\sample.gbstream");
  // Stat allocates the name with the COM allocator and the caller frees it. The old pointer stays
  // in stat, so the null after the next call shows that Stat itself cleared the field.
  CoTaskMemFree(stat.pwcsName);
  ASSERT_EQ(asStream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);

  // Starts at 1 so that the 0 below shows that Write sets it.
  ULONG written = 1;
  EXPECT_EQ(asStream->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream.Bytes().size(), 8u);
}

TEST(StreamAdapter, CopiesToAnotherStream) {
  TMemoryStream stream = SampleStream();
  Microsoft::WRL::ComPtr<TStreamAdapter> adapter = TStreamAdapter::Create(stream, L"");
  Microsoft::WRL::ComPtr<IStream> target;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &target), S_OK);
  ULARGE_INTEGER count, read{}, written{};
  // Five of the eight bytes: a copy that ignored the limit would show in both counters and in the
  // target's size.
  count.QuadPart = 5;
  EXPECT_EQ(adapter->CopyTo(target.Get(), count, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 5u);
  EXPECT_EQ(written.QuadPart, 5u);
  STATSTG stat{};
  ASSERT_EQ(target->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 5u);
}

// A handler that keeps the stream past the control's life must find it closed, not freed.
TEST(StreamAdapter, RefusesEveryCallOnceCutOff) {
  // Declared outside the block so that the adapter outlives its stream. The arrow in the Detach
  // call matters: with a dot, the ComPtr would give up its reference and the stream would not be
  // cut off.
  Microsoft::WRL::ComPtr<TStreamAdapter> adapter;
  {
    TMemoryStream stream = SampleStream();
    adapter = TStreamAdapter::Create(stream, L"name");
    adapter->Detach();
  }
  char bytes[4];
  ULONG read = 7;
  EXPECT_EQ(adapter->Read(bytes, sizeof bytes, &read), STG_E_REVERTED);
  LARGE_INTEGER move{};
  EXPECT_EQ(adapter->Seek(move, STREAM_SEEK_SET, nullptr), STG_E_REVERTED);
  STATSTG stat{};
  EXPECT_EQ(adapter->Stat(&stat, STATFLAG_DEFAULT), STG_E_REVERTED);
  // A refused Stat leaves no name that the caller would have to free.
  EXPECT_EQ(stat.pwcsName, nullptr);
}

}  // namespace
}  // namespace glint
