#include "picture/PictureLoader.h"

#include <objbase.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "picture/ExifReader.h"
#include "platform/FaultGuard.h"
#include "platform/FileStream.h"
#include "platform/OSError.h"
#include "platform/StreamAdapter.h"
#include "platform/gui/Application.h"
#include "platform/gui/WinControl.h"

namespace glint {

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t kLoaderClass[] = L"TPictureLoaderWindow";
constexpr UINT kAnswerMessage = WM_APP + 0x2A;
constexpr size_t kHeaderBytes = 128u << 10;

uint64_t Join(DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; }

}  // namespace

// What the decoding threads share with the loader; it outlives the loader while a thread
// still runs.
struct TPictureLoader::TShared {
  std::mutex Lock;
  HWND Window = nullptr;  // null once the loader is gone
  HANDLE AnswerEvent = nullptr;  // the loader's, set with every answer posted
  struct TAnswer {
    uint64_t Id = 0;
    bool Preview = false;
    std::optional<TDecodedPicture> Picture;  // empty: cannot be decoded
  };
  std::deque<TAnswer> Answers;
  std::atomic<uint64_t> BytesRead{0};

  // One decode at a time does the heavy work. A codec cannot be stopped inside a call (Wine's
  // JPEG decoder decodes the whole picture in its first one), and decodes side by side would
  // share the processor and each hold a whole picture: a walk through photos then takes many
  // decodes and hundreds of megabytes. A holder that takes longer than kWriteOffMs counts as
  // hung and no longer holds the others up.
  static constexpr ULONGLONG kWriteOffMs = 3000;
  std::mutex SlotLock;
  std::condition_variable SlotFree;
  uint64_t SlotHolder = 0;
  ULONGLONG SlotSince = 0;

  // False when the job was cancelled while it waited: it ends without decoding.
  bool AcquireSlot(uint64_t id, const std::atomic<bool>& cancelled) {
    std::unique_lock<std::mutex> guard(SlotLock);
    while (SlotHolder != 0 && GetTickCount64() - SlotSince < kWriteOffMs) {
      if (cancelled) return false;
      SlotFree.wait_for(guard, std::chrono::milliseconds(20));
    }
    if (cancelled) return false;
    SlotHolder = id;
    SlotSince = GetTickCount64();
    return true;
  }
  void ReleaseSlot(uint64_t id) {
    std::lock_guard<std::mutex> guard(SlotLock);
    if (SlotHolder != id) return;
    SlotHolder = 0;
    SlotFree.notify_all();
  }

  void Post(TAnswer answer) {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Window) return;
    Answers.push_back(std::move(answer));
    PostMessageW(Window, kAnswerMessage, 0, 0);
    SetEvent(AnswerEvent);
  }
};

struct TPictureLoader::TJob {
  uint64_t Id = 0;
  std::wstring FileName;
  TDecodeOptions Options;
  std::atomic<bool> Cancelled{false};
  std::shared_ptr<TShared> Shared;
};

