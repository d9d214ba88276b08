// Any bytes as a JPEG file, decoded by our libjpeg-turbo glue for a box: the header, the
// scale chosen, the row loop, libjpeg's error exit through setjmp and a cancel after some
// batch. The first four bytes choose the box, the orientation and the batch that cancels.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/JpegDecoder.h"
#include "platform/Stream.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct TCancelAfter {
  std::atomic<bool> Cancelled{false};
  int Batches = 0;
  int Limit = 0;
};

void BatchDone(void* context, int /*rows*/) {
  auto* cancel = static_cast<TCancelAfter*>(context);
  if (cancel->Limit > 0 && ++cancel->Batches >= cancel->Limit) cancel->Cancelled = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TCancelAfter cancel;
  cancel.Limit = data[3];
  glint::TJpegRequest request;
  request.BoxWidth = data[0];
  request.BoxHeight = data[1];
  request.Orientation = data[2] % 9;
  // Small enough that a huge claim costs the fuzzer little time.
  request.PixelBudget = 4'000'000;
  request.MemoryLimit = 64u << 20;
  request.Cancelled = &cancel.Cancelled;
  request.BatchDone = BatchDone;
  request.Context = &cancel;
  glint::TMemoryStream stream(std::vector<uint8_t>(data + 4, data + size));
  const glint::TJpegPicture picture = glint::DecodeJpeg(stream, request);
  const glint::TJpegScale& scale = picture.Scale;
  if (picture.Status == glint::TJpegStatus::jsDecoded) {
    Check(scale.Numerator >= 1 && scale.Numerator <= 8);
    Check(scale.Drawn.Width <= request.BoxWidth && scale.Drawn.Height <= request.BoxHeight);
    Check(picture.Pixels.Data.size() ==
          static_cast<size_t>(picture.Pixels.Width) * static_cast<size_t>(picture.Pixels.Height));
    if (!picture.Pixels.Data.empty()) {
      Check(picture.Pixels.Width == scale.Drawn.Width && picture.Pixels.Height == scale.Drawn.Height);
      for (uint32_t p : picture.Pixels.Data) Check((p >> 24) == 0xFF);
    }
  }
  if (picture.Status == glint::TJpegStatus::jsCancelled) Check(cancel.Cancelled);
  return 0;
}
