#pragma once
// Pictures decoded beside the user-interface thread: the window asks for a file and goes on;
// the answer comes back to the asking thread through a posted message. A newer request
// cancels the older one, which the asking thread never waits for: it stops at its next band,
// or, inside a codec that never returns, simply never answers. The heavy work is done by one
// decode at a time (a hung one is written off after a few seconds). Recently shown pictures are
// kept, so that stepping back to one costs no decode.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/Handles.h"
#include "picture/WICImage.h"

namespace glint {

class TPictureLoader {
 public:
  // Decoded pictures kept, by the bytes of their pixels.
  static constexpr size_t kCacheBytes = 128u << 20;

  // fileName: the file asked for. picture: a preview (the file's EXIF thumbnail, Preview()
  // true) followed by the picture, or the picture alone; null when the file cannot be
  // decoded, which ends the request.
  using TOnPicture =
      std::function<void(const std::wstring& fileName, std::unique_ptr<TWICImage> picture)>;

  // On the thread that will receive the answers.
  TPictureLoader();
  // Cancels the request in progress without waiting for it.
  ~TPictureLoader();
  TPictureLoader(const TPictureLoader&) = delete;
  TPictureLoader& operator=(const TPictureLoader&) = delete;

  // Cancels the request before and starts decoding fileName to fit maxWidth x maxHeight.
  // When a picture of the same file, unchanged on disk, decoded for the same size is kept,
  // it is returned at once and nothing more arrives; else null, and OnPicture answers later.
  std::unique_ptr<TWICImage> Load(const std::wstring& fileName, int maxWidth, int maxHeight);
  // Cancels the request in progress: nothing more of it arrives.
  void Cancel();
  // A request has been made whose final answer has not yet arrived.
  bool Busy() const { return FCurrent != 0; }
  // An auto-reset event set with every answer posted, so that a thread that sleeps between
  // its message loops can wake for it.
  HANDLE AnswerEvent() const { return FAnswerEvent.Get(); }

  TOnPicture OnPicture;

  // What it cost: bytes read from files, decodes started, kept pictures' bytes.
  uint64_t BytesRead() const;
  int DecodesStarted() const { return FDecodesStarted; }
  size_t CacheBytes() const { return FCacheBytes; }
  // Where decoders are made; tests put a faulting or hanging decoder here.
  void SetDecoderFactory(TDecoderFactory factory) { FDecoderFactory = factory; }

  struct TShared;
  struct TJob;

 private:
  struct TKey {
    std::wstring FileName;  // upper case
    uint64_t Size = 0;
    uint64_t WriteTime = 0;
    int MaxWidth = 0;
    int MaxHeight = 0;
    bool operator==(const TKey&) const = default;
  };
  struct TEntry {
    TKey Key;
    std::shared_ptr<const TDecodedPicture> Picture;
    size_t Bytes = 0;
  };

  static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Deliver();
  void Keep(const TKey& key, const TDecodedPicture& picture);
  static std::unique_ptr<TWICImage> MakeImage(TDecodedPicture decoded, const std::wstring& file,
                                              bool preview);

  HWND FWindow = nullptr;
  TKernelHandle FAnswerEvent;
  std::shared_ptr<TShared> FShared;
  std::shared_ptr<TJob> FJob;
  uint64_t FCurrent = 0;
  uint64_t FNextId = 0;
  TKey FCurrentKey;
  std::wstring FCurrentFile;
  int FDecodesStarted = 0;
  TDecoderFactory FDecoderFactory = nullptr;
  std::list<TEntry> FCache;  // most recently used first
  size_t FCacheBytes = 0;
};

}  // namespace glint