namespace {

// The EXIF thumbnail of a JPEG, posted as a preview before the full decode.
void PostThumbnail(IWICImagingFactory* factory, TPictureLoader::TJob& job) {
  std::vector<uint8_t> header(kHeaderBytes);
  {
    TFileStream file(job.FileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     OPEN_EXISTING);
    header.resize(file.Read(header.data(), header.size()));
  }
  job.Shared->BytesRead += header.size();
  const TExifFacts exif = ReadJpegExif(header.data(), header.size());
  if (exif.ThumbnailLength == 0 || exif.FrameWidth == 0 || exif.FrameHeight == 0) return;
  const std::vector<uint8_t> thumbnail(
      header.begin() + static_cast<ptrdiff_t>(exif.ThumbnailOffset),
      header.begin() + static_cast<ptrdiff_t>(exif.ThumbnailOffset + exif.ThumbnailLength));
  TDecodedPicture preview =
      DecodeThumbnail(factory, thumbnail, exif.Orientation == 0 ? 1 : exif.Orientation,
                      exif.FrameWidth, exif.FrameHeight);
  if (preview.Pixels.Data.empty() || job.Cancelled) return;
  job.Shared->Post({job.Id, true, std::move(preview)});
}

// Whether any decoder takes the file, asked from its first bytes: a file that none takes (a
// text, a folder) is answered at once, without reading a thumbnail's header or waiting for
// the slot behind a photo's decode.
bool AnyDecoderTakes(IWICImagingFactory* factory, const std::wstring& fileName) {
  TFileStream file(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  ComPtr<TStreamAdapter> stream = TStreamAdapter::Create(file, fileName);
  struct TDetach {
    TStreamAdapter* Adapter;
    ~TDetach() { Adapter->Detach(); }
  } detach{stream.Get()};
  ComPtr<IWICBitmapDecoder> decoder;
  return SUCCEEDED(factory->CreateDecoderFromStream(stream.Get(), nullptr,
                                                    WICDecodeMetadataCacheOnDemand, &decoder));
}

void RunJob(TPictureLoader::TJob& job) {
  // WIC is free-threaded: the multithreaded apartment suits a thread without windows.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::optional<TDecodedPicture> picture;
  try {
    ComPtr<IWICImagingFactory> factory = CreateImagingFactory();
    if (AnyDecoderTakes(factory.Get(), job.FileName)) {
      try {
        PostThumbnail(factory.Get(), job);
      } catch (const Exception&) {
        // No preview; the decode below tells whether the file can be shown.
      }
      if (!job.Shared->AcquireSlot(job.Id, job.Cancelled))
        throw EDecodeCancelled(L"The decode was cancelled");
      struct TRelease {
        TPictureLoader::TJob& Job;
        ~TRelease() { Job.Shared->ReleaseSlot(Job.Id); }
      } release{job};
      picture = DecodePictureFile(factory.Get(), job.FileName, job.Options);
    }
  } catch (const EDecodeCancelled&) {
    picture.reset();
  } catch (...) {
    // Unreadable, undecodable, too large, or a codec that faulted: all the same to the user.
    picture.reset();
  }
  if (!job.Cancelled) job.Shared->Post({job.Id, false, std::move(picture)});
  if (SUCCEEDED(com)) CoUninitialize();
}

DWORD WINAPI JobThread(void* parameter) {
  std::unique_ptr<std::shared_ptr<TPictureLoader::TJob>> job(
      static_cast<std::shared_ptr<TPictureLoader::TJob>*>(parameter));
  (*job)->Options.Cancelled = &(*job)->Cancelled;
  (*job)->Options.BytesRead = &(*job)->Shared->BytesRead;
  TPictureLoader::TJob* run = job->get();
  // The calls that decode are guarded one by one; a fault of a codec anywhere else (reading
  // its metadata, say) still ends only this decode, as a picture that cannot be decoded.
  try {
    GuardedCall([run] { RunJob(*run); });
  } catch (const Exception&) {
    run->Shared->ReleaseSlot(run->Id);
    if (!run->Cancelled) run->Shared->Post({run->Id, false, std::nullopt});
  }
  return 0;
}

}  // namespace

TPictureLoader::TPictureLoader() : FShared(std::make_shared<TShared>()) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(ModuleInstance(), kLoaderClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = ModuleInstance();
    wc.lpszClassName = kLoaderClass;
    if (!RegisterClassExW(&wc)) RaiseLastOSError();
  }
  FWindow = CreateWindowExW(0, kLoaderClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ModuleInstance(), this);
  if (!FWindow) RaiseLastOSError();
  FAnswerEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!FAnswerEvent) RaiseLastOSError();
  FShared->Window = FWindow;
  FShared->AnswerEvent = FAnswerEvent.Get();
}

TPictureLoader::~TPictureLoader() {
  Cancel();
  {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->Window = nullptr;
    FShared->Answers.clear();
  }
  if (FWindow) DestroyWindow(FWindow);
}

uint64_t TPictureLoader::BytesRead() const { return FShared->BytesRead.load(); }

void TPictureLoader::Cancel() {
  if (FJob) FJob->Cancelled = true;
  FJob.reset();
  FCurrent = 0;
}

