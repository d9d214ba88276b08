#pragma once
// Pictures decoded beside the user-interface thread, at the size they are drawn at: the
// window asks for a file and the box it is drawn in, and goes on; the answer comes back to
// the asking thread through a posted message. A newer request cancels the older one, which
// the asking thread never waits for: it stops within a batch of rows, or, inside a codec that
// never returns, is written off after a few seconds without progress: the answer is then
// "cannot be decoded", so that another viewer shows the file. The heavy work is done by one
// decode at a time; a file that no decoder takes is answered from the decoders' patterns
// without waiting for it. Recently shown pictures are kept at the size they were drawn, so
// that stepping back to one costs no decode and no scaling. Nothing here touches the file on
// the asking thread: a share that stops answering holds only the decoding thread.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "picture/PictureCache.h"
#include "picture/WICImage.h"
#include "platform/Handles.h"
#include "platform/gui/Worker.h"

namespace glint {

// Whether no decoder takes the file, told from its bytes as the decoding thread tells it, on
// any thread and without WIC: false when that cannot be told yet (the decoders' patterns not
// read so far, or changed since) and when the file cannot be read.
bool NoDecoderTakes(const std::wstring& fileName) noexcept;

class TPictureLoader {
 public:
  // Decoded pictures kept, by the bytes of their pixels.
  static constexpr size_t kCacheBytes = TPictureCache::kBytes;
  // A decode that shows no progress for this long is taken for hung.
  static constexpr ULONGLONG kWriteOffMs = 3000;
  // How the file is queried (a seam for tests: a share that stops answering).
  using TFileQuery = std::optional<TPictureFileState> (*)(const std::wstring& fileName);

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

  // Cancels the request before and asks for fileName in a box of boxWidth x boxHeight (its
  // client area, in pixels); OnPicture answers. When a picture of the same file, unchanged
  // on disk, is kept at the size it takes in that box (or larger), that is the answer, with
  // no decode. preview: whether an EXIF thumbnail may come first (not when a smaller copy of
  // the picture is shown already).
  void Load(const std::wstring& fileName, int boxWidth, int boxHeight, bool preview = true);
  // Cancels the request in progress: nothing more of it arrives.
  void Cancel() { FWorker.Cancel(); }
  // A request has been made whose final answer has not yet arrived.
  bool Busy() const { return FWorker.Busy(); }

  TOnPicture OnPicture;

  // What it cost: bytes read from files, requests that found no kept picture and decoded,
  // decodes that ran to their end and that stopped for a cancel, kept pictures' bytes.
  uint64_t BytesRead() const;
  int DecodesStarted() const;
  int DecodesFinished() const;
  int DecodesCancelled() const;
  size_t CacheBytes() const { return FCache->Bytes(); }
  // Whether picture is kept as it is shown: the same pixels, not a copy.
  bool Keeps(const TDecodedPicture* picture) const { return FCache->Holds(picture); }
  // Where decoders are made; tests put a faulting or hanging decoder here.
  void SetDecoderFactory(TDecoderFactory factory) { FDecoderFactory = factory; }
  void SetFileQuery(TFileQuery query) { FFileQuery = query; }
  // Called on the decoding thread after each batch of a JPEG's rows; tests watch with it.
  void SetBatchWatcher(void (*watcher)(void* context, int rows), void* context) {
    FBatchWatcher = watcher;
    FBatchContext = context;
  }

  struct TShared;
  struct TJob;
  // What the decoding thread hands in: the preview, or the picture (null when the file cannot
  // be decoded), which ends the request.
  struct TAnswer {
    bool Preview = false;
    std::shared_ptr<const TDecodedPicture> Picture;
  };

 private:
  void Deliver(TAnswer& Answer);
  static std::unique_ptr<TWICImage> MakeImage(std::shared_ptr<const TDecodedPicture> decoded,
                                              bool preview);

  TWorker<TAnswer> FWorker;
  std::shared_ptr<TShared> FShared;
  std::wstring FCurrentFile;
  TDecoderFactory FDecoderFactory = nullptr;
  TFileQuery FFileQuery = &QueryPictureFile;
  void (*FBatchWatcher)(void*, int) = nullptr;
  void* FBatchContext = nullptr;
  std::shared_ptr<TPictureCache> FCache;
};

}  // namespace glint
