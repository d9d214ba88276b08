// Pictures decoded beside the asking thread: answers, cancellation, the cache and its shared
// pixels, what is read of a file that no decoder claims, the EXIF thumbnail first, files that
// stop answering, codecs that fault or hang, the mark of the codec decoding, and codecs set
// aside.
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/Sandbox.h"
#include "picture/RenderPicture.h"
#include "platform/Handles.h"
#include "platform/TextConv.h"
#include "picture/PictureLoader.h"
#include "platform/gui/Worker.h"
#include "watch/ForeignCall.h"
#include "watch/SetAside.h"

namespace glint {
namespace {

std::wstring File(const char* name) {
  return Utf8ToUtf16(GLINTBOX_TEST_PICTURES) + L"\\" + Utf8ToUtf16(name);
}

struct TAnswer {
  std::wstring File;
  bool Decoded = false;
  bool Preview = false;
  int Width = 0, Height = 0;
  uint32_t Centre = 0;  // the decoded pixel at the middle
};

// The events that the test decoders wait for; set by the tests.
HANDLE gRelease = nullptr;
HANDLE gEntered = nullptr;

HRESULT FaultingDecoder(IWICImagingFactory*, IStream*, IWICBitmapDecoder**) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return E_FAIL;
}

HRESULT HangingDecoder(IWICImagingFactory*, IStream*, IWICBitmapDecoder**) {
  SetEvent(gEntered);
  WaitForSingleObject(gRelease, INFINITE);
  return E_FAIL;
}

// A share that stops answering, for the files whose names say so; the real query for the rest.
std::optional<TPictureFileState> StalledQuery(const std::wstring& fileName) {
  if (fileName.find(L"stalled") != std::wstring::npos) {
    SetEvent(gEntered);
    WaitForSingleObject(gRelease, INFINITE);
  }
  return QueryPictureFile(fileName);
}

// The system's decoder, once the test lets it go on.
HRESULT HeldDecoder(IWICImagingFactory* factory, IStream* stream, IWICBitmapDecoder** decoder) {
  SetEvent(gEntered);
  WaitForSingleObject(gRelease, INFINITE);
  return factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, decoder);
}

class PictureLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    FLoader = std::make_unique<TPictureLoader>();
    FLoader->OnPicture = [this](const std::wstring& file, std::unique_ptr<TWICImage> p) {
      TAnswer a{file, p != nullptr};
      if (p) {
        a.Preview = p->Preview();
        a.Width = p->Width();
        a.Height = p->Height();
        a.Centre = Centre(*p);
      }
      FAnswers.push_back(a);
      FLast = std::move(p);
    };
    gRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    FLoader.reset();
    SetEvent(gRelease);  // a held decoder ends; its answer goes nowhere
    Sleep(50);
    CloseHandle(gRelease);
    CloseHandle(gEntered);
  }

  // The colour at the middle of the picture drawn at the size it was decoded at.
  static uint32_t Centre(TWICImage& picture) {
    const int w = picture.DecodedSize().cx, h = picture.DecodedSize().cy;
    if (w <= 0 || h <= 0) return 0;
    return RenderPicture(picture, {0, 0, w, h}, w, h, 0)[(h / 2) * w + w / 2];
  }

  // Handles this thread's messages until cond holds or timeoutMs pass, a pass of the loop at
  // a time.
  static bool Pump(const std::function<bool()>& cond, DWORD timeoutMs = 10000) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!cond()) {
      if (GetTickCount64() >= end) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      EndMessagePass();
    }
    return true;
  }
  bool Settled() {
    return Pump([this] { return !FLoader->Busy(); });
  }
  void Load(const std::wstring& file) { FLoader->Load(file, 800, 600); }
  // Runs a command line in a process of its own and waits for it; its exit code.
  static DWORD Run(std::wstring command) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
      return ~0u;
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = ~0u;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }
  std::wstring Scratch(const wchar_t* name) {
    const std::wstring path = GetTempDirectoryPath() + L"glint-loader-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    FScratch.push_back(path);
    return path;
  }
  static std::wstring GetTempDirectoryPath() {
    wchar_t temp[MAX_PATH + 1];
    return std::wstring(temp, GetTempPathW(MAX_PATH + 1, temp));
  }

  std::unique_ptr<TPictureLoader> FLoader;
  std::vector<TAnswer> FAnswers;
  std::unique_ptr<TWICImage> FLast;
  struct TRemove {
    std::vector<std::wstring> Files;
    ~TRemove() {
      for (const std::wstring& f : Files) DeleteFileW(f.c_str());
    }
    void push_back(const std::wstring& f) { Files.push_back(f); }
  } FScratch;
};

