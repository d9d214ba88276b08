#pragma once
// Scaling a picture down by area averaging: each target pixel is the mean of the source
// area it covers, so that lines and detail do not break up as nearest-neighbour sampling
// makes them. The rows come in one at a time, so that a large picture never has to be in
// memory whole.
#include <cstdint>
#include <vector>

namespace glint {

// Pixels are 32-bit premultiplied BGRA, top row first, no padding between rows.
class TAreaScaler {
 public:
  // The target may not be larger than the source in either direction; both are at least
  // 1 x 1.
  TAreaScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

  // The next source row (sourceWidth pixels).
  void AddRow(const uint32_t* row);
  bool Complete() const { return FNextSourceRow == FSourceHeight; }
  // The target pixels; complete once every source row was added.
  const std::vector<uint32_t>& Result() const { return FResult; }
  std::vector<uint32_t> TakeResult() { return std::move(FResult); }

 private:
  void EmitRow(int targetRow);

  int FSourceWidth, FSourceHeight, FTargetWidth, FTargetHeight;
  // For each source column, the target column it starts in and the share of it that falls
  // there (the rest goes to the next column).
  std::vector<int> FColumn;
  std::vector<float> FColumnShare;
  std::vector<float> FRowSums;         // the current source row, summed into target columns
  std::vector<float> FAccumulated[2];  // the target row being filled and the one after it
  int FFirstAccumulatedRow = 0;
  int FNextSourceRow = 0;
  std::vector<uint32_t> FResult;
};

// The whole picture in one call.
std::vector<uint32_t> AreaScale(const uint32_t* pixels, int width, int height, int targetWidth,
                                int targetHeight);

}  // namespace glint
