#include "picture/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "picture/AreaScale.h"
#include "picture/ExifReader.h"

namespace glint {

namespace {

constexpr size_t kInputBytes = 64u << 10;
// A progressive picture may hold any number of scans, each a pass over every coefficient:
// past this many it is a trap, not a photo (djpeg's -maxscan guard).
constexpr int kMaxScans = 1000;
constexpr size_t kReadFailed = static_cast<size_t>(-1);

// libjpeg hands each of these back by the address of its first member.
struct TErrorManager {
  jpeg_error_mgr Base;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  int Warnings;
  bool Cancelled;
};

struct TSourceManager {
  jpeg_source_mgr Base;
  TStream* Stream;
  JOCTET Buffer[kInputBytes];
};

struct TProgress {
  jpeg_progress_mgr Base;
  const std::atomic<bool>* Cancelled;
  std::atomic<uint64_t>* Count;
};

// Everything that lives between a setjmp and libjpeg's error exit: plain data only, so
// that a longjmp out of libjpeg skips nothing that needs cleaning up.
struct TJpegRun {
  jpeg_decompress_struct Info;
  TErrorManager Error;
  TSourceManager Source;
  TProgress Progress;
  bool Created;
};

void ErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<TErrorManager*>(info->err);
  if (!error->Cancelled && error->Message[0] == 0) (*info->err->format_message)(info, error->Message);
  std::longjmp(error->Jump, 1);
}

// Warnings are counted and the first one kept; trace messages are dropped. Nothing is
// written anywhere.
void EmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* error = reinterpret_cast<TErrorManager*>(info->err);
  if (error->Warnings++ == 0) (*info->err->format_message)(info, error->Message);
  ++info->err->num_warnings;
}

void OutputMessage(j_common_ptr) {}

bool IsCancelled(const std::atomic<bool>* cancelled) {
  return cancelled && cancelled->load(std::memory_order_relaxed);
}

void Progress(j_common_ptr info) {
  auto* progress = reinterpret_cast<TProgress*>(info->progress);
  auto* error = reinterpret_cast<TErrorManager*>(info->err);
  if (progress->Count) progress->Count->fetch_add(1, std::memory_order_relaxed);
  if (IsCancelled(progress->Cancelled)) {
    error->Cancelled = true;
    (*info->err->error_exit)(info);
  }
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->progressive_mode && decompress->input_scan_number > kMaxScans) {
    std::snprintf(error->Message, sizeof error->Message, "More than %d scans", kMaxScans);
    (*info->err->error_exit)(info);
  }
}

// The stream's exceptions stop here: they must not pass through libjpeg's C frames.
size_t ReadSome(TStream& stream, void* buffer, size_t count) noexcept {
  try {
    return stream.Read(buffer, count);
  } catch (...) {
    return kReadFailed;
  }
}