TEST_F(PictureLoader, AnswersLaterWithThePictureOrWithNothingForWhatCannotBeDecoded) {
  Load(File("solid.png"));
  EXPECT_TRUE(FAnswers.empty()) << "not decoded on the asking thread";
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_TRUE(FAnswers[0].Decoded);
  EXPECT_EQ(FAnswers[0].Width, 200);
  EXPECT_EQ(FAnswers[0].Centre, 0xFF0000u);

  for (const char* name : {"broken.png", "text.txt", "huge.png", "no-such-file.png"}) {
    FAnswers.clear();
    Load(File(name));
    ASSERT_TRUE(Settled()) << name;
    ASSERT_EQ(FAnswers.size(), 1u) << name;
    EXPECT_FALSE(FAnswers[0].Decoded) << name;
  }
}

TEST_F(PictureLoader, ANewerRequestCancelsTheOlderWhoseAnswerNeverArrives) {
  Load(File("stripes.png"));
  Load(File("photo.jpg"));
  Load(File("solid.png"));
  ASSERT_TRUE(Settled());
  Pump([] { return false; }, 300);  // anything late of the older ones would arrive by now
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_NE(FAnswers[0].File.find(L"solid.png"), std::wstring::npos);
}

TEST_F(PictureLoader, KeepsRecentPicturesUntilTheFileChanges) {
  const std::wstring copy = Scratch(L"kept.png");
  ASSERT_TRUE(CopyFileW(File("solid.png").c_str(), copy.c_str(), FALSE));
  Load(copy);
  ASSERT_TRUE(Settled());
  Load(File("three.gif"));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(FLoader->DecodesStarted(), 2);

  // Back to the first: no decode; so for a smaller box, whose copy is made from it.
  FAnswers.clear();
  Load(copy);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_EQ(FAnswers[0].Centre, 0xFF0000u);
  FLoader->Load(copy, 100, 100);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(FAnswers.back().Decoded);
  EXPECT_EQ(FLoader->DecodesStarted(), 2);

  // Changed on disk: decoded anew, the new content shows.
  ASSERT_TRUE(CopyFileW(File("wide.png").c_str(), copy.c_str(), FALSE));
  FILETIME later{};
  GetSystemTimeAsFileTime(&later);
  TFileHandle h(CreateFileW(copy.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  SetFileTime(h.Get(), nullptr, nullptr, &later);
  h.Reset();
  FAnswers.clear();
  Load(copy);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_EQ(FAnswers[0].Width, 2400);
  EXPECT_EQ(FLoader->DecodesStarted(), 3);
  EXPECT_LE(FLoader->CacheBytes(), TPictureLoader::kCacheBytes);
  // Kept at the size it takes in the box (800 x 200); a larger box decodes anew.
  Load(copy);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(FLoader->DecodesStarted(), 3);
  FLoader->Load(copy, 1600, 1200);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(FAnswers.back().Width, 2400);
  EXPECT_EQ(FLoader->DecodesStarted(), 4);
}

TEST_F(PictureLoader, APictureShownAndKeptIsOneCopyOfItsPixelsBesideTheDrawnBitmap) {
  Load(File("stripes.png"));
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(FLast);
  const std::shared_ptr<const TDecodedPicture>& shown = FLast->Picture();
  ASSERT_TRUE(shown);
  // The kept copy is the shown one, and the cache holds its bytes once.
  EXPECT_TRUE(FLoader->Keeps(shown.get()));
  EXPECT_EQ(FLoader->CacheBytes(), shown->Pixels.Data.size() * sizeof(uint32_t));
  EXPECT_EQ(shown.use_count(), 2) << "only the cache and the picture hold the pixels";
  // Drawn at the decoded size: the bitmap is made from those pixels, none are copied aside.
  const int w = FLast->DecodedSize().cx, h = FLast->DecodedSize().cy;
  RenderPicture(*FLast, {0, 0, w, h}, w, h, 0);
  EXPECT_EQ(FLast->DrawnBuilds(), 1);
  EXPECT_EQ(FLast->Picture().get(), shown.get());
  // Shown again from the cache: the same pixels once more.
  const TDecodedPicture* first = shown.get();
  Load(File("solid.png"));
  ASSERT_TRUE(Settled());
  Load(File("stripes.png"));
  ASSERT_TRUE(Settled());
  EXPECT_EQ(FLast->Picture().get(), first);
}

TEST_F(PictureLoader, AnEditThatKeepsTheSizeAndTheWriteTimeIsSeen) {
  // A tool that rewrites a picture in place (the orientation tag, say) and puts the date back.
  const std::wstring copy = Scratch(L"edited.bmp");
  ASSERT_TRUE(CopyFileW(File("red.bmp").c_str(), copy.c_str(), FALSE));
  Load(copy);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.back().Centre & 0xFFFFFF, 0xFF0000u);
  {
    TFileHandle blue(CreateFileW(File("blue.bmp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    std::vector<char> bytes(1 << 16);
    DWORD got = 0;
    ASSERT_TRUE(
        ReadFile(blue.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
    TFileHandle h(CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    FILETIME written{};
    ASSERT_TRUE(GetFileTime(h.Get(), nullptr, nullptr, &written));
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(h.Get(), bytes.data(), got, &put, nullptr));
    ASSERT_TRUE(SetFileTime(h.Get(), nullptr, nullptr, &written));
  }
  Load(copy);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(FAnswers.back().Centre & 0xFFFFFF, 0x0000FFu);
}

struct TBatchWatch {
  HANDLE Started = nullptr;
  std::atomic<int> Batches{0};
};

void WatchBatch(void* context, int) {
  auto* watch = static_cast<TBatchWatch*>(context);
  if (++watch->Batches == 1) SetEvent(watch->Started);
}

TEST_F(PictureLoader, ACancelledDecodeStopsWithinABatchAndTheNextStartsAtOnce) {
  TBatchWatch watch;
  TKernelHandle started(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  watch.Started = started.Get();
  FLoader->SetBatchWatcher(WatchBatch, &watch);
  // 6000 x 4000 decoded whole for a box as large: about a second here, in 250 batches.
  FLoader->Load(File("framed.jpg"), 6000, 4000);
  ASSERT_EQ(WaitForSingleObject(started.Get(), 20000), WAIT_OBJECT_0);
  const ULONGLONG newer = GetTickCount64();
  Load(File("solid.png"));
  ASSERT_TRUE(Pump([this] { return FLoader->DecodesCancelled() == 1; }));
  // A batch takes a few milliseconds; generous for a loaded machine.
  EXPECT_LT(GetTickCount64() - newer, 1000u);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_NE(FAnswers[0].File.find(L"solid.png"), std::wstring::npos);
  EXPECT_EQ(FLoader->DecodesFinished(), 1) << "only the newer decode ran to its end";
  EXPECT_LT(watch.Batches.load(), 250);
}

TEST_F(PictureLoader, WhileADecodeHoldsTheSlotNoThumbnailIsReadAndANonPictureIsAnswered) {
  FLoader->SetDecoderFactory(&HeldDecoder);
  Load(File("solid.png"));
  ASSERT_EQ(WaitForSingleObject(gEntered, 10000), WAIT_OBJECT_0);
  // Nothing takes a text file: the answer does not wait for the held decode.
  Load(File("text.txt"));
  ASSERT_TRUE(Pump([this] { return !FAnswers.empty(); }, 3000));
  EXPECT_FALSE(FAnswers[0].Decoded);
  // A camera JPEG waits, its thumbnail too: no more than its first bytes are read.
  FAnswers.clear();
  const uint64_t before = FLoader->BytesRead();
  Load(File("portrait.jpg"));
  Pump([] { return false; }, 300);
  EXPECT_TRUE(FAnswers.empty());
  EXPECT_LT(FLoader->BytesRead() - before, 64u);
  SetEvent(gRelease);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 2u);
  EXPECT_TRUE(FAnswers[0].Preview);
  EXPECT_TRUE(FAnswers[1].Decoded);
}

TEST_F(PictureLoader, A200MegapixelClaimIsDecodedAtTheScaleItIsDrawnAt) {
  Load(File("claims-200mp.jpg"));
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_TRUE(FAnswers[0].Decoded);
  EXPECT_EQ(FAnswers[0].Width, 20000);
}

TEST_F(PictureLoader, ReadsOnlyTheFewBytesThatDecodersLookAtOfAFileNoneClaims) {
  // 800 MB that no decoder takes (a video, a disk image): sparse, so it costs no disk.
  const std::wstring big = Scratch(L"big.bin");
  {
    TFileHandle h(CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(h);
    DWORD put = 0;
    WriteFile(h.Get(), "RIFF....AVI LIST", 16, &put, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = 800ll << 20;
    ASSERT_TRUE(SetFilePointerEx(h.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(h.Get()));
  }
  const uint64_t before = FLoader->BytesRead();
  Load(big);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_FALSE(FAnswers[0].Decoded);
  EXPECT_LT(FLoader->BytesRead() - before, 1u << 20) << "read " << FLoader->BytesRead() - before;
  // And the next picture shows.
  Load(File("solid.png"));
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(FAnswers.back().Decoded);
}

TEST_F(PictureLoader, ACameraJpegShowsItsThumbnailFirstThenThePictureTurnedUpright) {
  Load(File("portrait.jpg"));
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 2u);
  // Stored 400 x 200, left half red, right half blue; Orientation 6 turns it upright.
  for (const TAnswer& a : FAnswers) {
    EXPECT_TRUE(a.Decoded);
    EXPECT_EQ(a.Width, 200) << a.Preview;
    EXPECT_EQ(a.Height, 400) << a.Preview;
  }
  EXPECT_TRUE(FAnswers[0].Preview);
  EXPECT_FALSE(FAnswers[1].Preview);
}

TEST_F(PictureLoader, AFileDeletedOrRenamedWhileItDecodesGoesAndTheLoaderGoesOn) {
  FLoader->SetDecoderFactory(&HeldDecoder);
  const std::wstring deleted = Scratch(L"deleted.png"), renamed = Scratch(L"renamed.png"),
                     moved = Scratch(L"moved.png");
  struct TCase {
    const std::wstring& Path;
    std::wstring Command;
  };
  const TCase cases[] = {{deleted, L"cmd.exe /c del \"" + deleted + L"\""},
                         {renamed, L"cmd.exe /c move \"" + renamed + L"\" \"" + moved + L"\""}};
  for (const TCase& c : cases) {
    ASSERT_TRUE(CopyFileW(File("solid.png").c_str(), c.Path.c_str(), FALSE));
    ResetEvent(gRelease);
    ResetEvent(gEntered);
    FAnswers.clear();
    Load(c.Path);
    ASSERT_EQ(WaitForSingleObject(gEntered, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(Run(c.Command), 0u) << Utf16ToUtf8(c.Command);
    SetEvent(gRelease);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(FAnswers.size(), 1u);
    // A delete may take effect when the last handle closes: by now it has.
    EXPECT_EQ(GetFileAttributesW(c.Path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  EXPECT_NE(GetFileAttributesW(moved.c_str()), INVALID_FILE_ATTRIBUTES);
  FLoader->SetDecoderFactory(nullptr);
  Load(File("solid.png"));
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(FAnswers.back().Decoded);
}

TEST_F(PictureLoader, ACodecThatFaultsIsAPictureThatCannotBeDecodedAndLeavesTheFileFree) {
  FLoader->SetDecoderFactory(&FaultingDecoder);
  const std::wstring copy = Scratch(L"faulted.png");
  ASSERT_TRUE(CopyFileW(File("solid.png").c_str(), copy.c_str(), FALSE));
  Load(copy);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_FALSE(FAnswers[0].Decoded);
  // Nothing holds the file: it opens without sharing.
  EXPECT_TRUE(TFileHandle(CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr)));
  FLoader->SetDecoderFactory(nullptr);
  Load(File("solid.png"));
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(FAnswers.back().Decoded);
}

TEST_F(PictureLoader, ACodecThatNeverReturnsIsWrittenOffAndLeavesTheFileFree) {
  FLoader->SetDecoderFactory(&HangingDecoder);
  const std::wstring copy = Scratch(L"hung.png");
  ASSERT_TRUE(CopyFileW(File("solid.png").c_str(), copy.c_str(), FALSE));
  const ULONGLONG start = GetTickCount64();
  Load(copy);
  ASSERT_EQ(WaitForSingleObject(gEntered, 10000), WAIT_OBJECT_0);
  // The codec reads from memory: nothing holds the file, which opens without sharing and
  // can be deleted.
  EXPECT_TRUE(TFileHandle(CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr)));
  EXPECT_TRUE(DeleteFileW(copy.c_str()));
  EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
  // Written off: the answer is "cannot be decoded", so that another viewer shows the file.
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_FALSE(FAnswers[0].Decoded);
  EXPECT_GE(GetTickCount64() - start, TPictureLoader::kWriteOffMs - 100);
  // The next picture decodes although the hung one still holds its thread.
  FLoader->SetDecoderFactory(nullptr);
  Load(File("solid.png"));
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 2u);
  EXPECT_TRUE(FAnswers[1].Decoded);
}

TEST_F(PictureLoader, AFileOnAShareThatStopsAnsweringHoldsNeitherTheAskerNorTheNextFile) {
  FLoader->SetFileQuery(&StalledQuery);
  const ULONGLONG start = GetTickCount64();
  Load(L"Z:\\stalled-share\\photo.png");
  ASSERT_EQ(WaitForSingleObject(gEntered, 10000), WAIT_OBJECT_0);
  Load(File("solid.png"));
  // Generous: the asking thread never touched either file.
  EXPECT_LT(GetTickCount64() - start, 2000u);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(FAnswers.size(), 1u);
  EXPECT_TRUE(FAnswers[0].Decoded);
  EXPECT_NE(FAnswers[0].File.find(L"solid.png"), std::wstring::npos);
  SetEvent(gRelease);
  Pump([] { return false; }, 200);
  EXPECT_EQ(FAnswers.size(), 1u) << "the stalled request never answers late";
}

// While a codec decodes, the decoding thread's mark names it and the file, for the watcher.
// A codec that ended Glintbox on a file of some kind is not asked again for files of that
// kind, which are answered as pictures that cannot be decoded; other codecs still are.
TEST_F(PictureLoader, MarksTheCodecDecodingAndAsksNoCodecSetAsideForTheFilesKind) {
  FLoader->SetDecoderFactory(&HeldDecoder);
  const std::wstring png = Scratch(L"marked.png");
  ASSERT_TRUE(CopyFileW(File("solid.png").c_str(), png.c_str(), FALSE));
  Load(png);
  ASSERT_EQ(WaitForSingleObject(gEntered, 10000), WAIT_OBJECT_0);
  const auto markOf = [](const std::wstring& file) -> const TThreadMark* {
    for (size_t i = 0; i < kThreadMarkPlaces; ++i) {
      const TThreadMark& mark = ThreadMarkPlaces()[i];
      if (mark.ThreadId && mark.Kind == TForeignKind::fkCodec && file == mark.File) return &mark;
    }
    return nullptr;
  };
  const TThreadMark* mark = markOf(png);
  ASSERT_TRUE(mark) << "no mark while the codec decodes";
  EXPECT_NE(static_cast<DWORD>(mark->ThreadId), GetCurrentThreadId());
  const std::wstring pngCodec = mark->Viewer;
  ASSERT_FALSE(pngCodec.empty());
  EXPECT_EQ(pngCodec.front(), L'{') << "a WIC codec goes by its CLSID";
  SetEvent(gRelease);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(FAnswers.back().Decoded);
  EXPECT_FALSE(markOf(png)) << "the mark outlives the decode";
  FLoader->SetDecoderFactory(nullptr);

  SetStepAside(TForeignKind::fkCodec, pngCodec, L".gbasidepng");
  SetStepAside(TForeignKind::fkCodec, kOwnJpegCodec, L".gbasidejpg");
  const struct {
    const char* From;
    const wchar_t* To;
    bool Decoded;
  } cases[] = {
      {"solid.png", L"aside.gbasidepng", false},
      {"photo.jpg", L"aside.gbasidejpg", false},
      {"solid.png", L"kept.gbasidejpg", true},
      {"photo.jpg", L"kept.gbasidepng", true},
  };
  for (const auto& c : cases) {
    const std::wstring copy = Scratch(c.To);
    ASSERT_TRUE(CopyFileW(File(c.From).c_str(), copy.c_str(), FALSE));
    FAnswers.clear();
    Load(copy);
    ASSERT_TRUE(Settled()) << Utf16ToUtf8(c.To);
    ASSERT_FALSE(FAnswers.empty()) << Utf16ToUtf8(c.To);
    EXPECT_EQ(FAnswers.back().Decoded, c.Decoded) << Utf16ToUtf8(c.To);
  }
}

}  // namespace
}  // namespace glint
