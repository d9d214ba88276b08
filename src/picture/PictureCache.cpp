/*
 * Identifies a file by what the disk says of it, and keeps decoded pictures under that identity in
 * a list ordered by use. A hit moves to the front, and new pictures push the ones at the back out
 * once the pixel bytes pass the budget. The list and the byte total change together under one
 * lock, which each method takes for itself.
 */
#include "picture/PictureCache.h"

#include "platform/FileSystem.h"
#include "platform/Handles.h"

namespace glint {

std::optional<TPictureFileState> QueryPictureFile(const std::wstring& fileName) {
  // Backup semantics let a folder open as well; the attribute check below then turns it away.
  TFileHandle file(CreateFileW(fileName.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION about{};
  if (!file || !GetFileInformationByHandle(file.Get(), &about) ||
      (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  TPictureFileState state;
  state.FileName = fileName;
  // Paths that differ only in case then compare equal.
  CharUpperBuffW(state.FileName.data(), static_cast<DWORD>(state.FileName.size()));
  state.Volume = about.dwVolumeSerialNumber;
  state.Index = JoinHalves(about.nFileIndexHigh, about.nFileIndexLow);
  state.Size = JoinHalves(about.nFileSizeHigh, about.nFileSizeLow);
  state.WriteTime =
      JoinHalves(about.ftLastWriteTime.dwHighDateTime, about.ftLastWriteTime.dwLowDateTime);
  FILE_BASIC_INFO basic{};
  // Where the file system keeps no change time, the rest must do.
  if (GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic))
    state.ChangeTime = static_cast<uint64_t>(basic.ChangeTime.QuadPart);
  return state;
}

std::shared_ptr<const TDecodedPicture> TPictureCache::Find(const TPictureFileState& file,
                                                           int boxWidth, int boxHeight) {
  std::lock_guard<std::mutex> guard(FLock);
  auto best = FEntries.end();
  for (auto entry = FEntries.begin(); entry != FEntries.end(); ++entry) {
    if (!(entry->File == file)) continue;
    const TPictureSize drawn =
        FitPictureSize(boxWidth, boxHeight, entry->Picture->Width, entry->Picture->Height);
    if (drawn == entry->Kept) {
      best = entry;
      break;
    }
    // If the picture takes 800 x 600 in the box, copies of 1600 x 1200 and 1000 x 750 both cover
    // it and the second wins on bytes; one of 400 x 300 is passed over.
    if (entry->Kept.Width >= drawn.Width && entry->Kept.Height >= drawn.Height &&
        (best == FEntries.end() || entry->Bytes < best->Bytes))
      best = entry;
  }
  if (best == FEntries.end()) return nullptr;
  // Relinks the entry without copying it, and best stays valid.
  FEntries.splice(FEntries.begin(), FEntries, best);
  return FEntries.front().Picture;
}

void TPictureCache::Keep(const TPictureFileState& file,
                         std::shared_ptr<const TDecodedPicture> picture) {
  if (!picture) return;
  const size_t bytes = picture->Pixels.Data.size() * sizeof(uint32_t);
  // A picture beyond the whole budget would push out everything, itself included.
  if (bytes == 0 || bytes > kBytes) return;
  const TPictureSize kept{picture->Pixels.Width, picture->Pixels.Height};
  std::lock_guard<std::mutex> guard(FLock);
  std::erase_if(FEntries, [&](const TEntry& e) {
    // An older state of the same file, or the same file at the same size.
    if (e.File.FileName != file.FileName || (e.File == file && !(e.Kept == kept))) return false;
    FBytes -= e.Bytes;
    return true;
  });
  FEntries.push_front({file, kept, std::move(picture), bytes});
  FBytes += bytes;
  // The new entry fits the budget alone, so the loop stops before reaching it.
  while (FBytes > kBytes) {
    FBytes -= FEntries.back().Bytes;
    FEntries.pop_back();
  }
}

size_t TPictureCache::Bytes() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FBytes;
}

bool TPictureCache::Holds(const TDecodedPicture* picture) const {
  std::lock_guard<std::mutex> guard(FLock);
  for (const TEntry& e : FEntries)
    if (e.Picture.get() == picture) return true;
  return false;
}

}  // namespace glint