bool SkipSome(TStream& stream, int64_t count) noexcept {
  try {
    stream.Seek(count, TSeekOrigin::soCurrent);
    return true;
  } catch (...) {
    return false;
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<TSourceManager*>(info->src);
  size_t got = ReadSome(*source->Stream, source->Buffer, sizeof source->Buffer);
  if (got == kReadFailed) ERREXIT(info, JERR_FILE_READ);
  if (got == 0) {
    // Cut short: libjpeg ends the picture here and shows what came, with a warning.
    WARNMS(info, JWRN_JPEG_EOF);
    source->Buffer[0] = 0xFF;
    source->Buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->Base.next_input_byte = source->Buffer;
  source->Base.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<TSourceManager*>(info->src);
  const auto wanted = static_cast<size_t>(count);
  if (wanted <= source->Base.bytes_in_buffer) {
    source->Base.next_input_byte += wanted;
    source->Base.bytes_in_buffer -= wanted;
    return;
  }
  const auto beyond = static_cast<int64_t>(wanted - source->Base.bytes_in_buffer);
  source->Base.bytes_in_buffer = 0;
  // Past the end is fine: the next fill finds the end.
  if (!SkipSome(*source->Stream, beyond)) ERREXIT(info, JERR_FILE_READ);
}

void Prepare(TJpegRun& run, TStream& stream, const TJpegRequest& request) {
  run.Info.err = jpeg_std_error(&run.Error.Base);
  run.Error.Base.error_exit = ErrorExit;
  run.Error.Base.emit_message = EmitMessage;
  run.Error.Base.output_message = OutputMessage;
  run.Source.Stream = &stream;
  run.Source.Base.init_source = InitSource;
  run.Source.Base.fill_input_buffer = FillInput;
  run.Source.Base.skip_input_data = SkipInput;
  run.Source.Base.resync_to_restart = jpeg_resync_to_restart;
  run.Source.Base.term_source = TermSource;
  run.Progress.Base.progress_monitor = Progress;
  run.Progress.Cancelled = request.Cancelled;
  run.Progress.Count = request.Progress;
}

// Each step below is one libjpeg call behind a setjmp of its own: true when it returned,
// false when libjpeg's error exit came back here.

bool ReadHeader(TJpegRun& run, size_t memoryLimit) {
  if (setjmp(run.Error.Jump)) return false;
  jpeg_create_decompress(&run.Info);
  run.Created = true;
  run.Info.mem->max_memory_to_use =
      static_cast<long>(std::min<size_t>(memoryLimit, std::numeric_limits<long>::max()));
  run.Info.src = &run.Source.Base;
  run.Info.progress = &run.Progress.Base;
  jpeg_read_header(&run.Info, TRUE);
  return true;
}

bool StartDecompress(TJpegRun& run, int numerator, J_COLOR_SPACE colorSpace) {
  if (setjmp(run.Error.Jump)) return false;
  run.Info.scale_num = static_cast<unsigned>(numerator);
  run.Info.scale_denom = 8;
  run.Info.out_color_space = colorSpace;
  jpeg_start_decompress(&run.Info);
  return true;
}

// Up to count rows into rows (stride bytes apart); the rows read, or -1 on an error.
int ReadRows(TJpegRun& run, unsigned char* rows, size_t stride, int count) {
  if (setjmp(run.Error.Jump)) return -1;
  JSAMPROW pointers[kJpegBatchRows];
  int got = 0;
  while (got < count && run.Info.output_scanline < run.Info.output_height) {
    const int want = count - got;
    for (int i = 0; i < want; ++i) pointers[i] = rows + static_cast<size_t>(got + i) * stride;
    const auto read = static_cast<int>(jpeg_read_scanlines(&run.Info, pointers, static_cast<JDIMENSION>(want)));
    if (read == 0) break;
    got += read;
  }
  return got;
}

TJpegColor ColorOf(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return TJpegColor::jcGray;
    case JCS_YCbCr:
      return TJpegColor::jcYCbCr;
    case JCS_RGB:
      return TJpegColor::jcRgb;
    case JCS_CMYK:
      return TJpegColor::jcCmyk;
    case JCS_YCCK:
      return TJpegColor::jcYcck;
    default:
      return TJpegColor::jcOther;
  }
}

// CMYK as libjpeg gives it, to opaque BGRA. Adobe's programs store the inks inverted (and
// mark the file with their APP14 segment); others store them as they are.
void CmykToBgra(const unsigned char* cmyk, uint32_t* out, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
    out[x] = 0xFF000000u | r << 16 | g << 8 | b;
  }
}

TJpegPicture Failed(TJpegPicture out, const TJpegRun& run, TJpegStatus status) {
  out.Status = run.Error.Cancelled ? TJpegStatus::jsCancelled : status;
  out.Message = run.Error.Message;
  out.Warnings = run.Error.Warnings;
  return out;
}

// Takes the decoded rows, as they come, to the size they are drawn at.
class TRowSink {
 public:
  TRowSink(TPictureSize decoded, TPictureSize target) : FWidth(decoded.Width) {
    if (decoded == target) {
      FDirect.resize(static_cast<size_t>(target.Width) * static_cast<size_t>(target.Height));
    } else {
      FScaler.emplace(decoded.Width, decoded.Height, target.Width, target.Height);
    }
  }
  void Add(const uint32_t* row) {
    if (FScaler) {
      FScaler->AddRow(row);
    } else if (FRow * static_cast<size_t>(FWidth) < FDirect.size()) {
      std::memcpy(FDirect.data() + FRow * static_cast<size_t>(FWidth), row,
                  static_cast<size_t>(FWidth) * sizeof(uint32_t));
    }
    ++FRow;
  }
  // Rows never decoded (libjpeg ended early) stay as they are: black, like the missing
  // part of a picture cut short.
  std::vector<uint32_t> Take() {
    if (!FScaler) return std::move(FDirect);
    std::vector<uint32_t> zero(static_cast<size_t>(FWidth), 0xFF000000u);
    while (!FScaler->Complete()) FScaler->AddRow(zero.data());
    return FScaler->TakeResult();
  }

 private:
  int FWidth;
  size_t FRow = 0;
  std::optional<TAreaScaler> FScaler;
  std::vector<uint32_t> FDirect;
};

}  // namespace

TJpegScale ChooseJpegScale(int width, int height, int orientation, int boxWidth, int boxHeight) {
  TJpegScale scale;
  const bool swap = OrientationSwapsSides(orientation);
  scale.Drawn = FitPictureSize(boxWidth, boxHeight, swap ? height : width, swap ? width : height);
  const int needWidth = swap ? scale.Drawn.Height : scale.Drawn.Width;
  const int needHeight = swap ? scale.Drawn.Width : scale.Drawn.Height;
  for (int m = 1; m <= 8; ++m) {
    // As libjpeg scales: rounded up.
    const TPictureSize decoded{static_cast<int>((static_cast<int64_t>(width) * m + 7) / 8),
                               static_cast<int>((static_cast<int64_t>(height) * m + 7) / 8)};
    if (decoded.Width >= needWidth && decoded.Height >= needHeight) {
      scale.Numerator = m;
      scale.Decoded = decoded;
      return scale;
    }
  }
  scale.Numerator = 8;
  scale.Decoded = {width, height};
  return scale;
}