std::unique_ptr<TWICImage> TPictureLoader::Load(const std::wstring& fileName, int maxWidth,
                                                int maxHeight) {
  Cancel();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  TKey key;
  if (GetFileAttributesExW(fileName.c_str(), GetFileExInfoStandard, &data) &&
      !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    key = {fileName, Join(data.nFileSizeHigh, data.nFileSizeLow),
           Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime), maxWidth,
           maxHeight};
    CharUpperBuffW(key.FileName.data(), static_cast<DWORD>(key.FileName.size()));
    for (auto entry = FCache.begin(); entry != FCache.end(); ++entry) {
      if (!(entry->Key == key)) continue;
      FCache.splice(FCache.begin(), FCache, entry);
      return MakeImage(*FCache.front().Picture, fileName, false);
    }
  }
  auto job = std::make_shared<TJob>();
  job->Id = ++FNextId;
  job->FileName = fileName;
  job->Options.MaxWidth = maxWidth;
  job->Options.MaxHeight = maxHeight;
  job->Options.CreateDecoder = FDecoderFactory;
  job->Shared = FShared;
  auto* parameter = new std::shared_ptr<TJob>(job);
  TKernelHandle thread(CreateThread(nullptr, 0, JobThread, parameter, 0, nullptr));
  if (!thread) {
    delete parameter;
    RaiseLastOSError();
  }
  ++FDecodesStarted;
  FJob = std::move(job);
  FCurrent = FJob->Id;
  FCurrentKey = key;
  FCurrentFile = fileName;
  return nullptr;
}

std::unique_ptr<TWICImage> TPictureLoader::MakeImage(TDecodedPicture decoded,
                                                     const std::wstring& file, bool preview) {
  auto image = std::make_unique<TWICImage>();
  image->Assign(std::move(decoded), file, preview);
  return image;
}

void TPictureLoader::Keep(const TKey& key, const TDecodedPicture& picture) {
  if (key.FileName.empty()) return;
  const size_t bytes = picture.Pixels.Data.size() * sizeof(uint32_t);
  if (bytes > kCacheBytes) return;
  std::erase_if(FCache, [&](const TEntry& e) {
    if (!(e.Key.FileName == key.FileName && e.Key.MaxWidth == key.MaxWidth &&
          e.Key.MaxHeight == key.MaxHeight))
      return false;
    FCacheBytes -= e.Bytes;  // an older state of the same file
    return true;
  });
  FCache.push_front({key, std::make_shared<const TDecodedPicture>(picture), bytes});
  FCacheBytes += bytes;
  while (FCacheBytes > kCacheBytes) {
    FCacheBytes -= FCache.back().Bytes;
    FCache.pop_back();
  }
}

// Answers of cancelled requests are dropped; the rest go to OnPicture in their order.
void TPictureLoader::Deliver() {
  for (;;) {
    TShared::TAnswer answer;
    {
      std::lock_guard<std::mutex> guard(FShared->Lock);
      if (FShared->Answers.empty()) return;
      answer = std::move(FShared->Answers.front());
      FShared->Answers.pop_front();
    }
    if (answer.Id != FCurrent || FCurrent == 0) continue;
    const std::wstring file = FCurrentFile;
    std::unique_ptr<TWICImage> image;
    if (answer.Picture) {
      if (!answer.Preview) Keep(FCurrentKey, *answer.Picture);
      image = MakeImage(std::move(*answer.Picture), file, answer.Preview);
    }
    if (!answer.Preview) {
      FJob.reset();
      FCurrent = 0;
    }
    if (OnPicture) OnPicture(file, std::move(image));
  }
}

LRESULT CALLBACK TPictureLoader::WndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* self =
        static_cast<TPictureLoader*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TPictureLoader*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY && self) {
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    self->FWindow = nullptr;
  } else if (msg == kAnswerMessage && self) {
    try {
      self->Deliver();
    } catch (...) {
      HandleCallbackException(nullptr);
    }
    return 0;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

}  // namespace glint
