#pragma once
// Recently shown pictures, kept at the size they were drawn at, by the file as it is on disk:
// stepping back to one costs no decode and no scaling. Asked and filled on the decoding
// threads (the file is queried there, never on the user-interface thread); the pixels are
// shared with the pictures shown, never copied.
#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "picture/PictureFile.h"
#include "picture/PictureFit.h"

namespace glint {

// The file as it is on disk: which file (a rename over it makes another), and when it, or
// anything about it, last changed (an edit that keeps the size and the write time still
// changes the change time).
struct TPictureFileState {
  std::wstring FileName;  // upper case
  uint32_t Volume = 0;
  uint64_t Index = 0;
  uint64_t Size = 0;
  uint64_t WriteTime = 0;
  uint64_t ChangeTime = 0;
  bool operator==(const TPictureFileState&) const = default;
};

// Nothing for a file that cannot be opened, or a folder. Opens the file: on a share that
// stops answering it waits for the redirector, so it is asked beside the loop.
std::optional<TPictureFileState> QueryPictureFile(const std::wstring& fileName);

class TPictureCache {
 public:
  // Decoded pictures kept, by the bytes of their pixels.
  static constexpr size_t kBytes = 128u << 20;

  // The copy kept at exactly the size the picture takes in the box, else the smallest larger
  // one (scaled down once at the paint, which still beats a decode); null when none.
  std::shared_ptr<const TDecodedPicture> Find(const TPictureFileState& file, int boxWidth,
                                              int boxHeight);
  // A whole picture (not a preview) as decoded for file.
  void Keep(const TPictureFileState& file, std::shared_ptr<const TDecodedPicture> picture);
  size_t Bytes() const;
  // Whether picture is one of those kept (the same object, not a copy).
  bool Holds(const TDecodedPicture* picture) const;

 private:
  struct TEntry {
    TPictureFileState File;
    TPictureSize Kept;
    std::shared_ptr<const TDecodedPicture> Picture;
    size_t Bytes = 0;
  };

  mutable std::mutex FLock;
  std::list<TEntry> FEntries;  // most recently used first
  size_t FBytes = 0;
};

}  // namespace glint
