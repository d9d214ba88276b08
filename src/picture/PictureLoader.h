#pragma once
// Pictures decoded beside the user-interface thread, at the size they are drawn at: the
// window asks for a file and the box it is drawn in, and goes on; the answer comes back to
// the asking thread through a posted message. A newer request cancels the older one, which
// the asking thread never waits for: it stops within a batch of rows, or, inside a codec that
// never returns, simply never answers. The heavy work is done by one decode at a time (a
// hung one is written off after a few seconds); a file that no decoder takes is answered
// without waiting for it. Recently shown pictures are kept at the size they were drawn, so
// that stepping back to one costs no decode and no scaling.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "picture/PictureFit.h"
#include "picture/WICImage.h"
#include "platform/Handles.h"
#include "platform/gui/Worker.h"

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

  // Cancels the request before and starts decoding fileName for a box of boxWidth x
  // boxHeight (its client area, in pixels). When a picture of the same file, unchanged on
  // disk, is kept at the size it takes in that box (or larger), it is returned at once and
  // nothing more arrives; else null, and OnPicture answers later. preview: whether an EXIF
  // thumbnail may come first (not when a smaller copy of the picture is shown already).
  std::unique_ptr<TWICImage> Load(const std::wstring& fileName, int boxWidth, int boxHeight,
                                  bool preview = true);
  // Cancels the request in progress: nothing more of it arrives.
  void Cancel() { FWorker.Cancel(); }
  // A request has been made whose final answer has not yet arrived.
  bool Busy() const { return FWorker.Busy(); }

  TOnPicture OnPicture;

  // What it cost: bytes read from files, requests that started a decoding thread, decodes
  // that ran to their end and that stopped for a cancel, kept pictures' bytes.
  uint64_t BytesRead() const;
  int DecodesStarted() const { return FDecodesStarted; }
  int DecodesFinished() const;
  int DecodesCancelled() const;
  size_t CacheBytes() const { return FCacheBytes; }
  // Where decoders are made; tests put a faulting or hanging decoder here.
  void SetDecoderFactory(TDecoderFactory factory) { FDecoderFactory = factory; }
  // Called on the decoding thread after each batch of a JPEG's rows; tests watch with it.
  void SetBatchWatcher(void (*watcher)(void* context, int rows), void* context) {
    FBatchWatcher = watcher;
    FBatchContext = context;
  }

  struct TShared;
  // What the decoding thread hands in: the preview, or the picture (empty when the file
  // cannot be decoded), which ends the request.
  struct TAnswer {
    bool Preview = false;
    std::optional<TDecodedPicture> Picture;
  };

  // The file as it is on disk: which file (a rename over it makes another), and when it, or
  // anything about it, last changed (an edit that keeps the size and the write time still
  // changes the change time).
  struct TFileState {
    std::wstring FileName;  // upper case
    uint32_t Volume = 0;
    uint64_t Index = 0;
    uint64_t Size = 0;
    uint64_t WriteTime = 0;
    uint64_t ChangeTime = 0;
    bool operator==(const TFileState&) const = default;
  };
  static std::optional<TFileState> FileState(const std::wstring& fileName);

 private:
  struct TEntry {
    TFileState File;
    // The whole picture as shown, and the size its pixels were kept at.
    int Width = 0;
    int Height = 0;
    TPictureSize Kept;
    std::shared_ptr<const TDecodedPicture> Picture;
    size_t Bytes = 0;
  };

  void Deliver(TAnswer& answer);
  std::unique_ptr<TWICImage> Kept(const TFileState& file, int boxWidth, int boxHeight);
  void Keep(const TFileState& file, const TDecodedPicture& picture);
  static std::unique_ptr<TWICImage> MakeImage(TDecodedPicture decoded, bool preview);

  TWorker<TAnswer> FWorker;
  std::shared_ptr<TShared> FShared;
  std::optional<TFileState> FCurrentState;
  std::wstring FCurrentFile;
  int FDecodesStarted = 0;
  TDecoderFactory FDecoderFactory = nullptr;
  void (*FBatchWatcher)(void*, int) = nullptr;
  void* FBatchContext = nullptr;
  std::list<TEntry> FCache;  // most recently used first
  size_t FCacheBytes = 0;
};

}  // namespace glint