TJpegPicture DecodeJpeg(TStream& stream, const TJpegRequest& request) {
  TJpegPicture out;
  {
    unsigned char start[2] = {0, 0};
    const int64_t at = stream.Position();
    const size_t got = stream.Read(start, sizeof start);
    stream.SetPosition(at);
    if (got != 2 || start[0] != 0xFF || start[1] != 0xD8) {
      out.Status = TJpegStatus::jsNotJpeg;
      return out;
    }
  }
  // Value-initialised: every field of libjpeg's structures starts at zero.
  auto run = std::make_unique<TJpegRun>();
  struct TDestroy {
    TJpegRun& Run;
    ~TDestroy() {
      if (Run.Created) jpeg_destroy_decompress(&Run.Info);
    }
  } destroy{*run};
  Prepare(*run, stream, request);
  if (!ReadHeader(*run, request.MemoryLimit)) return Failed(std::move(out), *run, TJpegStatus::jsRejected);
  const jpeg_decompress_struct& info = run->Info;
  out.Width = static_cast<int>(info.image_width);
  out.Height = static_cast<int>(info.image_height);
  out.Components = info.num_components;
  out.Progressive = info.progressive_mode != 0;
  out.Color = ColorOf(info.jpeg_color_space);
  out.Scale = ChooseJpegScale(out.Width, out.Height, request.Orientation, request.BoxWidth,
                              request.BoxHeight);
  out.Warnings = run->Error.Warnings;
  out.Message = run->Error.Message;
  if (out.Scale.Drawn.Width <= 0 || out.Scale.Drawn.Height <= 0) {
    out.Status = TJpegStatus::jsDecoded;  // nothing to draw, nothing to decode
    return out;
  }
  uint64_t pixels = 0;
  if (!CheckedMultiply(static_cast<uint64_t>(out.Scale.Decoded.Width),
                       static_cast<uint64_t>(out.Scale.Decoded.Height), pixels) ||
      pixels > request.PixelBudget) {
    out.Status = TJpegStatus::jsTooLarge;
    return out;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // A progressive picture keeps every coefficient of its whole size, whatever the scale:
  // beyond the memory limit it is too large, not broken.
  if (!StartDecompress(*run, out.Scale.Numerator, cmyk ? JCS_CMYK : JCS_EXT_BGRA))
    return Failed(std::move(out), *run,
                  run->Error.Base.msg_code == JERR_NO_BACKING_STORE ? TJpegStatus::jsTooLarge
                                                                     : TJpegStatus::jsRejected);
  const TPictureSize decoded{static_cast<int>(info.output_width),
                             static_cast<int>(info.output_height)};
  const bool swap = OrientationSwapsSides(request.Orientation);
  const TPictureSize target = swap ? TPictureSize{out.Scale.Drawn.Height, out.Scale.Drawn.Width}
                                   : out.Scale.Drawn;
  if (decoded.Width < target.Width || decoded.Height < target.Height || info.output_components != 4)
    return Failed(std::move(out), *run, TJpegStatus::jsRejected);
  out.Scale.Decoded = decoded;

  const size_t stride = static_cast<size_t>(decoded.Width) * 4;
  // Four bytes a pixel either way (BGRA, or CMYK), held as whole pixels.
  std::vector<uint32_t> batch(static_cast<size_t>(decoded.Width) * kJpegBatchRows);
  auto* bytes = reinterpret_cast<unsigned char*>(batch.data());
  std::vector<uint32_t> converted(cmyk ? static_cast<size_t>(decoded.Width) : 0);
  const bool inverted = info.saw_Adobe_marker != 0;
  TRowSink sink(decoded, target);
  int done = 0;
  while (info.output_scanline < info.output_height) {
    if (IsCancelled(request.Cancelled)) {
      out.Status = TJpegStatus::jsCancelled;
      return out;
    }
    const int got = ReadRows(*run, bytes, stride, kJpegBatchRows);
    if (got < 0) return Failed(std::move(out), *run, TJpegStatus::jsRejected);
    if (got == 0) break;
    for (int r = 0; r < got; ++r) {
      const uint32_t* row = batch.data() + static_cast<size_t>(r) * decoded.Width;
      if (cmyk) {
        CmykToBgra(reinterpret_cast<const unsigned char*>(row), converted.data(), decoded.Width,
                   inverted);
        sink.Add(converted.data());
      } else {
        sink.Add(row);
      }
    }
    done += got;
    if (request.Progress) request.Progress->fetch_add(1, std::memory_order_relaxed);
    if (request.BatchDone) request.BatchDone(request.Context, done);
  }
  out.Pixels.Width = target.Width;
  out.Pixels.Height = target.Height;
  out.Pixels.Data = sink.Take();
  ApplyOrientation(out.Pixels.Data, out.Pixels.Width, out.Pixels.Height, request.Orientation);
  out.Warnings = run->Error.Warnings;
  out.Message = run->Error.Message;
  out.Status = TJpegStatus::jsDecoded;
  return out;
}

}  // namespace glint
